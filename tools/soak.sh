#!/usr/bin/env bash
# Builds and runs the soak run: connect, read, save, unplug and replug cycles
# against the simulated controller with faults at random moments. Not part of
# CI (ctest runs a few cycles of it).
#   tools/soak.sh [cycles] [seed]     (200 cycles and a seed from the clock by default)
#   tools/soak.sh --parallel [cycles] [seed]
#                                     quellin-cli writing to four simulators at once
# The seed is printed; the same seed repeats the same choices.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-debian.sh"

test=tst_soak_wire
if [[ ${1:-} == --parallel ]]; then
  test=tst_soak_parallel_wire
  shift
fi
cycles=${1:-200}
seed=${2:-$(( $(date +%s) % 4294967296 ))}

build="$top/build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "$test"
export QT_QPA_PLATFORM=offscreen
# The offscreen platform's notes on what it cannot do say nothing here.
exec "$build/tests/soak/$test" "$cycles" "$seed" \
  2> >(grep -v -e '^This plugin does not support' -e '^QStandardPaths:' >&2)
