#!/bin/sh
# Runs a program as box N of several side by side on this host: its own
# filesystem root (BOX_ROOT, also its working folder), its own address
# 127.0.0.N (BOX_ADDR) and its own IPC namespace, so its command queue and
# the clock-state segment are the box's alone. Beside it runs the stand-in
# of the box's network front end, which queues the datagrams sent to
# 127.0.0.N:41234 for the program.
#
# Usage: tools/box-run.sh [--build DIR] N ROOT PROGRAM [ARGS...] [+ PROGRAM [ARGS...]]...
#   DIR      build folder holding platform/box-front-end (build/release)
#   N        2..254; the box answers on 127.0.0.N
#   PROGRAM  path of the program to run (relative to this folder or absolute);
#            a lone "+" starts the next program of the same box (the
#            programs of one box share its root, address and IPC namespace)
#
# Run it inside a network namespace of loopback only (tools/netns-exec.sh
# --net-only), as make run and the tests do. Ctrl-C or SIGTERM ends the
# program and its front end; the box's IPC namespace goes with them.
set -e
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$TOP/build/release"
if [ "$1" = "--build" ]; then
  BUILD=$2
  shift 2
fi
if [ "$1" = "--inside" ]; then
  shift
  N=$1 ROOT=$2 BUILD=$3
  shift 3
  FRONT_PID=""
  PROGRAM_PIDS=""
  FIRST_PID=""
  stop() {
    # A signalled child's status must not end the clean-up half way, nor
    # may a second signal: the shell would leave at once and the programs
    # not yet ended, the front end last of all, would run on.
    set +e
    trap '' INT TERM
    for pid in $PROGRAM_PIDS $FRONT_PID; do
      kill -TERM "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    done
  }
  trap stop EXIT
  trap 'exit 130' INT TERM
  cd "$ROOT"
  # Every process of the box gets SIGTERM when this script ends, however
  # it ends (a SIGKILL runs no trap).
  setpriv --pdeathsig TERM "$BUILD/platform/box-front-end" &
  FRONT_PID=$!
  # One program per "+"-separated group; the first one's end ends the box.
  while [ $# -gt 0 ]; do
    n=0
    for arg in "$@"; do
      [ "$arg" = "+" ] && break
      n=$((n + 1))
    done
    PROGRAM=$1
    shift
    ARGS=""
    i=1
    while [ $i -lt $n ]; do
      ARGS="$ARGS \"\${$i}\""
      i=$((i + 1))
    done
    eval "setpriv --pdeathsig TERM \"\$PROGRAM\" $ARGS &"
    PROGRAM_PIDS="$PROGRAM_PIDS $!"
    [ -z "$FIRST_PID" ] && FIRST_PID=$!
    shift $((n - 1))
    [ "$1" = "+" ] && shift
  done
  # The shell wakes for a signal while it waits; the trap then ends them all.
  STATUS=0
  wait "$FIRST_PID" || STATUS=$?
  exit "$STATUS"
fi

if [ $# -lt 3 ]; then
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
N=$1 ROOT=$2
shift 2
case "$N" in
  ''|*[!0-9]*) echo "box-run: box number must be 2..254" >&2; exit 2 ;;
esac
if [ "$N" -lt 2 ] || [ "$N" -gt 254 ]; then
  echo "box-run: box number must be 2..254" >&2
  exit 2
fi
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
case "$ROOT" in /*) ;; *) ROOT="$(pwd)/$ROOT" ;; esac
if [ ! -x "$BUILD/platform/box-front-end" ]; then
  echo "box-run: $BUILD/platform/box-front-end is missing; build first" >&2
  exit 1
fi
# Program paths become absolute: the box runs in its root.
NEXT_IS_PROGRAM=1
for arg in "$@"; do
  shift
  if [ "$NEXT_IS_PROGRAM" = 1 ]; then
    case "$arg" in /*) ;; *) arg="$(pwd)/$arg" ;; esac
    if [ ! -x "$arg" ]; then
      echo "box-run: $arg is missing; build first" >&2
      exit 1
    fi
    NEXT_IS_PROGRAM=0
  elif [ "$arg" = "+" ]; then
    NEXT_IS_PROGRAM=1
  fi
  set -- "$@" "$arg"
done
mkdir -p "$ROOT"
export BOX_ROOT="$ROOT" BOX_ADDR="127.0.0.$N"
export BOX_IF_ETH0="${BOX_IF_ETH0:-lo}" BOX_IF_ETH1="${BOX_IF_ETH1:-lo}"
exec unshare --ipc -- "$0" --inside "$N" "$ROOT" "$BUILD" "$@"
