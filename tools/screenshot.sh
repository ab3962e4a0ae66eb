#!/usr/bin/env bash
# Takes a screenshot of the main window on a virtual display, for checking the
# layout by eye: build/screenshots/main.png. The application searches no real
# port (QUELLIN_PORTS names a path that does not exist).
# Usage: tools/screenshot.sh [display-number]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
display=":${1:-97}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target quellin-configurator

mkdir -p "$build/screenshots"
pids=()
# The application ends before its display does.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}" DISPLAY="$display" QT_QPA_PLATFORM=xcb QUELLIN_PORTS=/nonexistent/quellin-none \
  "$build/app/quellin-configurator" &
pids+=($!)
# Wait until the window is mapped and painted.
for _ in $(seq 100); do
  DISPLAY="$display" xdotool search --onlyvisible --name "Quellin Configurator" >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1
DISPLAY="$display" import -window root "$build/screenshots/main.png"
echo "Screenshot: $build/screenshots/main.png"
