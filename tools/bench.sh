#!/usr/bin/env bash
# Builds and runs the session benchmark: the real main window (offscreen)
# against the simulated controller. Prints figures, asserts nothing.
# Arguments go to the benchmark: --connections N --writes N --idle-seconds S
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-debian.sh"

build="$top/build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target quellin-bench
export QT_QPA_PLATFORM=offscreen
exec "$build/bench/session/quellin-bench" "$@"
