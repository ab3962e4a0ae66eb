#!/usr/bin/env bash
# Takes screenshots of the main window on a virtual display of its own, for
# checking the layout by eye. The application searches no real port
# (QUELLIN_PORTS names a path that does not exist).
#
#   tools/screenshot.sh              build/screenshots/main.png, in the
#                                    language of the current environment
#   tools/screenshot.sh de pl ...    build/screenshots/main-de.png, ...: one per
#                                    language, started with that system locale
#                                    (a code of en fr pl es de, or a locale
#                                    name such as de_AT or it_IT)
#   tools/screenshot.sh --differing de   the same, connected to a simulated
#                                    controller whose settings the window
#                                    cannot show exactly: the settings that
#                                    differ are marked (main-differing-de.png)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
shots="$build/screenshots"

# The system locale that makes the program start in a language.
locale_for() {
  case "$1" in
    en) echo en_GB.UTF-8 ;;
    fr) echo fr_FR.UTF-8 ;;
    pl) echo pl_PL.UTF-8 ;;
    es) echo es_ES.UTF-8 ;;
    de) echo de_DE.UTF-8 ;;
    *_*) echo "$1.UTF-8" ;;
    *) echo "unknown language: $1" >&2; return 1 ;;
  esac
}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
differing=no
if [ "${1:-}" = "--differing" ]; then
  differing=yes
  shift
fi
targets=(quellin-configurator)
[ "$differing" = yes ] && targets+=(quellin-sim)
cmake --build "$build" --target "${targets[@]}"
mkdir -p "$shots"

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
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$scratch/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"
mkdir -m 700 "$scratch/runtime"

# shoot <file> [locale]: starts the application, waits until its window has
# been painted, takes the picture and ends the application again.
shoot() {
  local shot=$1 app sim= ports=/nonexistent/quellin-none title=Quellin tries=100
  if [ "$differing" = yes ]; then
    ports="$scratch/sim-$$-$RANDOM"
    "$build/tools/sim/quellin-sim" --link "$ports" --memory "$top/tools/sim/differing-memory.txt" &
    sim=$!
    pids+=("$sim")
    for _ in $(seq 50); do [ -e "$ports" ] && break; sleep 0.1; done
    # Connected once the title has the serial number.
    title="SN:"
    tries=300
  fi
  if [ $# -gt 1 ]; then
    LC_ALL=$2 LANG=$2 XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb \
      QUELLIN_PORTS="$ports" "$build/app/quellin-configurator" &
  else
    XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb \
      QUELLIN_PORTS="$ports" "$build/app/quellin-configurator" &
  fi
  app=$!
  pids+=("$app")
  # Every language keeps the brand word in the title.
  local window=root
  for _ in $(seq "$tries"); do
    window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n1) && [ -n "$window" ] && break
    window=root
    sleep 0.1
  done
  # The wait window of the reading closes before the picture.
  [ "$differing" = yes ] && sleep 2
  # Retake until the window has been painted (unpainted is black).
  for _ in $(seq 20); do
    sleep 0.5
    import -window "$window" "$shot"
    [ "$(convert "$shot" -format '%[fx:mean>0.02]' info:)" = 1 ] && break
  done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  unset 'pids[${#pids[@]}-1]'
  if [ -n "$sim" ]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    unset 'pids[${#pids[@]}-1]'
  fi
  echo "Screenshot: $shot"
}

prefix=main
[ "$differing" = yes ] && prefix=main-differing
if [ $# -eq 0 ]; then
  shoot "$shots/$prefix.png"
fi
for language in "$@"; do
  shoot "$shots/$prefix-$language.png" "$(locale_for "$language")"
done
