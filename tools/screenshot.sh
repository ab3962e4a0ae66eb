#!/usr/bin/env bash
# Takes a screenshot of the main window on a virtual display of its own, for
# checking the layout by eye: build/screenshots/main.png. The application
# searches no real port (QUELLIN_PORTS names a path that does not exist).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
shot="$build/screenshots/main.png"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target quellin-configurator
mkdir -p "$(dirname "$shot")"

scratch=$(mktemp -d)
pids=()
# The application ends before its display does.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it out.
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$scratch/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"

mkdir -m 700 "$scratch/runtime"
XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb QUELLIN_PORTS=/nonexistent/quellin-none \
  "$build/app/quellin-configurator" &
pids+=($!)
for _ in $(seq 100); do
  xdotool search --onlyvisible --name "Quellin Configurator" >/dev/null 2>&1 && break
  sleep 0.1
done
# Retake until the window has been painted (an empty screen is black).
for _ in $(seq 20); do
  sleep 0.5
  import -window root "$shot"
  [ "$(convert "$shot" -format '%[fx:mean>0.02]' info:)" = 1 ] && break
done
echo "Screenshot: $shot"
