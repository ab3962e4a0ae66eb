#!/usr/bin/env bash
# Builds the Debian package of Quellin Configurator and prints its path.
# It builds in build-package/ (Release, with Debian's hardening flags from
# dpkg-buildflags, no tests or benchmarks); everything but the path goes to
# standard error.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-debian.sh" >&2

build="$top/build-package"
cd "$top" # dpkg-buildflags maps this folder out of the debug paths
# The flags Debian builds its own packages with, bindnow and PIE included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  -DQUELLIN_BUILD_TESTS=OFF -DQUELLIN_BUILD_BENCH=OFF "${launcher[@]}" >&2
# Only what the package holds (the simulator stays out).
cmake --build "$build" --target quellin-install-files >&2

rm -f "$build"/package/*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >&2
debs=("$build"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: cpack made no single .deb" >&2
  exit 1
fi
echo "${debs[0]}"
