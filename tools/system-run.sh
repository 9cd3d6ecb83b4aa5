#!/bin/sh
# The whole system on this host: every box of a deployment file
# (tools/deployments/*.conf) started as its kind of box runs it, each with
# its own root (DIR/boxN), loopback address 127.0.0.N and IPC namespace and
# its front end, all in one network namespace that has only loopback. Once
# the boxes are up it gives every processor its rectangle of the wall and
# the deployment's windows (KALVe SetVideoWall and SetWindows through the
# front ends), writes one picture of the whole wall stitched from the
# processors' stand-in monitors to DIR/wall.png, prints "SYSTEM READY" and
# keeps running until Ctrl-C or SIGTERM, which ends every process it started.
# Touch DIR/wall.request for a fresh DIR/wall.png; touch DIR/boxN.off to
# switch box N off, remove it to switch the box on again.
#
# Usage: tools/system-run.sh [--build DIR] [--here] [--no-clock] DEPLOYMENT RUN_DIR
#   --build     build folder (build/release)
#   --here      run in the current network namespace (a test's, loopback only)
#   --no-clock  start no clock program on any box: free-running displays,
#               the reference of a frame-lock measurement
set -e
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$TOP/build/release"
HERE=0
CLOCKS=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --here) HERE=1; shift ;;
    --no-clock) CLOCKS=0; shift ;;
    --inside) HERE=2; shift ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
CONF=$1 RUN=$2
case "$CONF" in /*) ;; *) CONF="$(pwd)/$CONF" ;; esac
case "$RUN" in /*) ;; *) RUN="$(pwd)/$RUN" ;; esac
for p in brenlow/brenlow ostrel/ostrel corvale/corvale quillon/quillon edidfetch/edidfetch platform/box-front-end; do
  if [ ! -x "$BUILD/$p" ]; then
    echo "system-run: $BUILD/$p is missing; build first (make build)" >&2
    exit 1
  fi
done

# The box lines without comments: "N ROLE BOARD KEY=VALUE...".
boxes() { sed -n 's/#.*//; s/^box[ \t]\{1,\}//p' "$CONF"; }
setting() { # line key default
  v=$(printf '%s\n' "$1" | tr ' \t' '\n\n' | sed -n "s/^$2=//p" | head -n 1)
  printf '%s\n' "${v:-$3}"
}

if [ "$HERE" = 0 ] || [ "$HERE" = 1 ]; then
  rm -rf "$RUN"
  mkdir -p "$RUN"
  boxes | while read -r N ROLE BOARD REST; do
    [ -n "$N" ] || continue
    ROOT="$RUN/box$N"
    mkdir -p "$ROOT/version" "$ROOT/data" "$ROOT/dev" "$ROOT/proc" "$ROOT/tmp" "$ROOT/.box"
    printf '{"board":"%s"}\n' "$BOARD" > "$ROOT/version/hardware_info"
    printf '100.00 200.00\n' > "$ROOT/proc/uptime"
    printf 'Linux version 3.18.20 (b@h) (gcc version 4.9.4) #1 SMP\n' > "$ROOT/proc/version"
    : > "$ROOT/dev/watchdog"
    # An encoder without input sends its no-signal picture, which may be a
    # picture of the box's own: here a test picture, so that walls show
    # something to compare.
    if [ "$ROLE" = encoder ]; then
      mkdir -p "$ROOT/home/input"
      ffmpeg -nostdin -loglevel error -f lavfi -i "$(setting "$REST" picture testsrc2)=size=1920x1080" -frames:v 1 \
        -pix_fmt nv21 -f rawvideo "$ROOT/home/input/picture.yuv"
    fi
    # An encoder may also send its main stream as stream packets to a
    # multicast group.
    MCAST=$(setting "$REST" mcast "")
    if [ "$ROLE" = encoder ] && [ -n "$MCAST" ]; then
      printf 'kChn0_M_McastEnable=1\nkChn0_M_McastIp=%s\nkChn0_M_McastPort=%s\n' \
        "${MCAST%:*}" "${MCAST##*:}" > "$ROOT/data/venc.ini"
    fi
    # The display program of the clock master's box paces the wall.
    if [ "$(setting "$REST" corvale slave)" = master ]; then
      printf 'kTickModule=master\n' > "$ROOT/data/software.ini"
    fi
    # One DAC step pulls the crystal by 16 ppm: the slaves' fine steering
    # (20 steps either way) then covers crystals some hundred ppm apart and
    # settles within a few steps, where the clock-state sum reads as locked.
    printf '{"oscillator":{"offset_ppm":%s,"ppm_per_step":16,"center":512}}\n' \
      "$(setting "$REST" ppm 0)" > "$ROOT/.box/board.json"
  done
  if [ "$HERE" = 0 ]; then
    NO_CLOCK=""
    [ "$CLOCKS" = 1 ] || NO_CLOCK=--no-clock
    exec "$TOP/tools/netns-exec.sh" "$0" --build "$BUILD" --inside $NO_CLOCK "$CONF" "$RUN"
  fi
fi

# Box N runs while its box-run.sh (BOX_PID_N) runs.
box_pid() { eval "printf '%s' \"\${BOX_PID_$1:-}\""; }

# Starts box N's programs as its kind of box runs them.
start_box() {
  N=$1
  LINE=$(boxes | awk -v n="$N" '$1 == n')
  ROLE=$(echo "$LINE" | awk '{print $2}')
  CLOCK=$(setting "$LINE" corvale slave)
  if [ "$CLOCK" = master ]; then CORVALE_ARGS="-m master"; else CORVALE_ARGS="-d on"; fi
  # The clock program times ticks against the display sync to a fraction
  # of a millisecond; on a box it has a core to itself, here it shares the
  # host, so it runs at real-time priority where the system allows it (as
  # the display sync stand-in does) and at normal priority elsewhere.
  set -- "$BUILD/corvale/corvale" $CORVALE_ARGS
  [ "$CLOCKS" = 1 ] || set -- /bin/true
  CORVALE_RUN='if chrt -f 40 true 2>/dev/null; then exec chrt -f 40 "$0" "$@"; fi; exec "$0" "$@"'
  case "$ROLE" in
    encoder)
      set -- "$BUILD/ostrel/ostrel" + /bin/sh -c "$CORVALE_RUN" "$@" ;;
    processor)
      set -- "$BUILD/brenlow/brenlow" + /bin/sh -c "$CORVALE_RUN" "$@" \
        + "$BUILD/quillon/quillon" + "$BUILD/edidfetch/edidfetch" ;;
    *)
      echo "system-run: box $N: unknown role $ROLE" >&2
      exit 2 ;;
  esac
  "$TOP/tools/box-run.sh" --build "$BUILD" "$N" "$RUN/box$N" "$@" >> "$RUN/box$N.log" 2>&1 &
  eval "BOX_PID_$N=$!"
}

# Ends box N's programs (its box-run.sh ends them and the front end).
stop_box() {
  pid=$(box_pid "$1")
  [ -n "$pid" ] || return 0
  # A box ended by a signal reports it; that is no failure of this script.
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  eval "BOX_PID_$1="
}

cleanup() {
  # A signalled child's status must not end the clean-up half way.
  set +e
  for N in $(boxes | awk '{print $1}'); do
    pid=$(box_pid "$N")
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  done
  for N in $(boxes | awk '{print $1}'); do
    pid=$(box_pid "$N")
    [ -n "$pid" ] && wait "$pid" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The clock master first, so that the slaves hear it from their start.
for pass in master other; do
  for N in $(boxes | awk '{print $1}'); do
    CLOCK=$(setting "$(boxes | awk -v n="$N" '$1 == n')" corvale slave)
    if { [ "$pass" = master ] && [ "$CLOCK" = master ]; } || { [ "$pass" = other ] && [ "$CLOCK" != master ]; }; then
      start_box "$N"
    fi
  done
done

# The encoders serve once their pipelines are up; the processors answer
# once their receivers run.
for N in $(boxes | awk '$2 == "encoder" {print $1}'); do
  for i in $(seq 1 300); do ss -ltn | grep -q "127.0.0.$N:554 " && break; sleep 0.1; done
done
for N in $(boxes | awk '$2 == "processor" {print $1}'); do
  for i in $(seq 1 300); do grep -q "front end on port" "$RUN/box$N.log" 2>/dev/null && break; sleep 0.1; done
done
sleep 1

LENGTH=$(sed -n 's/#.*//; s/^wall[ \t]\{1,\}//p' "$CONF" | awk '{print $1}')
WINDOWS=$(sed -n 's/#.*//; s/^windows[ \t]\{1,\}//p' "$CONF" | awk '{print $1}')
for N in $(boxes | awk '{print $1}'); do
  WINDOWS=$(printf '%s' "$WINDOWS" | sed "s/BOX$N:/127.0.0.$N:/g")
done
PROCESSORS=$(boxes | awk '$2 == "processor" {print $1}')
for N in $PROCESSORS; do
  RECT=$(setting "$(boxes | awk -v n="$N" '$1 == n')" wall 0,0,1920,1080)
  "$TOP/tools/box-send.sh" --here "$N" "{SetVideoWall;1;${LENGTH:-1920},0;$RECT}" > /dev/null
done
if [ -n "$WINDOWS" ]; then
  for N in $PROCESSORS; do
    "$TOP/tools/box-send.sh" --here "$N" "{SetWindows;1;$WINDOWS}" > /dev/null
  done
fi

# The stand-in monitors of the processors, left to right, side by side.
stitch() {
  for N in $PROCESSORS; do
    rm -f "$RUN/box$N/.box/monitor0.png"
    : > "$RUN/box$N/.box/monitor0.request"
  done
  INPUTS=""
  COUNT=0
  for N in $(for N in $PROCESSORS; do
               echo "$(setting "$(boxes | awk -v n="$N" '$1 == n')" wall 0,0 | cut -d, -f1) $N"
             done | sort -n | awk '{print $2}'); do
    for i in $(seq 1 100); do [ -f "$RUN/box$N/.box/monitor0.png" ] && break; sleep 0.1; done
    INPUTS="$INPUTS -i $RUN/box$N/.box/monitor0.png"
    COUNT=$((COUNT + 1))
  done
  if [ "$COUNT" = 0 ]; then
    return 0
  elif [ "$COUNT" -gt 1 ]; then
    ffmpeg -loglevel error -y $INPUTS -filter_complex "hstack=inputs=$COUNT" "$RUN/wall.png.tmp.png" &&
      mv "$RUN/wall.png.tmp.png" "$RUN/wall.png"
  else
    cp $(echo "$INPUTS" | sed 's/ -i //') "$RUN/wall.png"
  fi
}
sleep 5
stitch
echo "The wall: $RUN/wall.png"
echo "SYSTEM READY"
while true; do
  if [ -f "$RUN/wall.request" ]; then
    rm -f "$RUN/wall.request"
    stitch
  fi
  # A box switched off and on again, as a person would at its power button.
  for N in $(boxes | awk '{print $1}'); do
    if [ -f "$RUN/box$N.off" ] && [ -n "$(box_pid "$N")" ]; then
      stop_box "$N"
      echo "box $N off"
    elif [ ! -f "$RUN/box$N.off" ] && [ -z "$(box_pid "$N")" ]; then
      start_box "$N"
      echo "box $N on"
    fi
  done
  sleep 0.5
done
