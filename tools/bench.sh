#!/usr/bin/env bash
# Builds and runs the session benchmark: the real main window (offscreen)
# against the simulated controller, then bench_cli: quellin-cli writing to
# 1, 4 and 8 simulated controllers at once, bench_readwrite: a full read
# and write over the local port and behind ser2net on 127.0.0.1, and
# bench_station: the station on 1, 4 and 8 ports with units plugged in turn,
# bench_backups: eight writes at once to controllers of one serial number,
# its backup folder full, over one write, and bench_netpeers: quellin-cli
# read's peak memory against hostile peers. Prints figures, asserts nothing.
# Arguments go to the session benchmark: --connections N --writes N --idle-seconds S
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-debian.sh"

build="$top/build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target quellin-bench bench_cli bench_readwrite bench_station \
  bench_backups bench_netpeers
export QT_QPA_PLATFORM=offscreen
"$build/bench/session/quellin-bench" "$@"
"$build/bench/cli/bench_cli"
"$build/bench/readwrite/bench_readwrite"
"$build/bench/station/bench_station"
"$build/bench/backups/bench_backups"
"$build/bench/netpeers/bench_netpeers"
