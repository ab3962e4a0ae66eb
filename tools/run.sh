#!/usr/bin/env bash
# Builds and starts Quellin Configurator. With no USB serial adapter attached
# it starts the bundled simulated controller and points the application at it;
# with --real it searches the computer's serial ports instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup-debian.sh"

build="$top/build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target quellin-configurator quellin-sim

cleanup() { for p in "${pids[@]:-}"; do kill "$p" 2>/dev/null || true; done; }
pids=()
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display: starting Xvfb on :99"
  Xvfb :99 -screen 0 1280x1024x24 >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=:99
  sleep 1
fi

real=no
[ "${1:-}" = "--real" ] && real=yes
if [ "$real" = no ] && ls /dev/ttyUSB* /dev/ttyACM* >/dev/null 2>&1; then
  real=yes
fi

if [ "$real" = yes ]; then
  echo "Searching the computer's serial ports for the controller"
  exec "$build/app/quellin-configurator"
fi

link="${XDG_RUNTIME_DIR:-/tmp}/quellin-sim-$$"
"$build/tools/sim/quellin-sim" --link "$link" --memory "$top/tools/sim/demo-memory.txt" &
pids+=($!)
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
echo "Simulated controller on $link"
QUELLIN_PORTS="$link" "$build/app/quellin-configurator"
