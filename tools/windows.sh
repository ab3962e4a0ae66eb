#!/usr/bin/env bash
# Builds Quellin Configurator for 64-bit Windows on Debian, from a checkout,
# as root (it installs what it needs), without arguments:
#
#   tools/windows.sh
#
# writes into build-windows/dist/:
#   quellin-configurator-<version>-windows-x64.zip        both programs with
#       every DLL and plugin they need, in one top folder: runs from
#       wherever it is unpacked;
#   quellin-configurator-<version>-windows-x64-setup.exe  the installer
#       (NSIS; per user, no administrator rights; /S installs silently).
#
# Qt for Windows comes from tools/windows/qt.sh (cached outside the checkout,
# built once per machine). Code signing: with QUELLIN_SIGN_PKCS12 (a PKCS#12
# file) and QUELLIN_SIGN_PASSWORD_FILE (a file holding its password), both
# programs and the installer are signed with osslsigncode
# (QUELLIN_SIGN_TIMESTAMP: a time-stamping server's URL, optional); without
# them the build is unsigned and says so.
#
# Also builds quellin-wine-window.exe (not shipped) into build-windows/checks/,
# for the Wine stage of tools/test.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "windows.sh: $*" >&2; }
fail() { echo "windows.sh: error: $*" >&2; exit 1; }

[ $# -eq 0 ] || fail "no arguments are taken (see the comment at the top of $0)"
[ "$(id -u)" -eq 0 ] || fail "run as root: it installs Debian's MinGW-w64, NSIS and Wine"

"$top/tools/setup-debian.sh" --windows

qt=$("$top/tools/windows/qt.sh") || fail "no Qt for Windows (tools/windows/qt.sh failed)"
[ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] || fail "tools/windows/qt.sh gave no Qt: '$qt'"

version=$(sed -n 's/^project(QuellinConfigurator VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || fail "no version in the top-level CMakeLists.txt"
name=quellin-configurator-$version-windows-x64
build=$top/build-windows
dist=$build/dist

mingw=x86_64-w64-mingw32
# Another Qt (a new cache key): configured afresh, no path of the old one kept.
if [ "$(cat "$build/qt-prefix" 2>/dev/null)" != "$qt" ]; then
  rm -rf "$build"
  mkdir -p "$build"
  echo "$qt" >"$build/qt-prefix"
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DQUELLIN_WINDOWS_QT="$qt" -DCMAKE_PREFIX_PATH="$qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQUELLIN_BUILD_TESTS=OFF -DQUELLIN_BUILD_BENCH=OFF -DQUELLIN_BUILD_SIM=OFF \
  -DQUELLIN_FUZZ_CORPUS=OFF -DQUELLIN_WINE_CHECKS=ON >&2 || fail "configuring the Windows build failed"
cmake --build "$build" --parallel "${QUELLIN_JOBS:-4}" >&2 || fail "the Windows build failed"

# The Wine stage's window check, beside (not in) what is shipped.
mkdir -p "$build/checks"
cp "$build/tests/windows/checks/quellin-wine-window.exe" "$build/checks/"
"$mingw-strip" --strip-unneeded "$build/checks/quellin-wine-window.exe"

# The programs, their DLLs (whatever they import from Qt and MinGW's runtime,
# followed through the DLLs themselves) and the plugins Qt loads at run time.
rm -rf "$dist"
folder=$dist/$name
mkdir -p "$folder"
cp "$build/app/quellin-configurator.exe" "$build/cli/quellin-cli.exe" "$folder/"
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll; do
  mkdir -p "$folder/$(dirname "$plugin")"
  cp "$qt/plugins/$plugin" "$folder/$plugin"
done
runtime_dirs=("$qt/bin" "/usr/lib/gcc/$mingw/12-posix" "/usr/$mingw/lib")
imports() { "$mingw-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
queue=("$folder"/*.exe "$folder"/*/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for dll in $(imports "$file"); do
    [ -e "$folder/$dll" ] && continue
    for dir in "${runtime_dirs[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$folder/$dll"
        queue+=("$folder/$dll")
        break
      fi
    done # not found: a DLL of Windows itself
  done
done
# Qt's own texts (the standard buttons) in the program's languages.
mkdir -p "$folder/translations"
for code in de es fr pl; do
  cp "/usr/share/qt6/translations/qtbase_$code.qm" "$folder/translations/"
done
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' >"$folder/qt.conf"
find "$folder" -name '*.exe' -o -name '*.dll' | xargs "$mingw-strip" --strip-unneeded

sign() {
  [ -n "${QUELLIN_SIGN_PKCS12:-}" ] || return 0
  local file=$1 args=()
  [ -n "${QUELLIN_SIGN_TIMESTAMP:-}" ] && args+=(-ts "$QUELLIN_SIGN_TIMESTAMP")
  osslsigncode sign -pkcs12 "$QUELLIN_SIGN_PKCS12" -readpass "$QUELLIN_SIGN_PASSWORD_FILE" \
    -h sha256 -n "Quellin Configurator" "${args[@]}" -in "$file" -out "$file.signed" >&2 ||
    fail "signing $file failed"
  mv "$file.signed" "$file"
}
if [ -n "${QUELLIN_SIGN_PKCS12:-}" ]; then
  [ -f "$QUELLIN_SIGN_PKCS12" ] || fail "QUELLIN_SIGN_PKCS12: no file $QUELLIN_SIGN_PKCS12"
  [ -f "${QUELLIN_SIGN_PASSWORD_FILE:-}" ] || fail "QUELLIN_SIGN_PASSWORD_FILE names no file"
  sign "$folder/quellin-configurator.exe"
  sign "$folder/quellin-cli.exe"
  signed=yes
else
  signed=no
fi

# The portable zip: one top folder, the same times for every file.
find "$folder" -exec touch -d "@${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}" {} +
(cd "$dist" && zip -q -r -X "$name.zip" "$name") || fail "zip failed"

# The installer: every file of the folder, installed and removed by name.
files=$build/installer-files.nsh
{
  echo '!ifdef INSTALL_FILES'
  (cd "$folder" && find . -type d | sort) | while read -r dir; do
    rel=${dir#./}
    [ "$dir" = . ] && rel=
    echo "SetOutPath \"\$INSTDIR${rel:+\\${rel//\//\\}}\""
    (cd "$folder/$dir" && find . -maxdepth 1 -type f | sort) | while read -r f; do
      echo "File \"$folder/${rel:+$rel/}${f#./}\""
    done
  done
  echo 'SetOutPath "$INSTDIR"'
  echo '!endif'
  echo '!ifdef UNINSTALL_FILES'
  (cd "$folder" && find . -type f | sort) | while read -r f; do
    rel=${f#./}
    echo "Delete \"\$INSTDIR\\${rel//\//\\}\""
  done
  (cd "$folder" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
    rel=${dir#./}
    echo "RMDir \"\$INSTDIR\\${rel//\//\\}\""
  done
  echo '!endif'
} >"$files"
setup=$dist/$name-setup.exe
makensis -V2 -NOCD "-DDIST=$folder" "-DFILES=$files" "-DOUTFILE=$setup" \
  "$build/packaging/windows/installer.nsi" >&2 || fail "makensis failed"
[ "$signed" = yes ] && sign "$setup"

say "built $dist/$name.zip"
say "built $setup"
if [ "$signed" = yes ]; then
  say "signed with $QUELLIN_SIGN_PKCS12"
else
  say "unsigned (no QUELLIN_SIGN_PKCS12 given): Windows SmartScreen warns before the first start"
fi
