#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Installs only what is missing, so running it again costs nothing.
#
#   tools/setup-debian.sh             the Linux build and its tests
#   tools/setup-debian.sh --windows   also the Windows build and its Wine stage
#
# The Windows set (MinGW-w64, Wine, NSIS: about 1 GB) is installed only where
# the Windows build runs (tools/windows.sh, tools/test.sh windows), so that
# the Linux stages' set-up stays quick.
set -euo pipefail

windows=no
for arg in "$@"; do
  case "$arg" in
    --windows) windows=yes ;;
    *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
  esac
done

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
if [ "$windows" = yes ]; then
  packages+=(
    # the Windows cross compiler, posix thread model (std::thread, std::mutex)
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev
    # Qt for Windows from Debian's source packages (apt-get source unpacks
    # with dpkg-source), cached as tar.xz
    dpkg-dev xz-utils
    # the zip, the installer, code signing
    zip nsis osslsigncode
    # the Wine stage: 64-bit Wine, a mount namespace without the machine's
    # serial ports (unshare), the unpacked zip
    wine64 util-linux unzip
  )
fi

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
