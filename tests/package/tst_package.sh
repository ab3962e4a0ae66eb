#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch
# folder and checks what a user gets: the exact file list, the programs'
# versions without a display, the icons' sizes, the desktop entry and the
# AppStream data as the validators see them, the control data (libraries
# from dpkg-shlibdeps, no maintainer scripts) and lintian's verdict.
#
#   tst_package.sh BUILD_DIR VERSION HAVE_CLI
#
# HAVE_CLI is 1 when the build has the quellin-cli target.
set -uo pipefail
build=$1
version=$2
have_cli=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tst_package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The package, from the install rules of this build tree.
if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
debs=("$scratch"/cpack/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb, found: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
[ "$(basename "$deb")" = "quellin-configurator_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package file name: $(basename "$deb")"
root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
dpkg-deb -e "$deb" "$scratch/control" || { echo "FAIL: dpkg-deb -e"; exit 1; }

# Exactly these files: the simulator, the tests and libraries stay out.
{
  echo usr/bin/quellin-configurator
  echo usr/share/applications/org.quellin.Configurator.desktop
  echo usr/share/doc/quellin-configurator/changelog.gz
  echo usr/share/doc/quellin-configurator/copyright
  for size in 48 128 256; do
    echo "usr/share/icons/hicolor/${size}x${size}/apps/quellin-configurator.png"
  done
  echo usr/share/icons/hicolor/scalable/apps/quellin-configurator.svg
  echo usr/share/man/man1/quellin-configurator.1.gz
  echo usr/share/metainfo/org.quellin.Configurator.metainfo.xml
  if [ "$have_cli" = 1 ]; then
    echo usr/bin/quellin-cli
    echo usr/share/man/man1/quellin-cli.1.gz
  fi
} | LC_ALL=C sort >"$scratch/expected"
(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/actual"
diff -u "$scratch/expected" "$scratch/actual" || fail "file list (- expected, + in the package)"

# The version, from project(), without a display: answered before any
# window-system connection.
programs=(quellin-configurator)
[ "$have_cli" = 1 ] && programs+=(quellin-cli)
for program in "${programs[@]}"; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    timeout 60 "$root/usr/bin/$program" --version 2>&1)
  status=$?
  echo "$program --version: $out"
  [ $status -eq 0 ] || fail "$program --version exited with $status"
  case "$program" in
    quellin-configurator)
      [ "$out" = "Quellin Configurator $version" ] || fail "$program --version printed: $out" ;;
    *)
      printf '%s\n' "$out" | grep -qw -- "$version" || fail "$program --version lacks $version" ;;
  esac
done

# Icons: PNG pixels as their folders say (width and height from the header).
for size in 48 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/quellin-configurator.png
  [ -f "$png" ] || continue
  read -r -a b < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))
  h=$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}x${size} icon is ${w}x${h}"
done

# Desktop entry: valid without a remark, and it names what the package has.
desktop=$root/usr/share/applications/org.quellin.Configurator.desktop
if [ -f "$desktop" ]; then
  remarks=$(desktop-file-validate "$desktop" 2>&1)
  [ $? -eq 0 ] && [ -z "$remarks" ] || fail "desktop-file-validate: $remarks"
  grep -qx 'Exec=quellin-configurator' "$desktop" || fail "desktop entry: Exec"
  grep -qx 'Icon=quellin-configurator' "$desktop" || fail "desktop entry: Icon"
  grep -qx 'Categories=Utility;Electronics;' "$desktop" || fail "desktop entry: Categories"
fi

# AppStream data: the file alone, then with the desktop entry it launches.
metainfo=$root/usr/share/metainfo/org.quellin.Configurator.metainfo.xml
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --no-color "$metainfo" || fail "appstreamcli validate"
  appstreamcli validate-tree --no-net --no-color "$root" || fail "appstreamcli validate-tree"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo: release $version"
  grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo: screenshot"
fi

# Control data: the libraries come from dpkg-shlibdeps; no maintainer script
# (nothing changes a group or anything else behind the user's back).
control=$scratch/control/control
cat "$control"
field() { sed -n "s/^$1: //p" "$control"; }
[ "$(field Package)" = quellin-configurator ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
depends=$(field Depends)
depends_names=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6; do
  printf '%s\n' "$depends_names" | grep -qxF "$lib" || fail "Depends lacks $lib: $depends"
done
for script in preinst postinst prerm postrm config triggers; do
  [ ! -e "$scratch/control/$script" ] || fail "maintainer script $script"
done

# lintian: no error. Its warnings are listed in the README's packaging note.
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1)
echo "lintian:"
printf '%s\n' "$lintian_out"
if printf '%s\n' "$lintian_out" | grep -q '^E: '; then
  fail "lintian reports errors"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed: $(basename "$deb")"
