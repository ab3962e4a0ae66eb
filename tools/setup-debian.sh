#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Installs only what is missing, so running it again costs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-translations-l10n
  xvfb xauth xdotool imagemagick gettext
  ser2net  # the tests serve the simulated controller over RFC 2217 on 127.0.0.1
  clang libclang-rt-14-dev
  llvm  # llvm-symbolizer: sanitizer stacks with names (TSan suppressions match them)
  # the Debian package (tools/package.sh) and its test: dpkg-shlibdeps and
  # file (CPack finds the programs' libraries with them), the icons drawn
  # from the SVG, the validators of the desktop entry and the AppStream
  # data, lintian
  dpkg-dev file librsvg2-bin desktop-file-utils appstream lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
