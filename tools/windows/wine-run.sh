#!/usr/bin/env bash
# Runs one command of Wine (wine64, wineboot, wineserver, ...) safely:
#
#   tools/windows/wine-run.sh [--system-ports] PREFIX COMMAND [ARGUMENT...]
#
# Wine maps every /dev/ttyS* of the machine to a COM port, and on a test
# machine /dev/ttyS0 is its console, which must never be opened. So the
# command runs in a mount namespace of its own whose /dev holds only what
# Wine needs (null, zero, full, random, urandom, the pseudo-terminals, shm)
# and no serial device at all, with WINEPREFIX=PREFIX.
#
# QUELLIN_PORTS must be set, so that the programs probe only the ports a
# test gives them; --system-ports lets a test leave it unset on purpose, to
# see the system's port list (in this /dev: only the COM ports the test
# itself mapped to pseudo-terminals in PREFIX/dosdevices).
#
# Needs root (unshare -m, mount). The command's exit code is the script's.
set -euo pipefail

system_ports=no
if [ "${1:-}" = --system-ports ]; then
  system_ports=yes
  shift
fi
[ $# -ge 2 ] || { echo "usage: $0 [--system-ports] PREFIX COMMAND [ARGUMENT...]" >&2; exit 2; }
if [ "$system_ports" = no ] && [ -z "${QUELLIN_PORTS+set}" ]; then
  echo "wine-run.sh: error: QUELLIN_PORTS is not set (or give --system-ports)" >&2
  exit 2
fi
if [ "$system_ports" = yes ]; then
  unset QUELLIN_PORTS
fi

export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs: the programs need neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
# Debian's wine64 keeps its programs in /usr/lib/wine (the "wine" package
# would add the wrappers in /usr/bin).
export PATH=/usr/lib/wine:$PATH

# In the new namespace: a tmpfs with the few device nodes bound into it,
# moved over /dev. Nothing of this is seen outside the namespace.
exec unshare --mount --propagation private bash -c '
  set -e
  dev=$(mktemp -d /tmp/quellin-wine-dev.XXXXXX)
  mount -t tmpfs -o mode=755,nosuid quellin-dev "$dev"
  for node in null zero full random urandom tty ptmx; do
    [ -e "/dev/$node" ] || continue
    touch "$dev/$node"
    mount --bind "/dev/$node" "$dev/$node"
  done
  mkdir "$dev/pts" "$dev/shm"
  mount --bind /dev/pts "$dev/pts"
  mount --bind /dev/shm "$dev/shm"
  ln -s /proc/self/fd "$dev/fd"
  ln -s /proc/self/fd/0 "$dev/stdin"
  ln -s /proc/self/fd/1 "$dev/stdout"
  ln -s /proc/self/fd/2 "$dev/stderr"
  mount --move "$dev" /dev
  rmdir "$dev" 2>/dev/null || true
  if ls /dev | grep -q "^tty[A-Z]"; then
    echo "wine-run.sh: error: a serial device is left in the private /dev" >&2
    exit 70
  fi
  exec "$@"
' wine-run "$@"
