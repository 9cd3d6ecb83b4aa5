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
# Touch DIR/wall.request for a fresh DIR/wall.png (a box switched off is
# black in it); touch DIR/boxN.off to switch box N off, remove it for on.
# A seat box has a stand-in keyboard plugged in: each line written to
# DIR/boxN/.box/keyboard is a command of tools/fake_input.py ("tap 30"
# types an a); the script logs the seat's user in before it is ready.
# An input box's chip prints every frame it takes ("chip frame 57 AB ...")
# to DIR/boxN.log.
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
for p in brenlow/brenlow ostrel/ostrel corvale/corvale quillon/quillon edidfetch/edidfetch platform/box-front-end \
  kestrow/kestrow tolvane/tolvane platform/box-hid-chip platform/box-kvm-pictures; do
  if [ ! -x "$BUILD/$p" ]; then
    echo "system-run: $BUILD/$p is missing; build first (make build)" >&2
    exit 1
  fi
done

# The box lines without comments: "N ROLE BOARD KEY=VALUE...".
boxes() { sed -n 's/#.*//; s/^box[ \t]\{1,\}//p' "$CONF"; }
# The seat's sources: "INPUT_BOX ENCODER_BOX HOTKEY".
sources() { sed -n 's/#.*//; s/^source[ \t]\{1,\}//p' "$CONF"; }
setting() { # line key default
  v=$(printf '%s\n' "$1" | tr ' \t' '\n\n' | sed -n "s/^$2=//p" | head -n 1)
  printf '%s\n' "${v:-$3}"
}
# A box may have several roles joined by "+" (encoder+input: the box at a
# computer, which sends its picture and types into it).
has_role() { # roles role
  case "+$1+" in *"+$2+"*) return 0 ;; esac
  return 1
}
# The boxes having one role.
boxes_of() {
  boxes | while read -r N ROLE REST; do
    if has_role "$ROLE" "$1"; then echo "$N"; fi
  done
}

if [ "$HERE" = 0 ] || [ "$HERE" = 1 ]; then
  rm -rf "$RUN"
  mkdir -p "$RUN"
  boxes | while read -r N ROLE BOARD REST; do
    [ -n "$N" ] || continue
    ROOT="$RUN/box$N"
    mkdir -p "$ROOT/version" "$ROOT/data" "$ROOT/dev" "$ROOT/proc" "$ROOT/tmp" "$ROOT/.box"
    # One blank after the colon, as the board file is written: kestrow,
    # tolvane and quillon take the board only in that form (the others
    # read either), and tolvane talks to its chip by the board's kind.
    printf '{"board": "%s"}\n' "$BOARD" > "$ROOT/version/hardware_info"
    printf '100.00 200.00\n' > "$ROOT/proc/uptime"
    printf 'Linux version 3.18.20 (b@h) (gcc version 4.9.4) #1 SMP\n' > "$ROOT/proc/version"
    : > "$ROOT/dev/watchdog"
    # An encoder without input sends its no-signal picture, which may be a
    # picture of the box's own: here a test picture, so that walls show
    # something to compare.
    if has_role "$ROLE" encoder; then
      mkdir -p "$ROOT/home/input"
      ffmpeg -nostdin -loglevel error -f lavfi -i "$(setting "$REST" picture testsrc2)=size=1920x1080" -frames:v 1 \
        -pix_fmt nv21 -f rawvideo "$ROOT/home/input/picture.yuv"
    fi
    # An encoder may also send its main stream as stream packets to a
    # multicast group.
    MCAST=$(setting "$REST" mcast "")
    if has_role "$ROLE" encoder && [ -n "$MCAST" ]; then
      printf 'kChn0_M_McastEnable=1\nkChn0_M_McastIp=%s\nkChn0_M_McastPort=%s\n' \
        "${MCAST%:*}" "${MCAST##*:}" >> "$ROOT/data/venc.ini"
    fi
    # ... and its snapshots, without being asked, to the preview address of
    # its sources on a seat.
    SNAP=$(setting "$REST" snap "")
    if has_role "$ROLE" encoder && [ -n "$SNAP" ]; then
      printf 'kChn0_Snap_McastEnable=1\nkChn0_Snap_McastIp=%s\nkChn0_Snap_McastPort=%s\n' \
        "${SNAP%:*}" "${SNAP##*:}" >> "$ROOT/data/venc.ini"
    fi
    # A seat box: brenlow in KVM mode showing wall 100, its seat file with
    # the deployment's sources and one user, admin with the password 123
    # (logged in by key reports once the login box is up).
    if has_role "$ROLE" seat; then
      STORAGE="$ROOT/data/server_data/storage"
      mkdir -p "$STORAGE" "$ROOT/proc/bus/input"
      printf 'kEth0Ip=127.0.0.%s\n' "$N" > "$ROOT/data/net.ini"
      printf 'kEnKvmOSD=1\nkVideoWallID=100\n' > "$ROOT/data/software.ini"
      IDS=""
      INPUTS=""
      HOTKEYS=""
      for S in $(sources | awk '{print $1 "," $2 "," $3}'); do
        IN=${S%%,*} REST_S=${S#*,}
        ENC=${REST_S%%,*} KEY=${REST_S#*,}
        URL="rtsp://127.0.0.$ENC:554/0"
        # The source's previews are the snapshots its encoder sends; the
        # seat asks the source's input box for them and takes them from
        # that box alone, so only a source whose encoder is its input box
        # shows them.
        SNAP=$(setting "$(boxes | awk -v n="$ENC" '$1 == n')" snap 224.168.5.$IN:5000)
        INPUTS="$INPUTS 127.0.0.$IN-0,$URL,$URL,$SNAP,$KEY"
        IDS="$IDS${IDS:+,}127.0.0.$IN-0"
        HOTKEYS="$HOTKEYS$(printf '%s' "$KEY" | tr a-z A-Z | sed 's/CTRL+/LEFTCTRL+/; s/ALT+/LEFTALT+/')#"
      done
      # kestrow tells the seat of these keys and types every other key into
      # the source under the pointer. Its output map is the seat's KVM grid
      # below: this box alone, in column 0, row 0. The seat names only the
      # source of each output ("details"), never the grid itself, so a seat
      # box carries its map in its settings, as one told its place once has
      # kept it; without it kestrow finds no output to put the source on
      # and keys reach no input box. Every key up to the map is written, in
      # the order kestrow keeps them.
      printf '%s\n' 'kUdpServerPort=80' 'kActKeyEvent=' "kHotkeymap=$HOTKEYS" 'kHotCmd0=' 'kHotCmd1=' \
        'kHotCmd2=' 'kOutNum=1' "kOutIpmap0=0,0,127.0.0.$N" > "$ROOT/data/kestrow.ini"
      # shellcheck disable=SC2086
      printf '%s\r\n' 'Local{' 'Scale=1x1' "NodeIP=0,0,127.0.0.$N" 'UserList=0' '}' \
        'InNodes{' $INPUTS '}' 'SignalGroup{' "SignalID=$IDS" '}' \
        'KVM{' 'Scale=1x1' "NodeIP=0,0,127.0.0.$N" '}' \
        'User{' 'Name=admin' 'Password=123' 'Level=1' 'GroupList=0' 'KVMList=0' '}' > "$STORAGE/kvm.txt"
      "$BUILD/platform/box-kvm-pictures" "$STORAGE/kvm.txt" "$STORAGE" > /dev/null
      mv "$STORAGE/bk.jpg" "$STORAGE/char_32x58.yuv" "$ROOT/"
    fi
    # An input box: tolvane on the address of its own, the chip on COM3 at
    # the speed tolvane is set to.
    if has_role "$ROLE" input; then
      printf 'kEth0Ip=127.0.0.%s\n' "$N" > "$ROOT/data/net.ini"
      printf 'buad_rate=115200\n' > "$ROOT/tolvane.ini"
    fi
    # The display program of the clock master's box paces the wall.
    if [ "$(setting "$REST" corvale slave)" = master ]; then
      printf 'kTickModule=master\n' > "$ROOT/data/software.ini"
    fi
    # One DAC step pulls the crystal by 64 ppm. A slave steers around the
    # master's DAC word and its display program calls it locked only when
    # the steps of one second of ticks add up to at most 199 either way,
    # about three steps on average; a slave whose crystal needs more than
    # that to keep pace never reads as locked (at 16 ppm a step the 150 ppm
    # crystal needed 9.4 steps, a sum near -560, and locked only when the
    # pull-in happened to cross zero inside one second). At 64 ppm the
    # crystals here sit within 2.4 steps and the fine steering's 20 steps
    # still cover a thousand ppm.
    printf '{"oscillator":{"offset_ppm":%s,"ppm_per_step":64,"center":512}}\n' \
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
  CORVALE="$BUILD/corvale/corvale"
  if [ "$CLOCKS" != 1 ]; then CORVALE=/bin/true CORVALE_ARGS=""; fi
  CORVALE_RUN='if chrt -f 40 true 2>/dev/null; then exec chrt -f 40 "$0" "$@"; fi; exec "$0" "$@"'
  # tolvane opens its UART once the chip's line is there.
  TOLVANE_RUN='for i in $(seq 1 100); do [ -e dev/ttyAMA3 ] && break; sleep 0.1; done; exec "$0"'
  # The programs of each role, one after the other: the first one's end
  # ends the box.
  set --
  for R in $(printf '%s\n' "$ROLE" | tr '+' ' '); do
    [ $# -eq 0 ] || set -- "$@" +
    case "$R" in
      encoder)
        # shellcheck disable=SC2086
        set -- "$@" "$BUILD/ostrel/ostrel" + /bin/sh -c "$CORVALE_RUN" "$CORVALE" $CORVALE_ARGS ;;
      processor)
        # shellcheck disable=SC2086
        set -- "$@" "$BUILD/brenlow/brenlow" + /bin/sh -c "$CORVALE_RUN" "$CORVALE" $CORVALE_ARGS \
          + "$BUILD/quillon/quillon" + "$BUILD/edidfetch/edidfetch" ;;
      seat)
        set -- "$@" "$BUILD/brenlow/brenlow" + "$BUILD/kestrow/kestrow" ;;
      input)
        set -- "$@" "$BUILD/platform/box-hid-chip" + /bin/sh -c "$TOLVANE_RUN" "$BUILD/tolvane/tolvane" ;;
      *)
        echo "system-run: box $N: unknown role $R" >&2
        exit 2 ;;
    esac
  done
  has_role "$ROLE" seat && case " $KEYBOARDS" in *" $N:"*) ;; *) plug_keyboard "$N" ;; esac
  case " $STARTED " in *" $N "*) ;; *) STARTED="$STARTED $N" ;; esac
  # A box ends with this script however the script ends: its box-run.sh
  # gets SIGTERM when the script is gone, also after a SIGKILL, which runs
  # no clean-up.
  setpriv --pdeathsig TERM "$TOP/tools/box-run.sh" --build "$BUILD" "$N" "$RUN/box$N" "$@" >> "$RUN/box$N.log" 2>&1 &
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

# A seat box's stand-in keyboard, plugged before its programs start; its
# commands come through the fifo DIR/boxN/.box/keyboard, which the driver
# holds open itself so that writers may come and go.
KEYBOARDS=""
plug_keyboard() {
  fifo="$RUN/box$1/.box/keyboard"
  rm -f "$fifo"
  mkfifo "$fifo"
  setpriv --pdeathsig TERM /usr/bin/python3 "$TOP/tools/fake_input.py" --root "$RUN/box$1" plug 0 keyboard <> "$fifo" \
    > "$RUN/box$1.keyboard.log" 2>&1 &
  KEYBOARDS="$KEYBOARDS $1:$!"
  for i in $(seq 1 100); do
    grep -q Handlers "$RUN/box$1/proc/bus/input/devices" 2>/dev/null && break
    sleep 0.1
  done
}
# The boxes this run started, whatever the deployment file says meanwhile.
STARTED=""
cleanup() {
  # A signalled child's status must not end the clean-up half way, nor may
  # a second signal (a second Ctrl-C): the script would leave at once and
  # the boxes not yet ended would run on.
  set +e
  trap '' INT TERM
  for N in $STARTED; do
    pid=$(box_pid "$N")
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  done
  for N in $STARTED; do
    pid=$(box_pid "$N")
    [ -n "$pid" ] && wait "$pid" 2>/dev/null
  done
  # The keyboards unplug themselves on "quit" (opening the fifo for reading
  # and writing never blocks, whether or not the driver still runs).
  for kb in $KEYBOARDS; do
    printf 'quit\n' 1<> "$RUN/box${kb%%:*}/.box/keyboard"
    wait "${kb#*:}" 2>/dev/null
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
for N in $(boxes_of encoder); do
  for i in $(seq 1 300); do ss -ltn | grep -q "127.0.0.$N:554 " && break; sleep 0.1; done
done
for N in $(boxes_of processor); do
  for i in $(seq 1 300); do grep -q "front end on port" "$RUN/box$N.log" 2>/dev/null && break; sleep 0.1; done
done
sleep 1

LENGTH=$(sed -n 's/#.*//; s/^wall[ \t]\{1,\}//p' "$CONF" | awk '{print $1}')
WINDOWS=$(sed -n 's/#.*//; s/^windows[ \t]\{1,\}//p' "$CONF" | awk '{print $1}')
for N in $(boxes | awk '{print $1}'); do
  WINDOWS=$(printf '%s' "$WINDOWS" | sed "s/BOX$N:/127.0.0.$N:/g")
done
PROCESSORS=$(boxes_of processor)
for N in $PROCESSORS; do
  RECT=$(setting "$(boxes | awk -v n="$N" '$1 == n')" wall 0,0,1920,1080)
  "$TOP/tools/box-send.sh" --here "$N" "{SetVideoWall;1;${LENGTH:-1920},0;$RECT}" > /dev/null
done
if [ -n "$WINDOWS" ]; then
  for N in $PROCESSORS; do
    "$TOP/tools/box-send.sh" --here "$N" "{SetWindows;1;$WINDOWS}" > /dev/null
  done
fi

# The stand-in monitors of the processors, left to right, side by side,
# into DIR/wall.png. A box switched off has a dark screen, so its part of
# the wall is black (the size of its rectangle), and so is the part of a
# box whose picture does not come: one box must never end the run of all.
# False when no wall picture was written (a deployment without processors).
stitch() {
  ORDER=$(for N in $PROCESSORS; do
            echo "$(setting "$(boxes | awk -v n="$N" '$1 == n')" wall 0,0 | cut -d, -f1) $N"
          done | sort -n | awk '{print $2}')
  [ -n "$ORDER" ] || return 1
  for N in $ORDER; do
    rm -f "$RUN/box$N/.box/monitor0.png"
    [ -z "$(box_pid "$N")" ] || : > "$RUN/box$N/.box/monitor0.request"
  done
  set --
  COUNT=0
  for N in $ORDER; do
    PNG="$RUN/box$N/.box/monitor0.png"
    if [ -n "$(box_pid "$N")" ]; then
      for i in $(seq 1 100); do [ -f "$PNG" ] && break; sleep 0.1; done
      [ -f "$PNG" ] || echo "system-run: box $N gave no screen picture; its part of the wall is black" >&2
    fi
    if [ -f "$PNG" ]; then
      set -- "$@" -i "$PNG"
    else
      RECT=$(setting "$(boxes | awk -v n="$N" '$1 == n')" wall 0,0,1920,1080)
      set -- "$@" -f lavfi -i "color=c=black:s=$(echo "$RECT" | cut -d, -f3)x$(echo "$RECT" | cut -d, -f4)"
    fi
    COUNT=$((COUNT + 1))
  done
  if [ "$COUNT" -gt 1 ]; then
    set -- "$@" -filter_complex "hstack=inputs=$COUNT"
  fi
  ffmpeg -nostdin -loglevel error -y "$@" -frames:v 1 "$RUN/wall.png.tmp.png" &&
    mv "$RUN/wall.png.tmp.png" "$RUN/wall.png"
}
# A seat box shows wall 100 over its whole screen: a source called up on
# the seat comes to it as that wall's full-screen window.
for N in $(boxes_of seat); do
  for i in $(seq 1 300); do grep -q "front end on port" "$RUN/box$N.log" 2>/dev/null && break; sleep 0.1; done
  "$TOP/tools/box-send.sh" --here "$N" "{SetVideoWall;100;1920,1080;0,0,1920,1080}" > /dev/null
done
# The seat's login box comes a few seconds after its kestrow found the
# keyboard; the user logs in on it with the seat's key reports (admin,
# Tab, 123, Enter).
for N in $(boxes_of seat); do
  for i in $(seq 1 600); do grep -aq "^OSDSTART" "$RUN/box$N.log" 2>/dev/null && break; sleep 0.1; done
  sleep 2
  "$TOP/tools/seat-keys.sh" --box "$N" admin TAB 123 ENTER
done
sleep 5
if stitch; then
  echo "The wall: $RUN/wall.png"
fi
for N in $(boxes_of seat); do
  echo "The seat: box $N, logged in as admin; its keyboard takes lines such as 'tap 30' in" \
    "$RUN/box$N/.box/keyboard, its screen comes to $RUN/box$N/.box/monitor0.png after" \
    "touching $RUN/box$N/.box/monitor0.request"
done
for N in $(boxes_of input); do
  echo "The input box: box $N; its chip's frames go to $RUN/box$N.log"
done
echo "SYSTEM READY"
while true; do
  if [ -f "$RUN/wall.request" ]; then
    rm -f "$RUN/wall.request"
    stitch || echo "system-run: no wall picture written" >&2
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
