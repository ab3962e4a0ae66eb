#!/usr/bin/env bash
# Qt for Windows (qtbase and qtserialport 6.4.2, x86_64-w64-mingw32, shared,
# Release), cross-built from Debian bookworm's own source packages with
# Debian's MinGW-w64 and the host's Qt tools (moc, rcc, uic of qt6-base-dev).
#
#   tools/windows/qt.sh        prints the folder of the installed Qt
#
# The result is cached as a tarball outside the checkout, keyed by what went
# into it: the source packages' versions, the host Qt's and the compiler's
# versions, the build options, the toolchain file and the recipe's revision
# below. A machine builds it once; a key that changed builds anew. Cache folder: $QUELLIN_CACHE, else /var/cache/quellin as root,
# else $XDG_CACHE_HOME/quellin. Build jobs: $QUELLIN_QT_JOBS (all cores).
#
# Everything but the final path goes to stderr; any failure ends the script
# with an error (set -e), never with a Qt that is half there.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

if [ -n "${QUELLIN_CACHE:-}" ]; then
  cache=$QUELLIN_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  cache=/var/cache/quellin
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/quellin
fi
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
jobs=${QUELLIN_QT_JOBS:-$(nproc)}
say() { echo "qt.sh: $*" >&2; }
fail() { echo "qt.sh: error: $*" >&2; exit 1; }

# A private apt set-up that knows bookworm's sources: the machine's own apt
# configuration stays as it is.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial"
cat >"$apt_dir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
# The newest version of source package $1 that the private lists know (none
# before their first update).
source_version() {
  { apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null || true; } |
    sed -n 's/^Version: //p' | sort -V | tail -n1
}
base_version=$(source_version qt6-base)
serial_version=$(source_version qt6-serialport)
if [ -z "$base_version" ] || [ -z "$serial_version" ]; then
  say "fetching bookworm's source lists"
  apt-get "${apt_opts[@]}" -q update >&2 || fail "apt-get update of the private source list failed"
  base_version=$(source_version qt6-base)
  serial_version=$(source_version qt6-serialport)
fi
[ -n "$base_version" ] && [ -n "$serial_version" ] ||
  fail "Debian's source packages qt6-base and qt6-serialport are not known to apt"
case "$base_version" in 6.4.2*) ;; *) fail "qt6-base $base_version is not 6.4.2" ;; esac
case "$serial_version" in 6.4.2*) ;; *) fail "qt6-serialport $serial_version is not 6.4.2" ;; esac

# The host's Qt tools must be the same Qt version as the target's.
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)
case "$host_qt" in 6.4.2*) ;; *) fail "the host's qt6-base-dev-tools is '$host_qt', not 6.4.2" ;; esac

toolchain=$top/cmake/mingw-w64-x86_64.cmake
compiler=$(x86_64-w64-mingw32-g++-posix --version | head -n1) ||
  fail "Debian's MinGW-w64 compiler (g++-mingw-w64-x86-64-posix) is missing"

# Only what the programs need: Core, Gui, Widgets, Network, SerialPort; the
# windows and offscreen platform plugins, the Windows style.
# - Debian's tarball has no src/3rdparty/wintab: no tablet events.
# - direct2d stays on (without it the windows plugin fails to link), but
#   not direct2d1_1.
# - No MinGW zstd: the project's resources are made without it (--no-zstd).
# - OpenGL stays (dynamic, as Qt's default): the windows plugin of 6.4.2
#   does not build without it.
# - Bundled zlib, pcre2, libpng, harfbuzz, freetype: the DLLs ship alone.
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
  -DFEATURE_zstd=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF
  -DFEATURE_sql=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
)

# Raise when the steps below change what gets built.
recipe=1
key=$(
  {
    echo "recipe $recipe"
    echo "qt6-base $base_version"
    echo "qt6-serialport $serial_version"
    echo "host $host_qt"
    echo "$compiler"
    printf '%s\n' "${qt_options[@]}"
    cat "$toolchain"
  } | sha256sum | cut -c1-16
)
name=qt-6.4.2-mingw-w64-x86_64-$key
tarball=$cache/$name.tar.xz
prefix=$cache/$name

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$tarball" ]; then
  say "unpacking the cached $tarball"
  rm -rf "$prefix"
  tar -C "$cache" -xJf "$tarball" || fail "the cached $tarball does not unpack"
  [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ] || fail "the cached $tarball holds no Qt"
  touch "$prefix/.complete"
  echo "$prefix"
  exit 0
fi

say "building $name (no cached tarball); jobs: $jobs"
start=$(date +%s)
# One build folder: a build cut short goes on where it stopped; one of
# other options is configured afresh (the objects of unchanged commands stay).
work=$cache/qt-build
mkdir -p "$work/src"
if [ "$(cat "$work/key" 2>/dev/null)" != "$key" ]; then
  rm -f "$work/qtbase/CMakeCache.txt" "$work/qtserialport/CMakeCache.txt"
  echo "$key" >"$work/key"
fi
rm -rf "$prefix"
if [ ! -f "$work/src/sources-$base_version-$serial_version" ]; then
  rm -rf "$work/src"
  mkdir -p "$work/src"
  (
    cd "$work/src"
    apt-get "${apt_opts[@]}" -q source "qt6-base=$base_version" "qt6-serialport=$serial_version" >&2
  ) || fail "apt-get source of qt6-base and qt6-serialport failed"
  touch "$work/src/sources-$base_version-$serial_version"
fi
base_src=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
serial_src=$(find "$work/src" -maxdepth 1 -type d -name 'qt6-serialport-*' | head -n1)
[ -d "$base_src" ] && [ -d "$serial_src" ] || fail "the source packages did not unpack"

host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
cmake -S "$base_src" -B "$work/qtbase" -G Ninja "${qt_options[@]}" "${host[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" >&2 ||
  fail "configuring qtbase failed"
cmake --build "$work/qtbase" --parallel "$jobs" >&2 || fail "building qtbase failed"
cmake --install "$work/qtbase" >&2 || fail "installing qtbase failed"

cmake -S "$serial_src" -B "$work/qtserialport" -G Ninja -DCMAKE_BUILD_TYPE=Release "${host[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUELLIN_WINDOWS_QT="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_INSTALL_PREFIX="$prefix" >&2 || fail "configuring qtserialport failed"
cmake --build "$work/qtserialport" --parallel "$jobs" >&2 || fail "building qtserialport failed"
cmake --install "$work/qtserialport" >&2 || fail "installing qtserialport failed"

for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6SerialPort; do
  [ -f "$prefix/bin/$dll.dll" ] || fail "$dll.dll was not built"
done
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll; do
  [ -f "$prefix/plugins/$plugin" ] || fail "the plugin $plugin was not built"
done

tar -C "$cache" -cJf "$tarball.tmp" "$name" || fail "writing $tarball failed"
mv "$tarball.tmp" "$tarball"
touch "$prefix/.complete"
rm -rf "$work"
say "built and cached $tarball in $(($(date +%s) - start)) s"
echo "$prefix"
