#!/bin/sh
# `make run SEAT=1`: a KVM seat box at work on this host. brenlow runs in
# KVM mode as box 2 (127.0.0.2, root ./sandbox-seat, tools/box-run.sh)
# with kestrow beside it, in a network namespace of loopback only. Its
# sources are two encoders, ostrel as boxes 3 and 4 (roots
# ./sandbox-seat-encoders/boxN), each sending a test picture as its
# no-signal picture and its snapshots to the source's preview address. The
# seat file holds one box, one user "admin" (password 123) and the two
# encoders as sources with the hotkeys ctrl+1 and ctrl+2; the seat-list
# pictures, the background picture and the glyph picture come from our
# generator (box-kvm-pictures); a stand-in keyboard is plugged into the
# box's input devices (tools/fake_input.py). The box is given its own
# screen as wall 100, on which a source called up comes full screen. The
# script writes the login screen, logs in with key reports
# (tools/seat-keys.sh) and writes the OSD that follows, prints the
# pictures' paths and keeps running until Ctrl-C.
# Usage: tools/run-seat.sh [build folder]
set -e
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=${1:-build/release}
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
BIN="$BUILD/brenlow/brenlow"
KESTROW_BIN="$BUILD/kestrow/kestrow"
PICTURES_BIN="$BUILD/platform/box-kvm-pictures"
ENCODER_BIN="$BUILD/ostrel/ostrel"
for f in "$BIN" "$KESTROW_BIN" "$PICTURES_BIN" "$ENCODER_BIN" "$BUILD/platform/box-front-end"; do
  if [ ! -x "$f" ]; then
    echo "run-seat: $f is missing; build first (make build)" >&2
    exit 1
  fi
done
BOX=2
SANDBOX="$TOP/sandbox-seat"
STORAGE="$SANDBOX/data/server_data/storage"
ENCODERS="$SANDBOX-encoders"
# The sources: encoder box, its no-signal picture (an ffmpeg test source),
# its preview address, its hotkey.
SOURCES="3,testsrc2,224.168.5.3:5003,ctrl+1 4,smptehdbars,224.168.5.4:5004,ctrl+2"

if [ "$2" != "--inside" ]; then
  rm -rf "$SANDBOX"
  mkdir -p "$SANDBOX/version" "$STORAGE" "$SANDBOX/dev" "$SANDBOX/proc/bus/input" "$SANDBOX/.box"
  printf '{"board": "KTPB2301fd_100_V3"}\n' > "$SANDBOX/version/hardware_info"
  : > "$SANDBOX/dev/watchdog"
  printf 'kEth0Ip=127.0.0.%s\n' "$BOX" > "$SANDBOX/data/net.ini"
  printf 'kEnKvmOSD=1\nkVideoWallID=100\n' > "$SANDBOX/data/software.ini"
  # Each encoder sends its test picture while it has no input, and its
  # snapshots to the preview address without being asked.
  rm -rf "$ENCODERS"
  INPUTS="" IDS="" HOTKEYS=""
  for S in $SOURCES; do
    N=${S%%,*} REST=${S#*,}
    PICTURE=${REST%%,*} REST=${REST#*,}
    SNAP=${REST%%,*} KEY=${REST#*,}
    ROOT="$ENCODERS/box$N"
    mkdir -p "$ROOT/version" "$ROOT/data" "$ROOT/home/input"
    printf '{"board": "KTPB2301fd_100_V1"}\n' > "$ROOT/version/hardware_info"
    ffmpeg -nostdin -loglevel error -f lavfi -i "$PICTURE=size=1920x1080" -frames:v 1 \
      -pix_fmt nv21 -f rawvideo "$ROOT/home/input/picture.yuv"
    printf 'kChn0_Snap_McastEnable=1\nkChn0_Snap_McastIp=%s\nkChn0_Snap_McastPort=%s\n' \
      "${SNAP%:*}" "${SNAP##*:}" > "$ROOT/data/venc.ini"
    URL="rtsp://127.0.0.$N:554/0"
    INPUTS="$INPUTS 127.0.0.$N-0,$URL,$URL,$SNAP,$KEY"
    IDS="$IDS${IDS:+,}127.0.0.$N-0"
    HOTKEYS="$HOTKEYS$(printf '%s' "$KEY" | tr a-z A-Z | sed 's/CTRL+/LEFTCTRL+/; s/ALT+/LEFTALT+/')#"
  done
  # kestrow's hotkeys and its output map: this box alone, in column 0,
  # row 0 of the seat's grid (the seat names only the source of each
  # output, never the grid itself), every key up to the map in kestrow's
  # order.
  printf '%s\n' 'kUdpServerPort=80' 'kActKeyEvent=' "kHotkeymap=$HOTKEYS" 'kHotCmd0=' 'kHotCmd1=' \
    'kHotCmd2=' 'kOutNum=1' "kOutIpmap0=0,0,127.0.0.$BOX" > "$SANDBOX/data/kestrow.ini"
  # shellcheck disable=SC2086
  printf '%s\r\n' \
    'Local{' 'Scale=1x1' "NodeIP=0,0,127.0.0.$BOX" 'UserList=0' '}' \
    'InNodes{' $INPUTS '}' \
    'SignalGroup{' "SignalID=$IDS" '}' \
    'KVM{' 'Scale=1x1' "NodeIP=0,0,127.0.0.$BOX" '}' \
    'User{' 'Name=admin' 'Password=123' 'Level=1' 'GroupList=0' 'KVMList=0' '}' > "$STORAGE/kvm.txt"
  # The seat-list pictures for the seat file; the background and the glyph
  # picture go to the program's working folder, its root.
  "$PICTURES_BIN" "$STORAGE/kvm.txt" "$STORAGE" >/dev/null
  mv "$STORAGE/bk.jpg" "$STORAGE/char_32x58.yuv" "$SANDBOX/"
  exec "$TOP/tools/netns-exec.sh" "$0" "$BUILD" --inside
fi

echo $$ > "$SANDBOX/.box/netns.pid"
ENCODER_PIDS=""
BOX_PID=""
KEYBOARD_PID=""
cleanup() {
  # A signalled child's status, or a keyboard already gone, must not end
  # the clean-up half way.
  set +e
  trap '' PIPE
  for pid in $BOX_PID $ENCODER_PIDS; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ -n "$KEYBOARD_PID" ]; then
    echo quit >&3 2>/dev/null
    exec 3>&-
    wait "$KEYBOARD_PID" 2>/dev/null
  fi
  rm -f "$SANDBOX/.box/netns.pid" "$SANDBOX/.box/keyboard"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for S in $SOURCES; do
  N=${S%%,*}
  "$TOP/tools/box-run.sh" --build "$BUILD" "$N" "$ENCODERS/box$N" "$ENCODER_BIN" > "$ENCODERS/box$N.log" 2>&1 &
  ENCODER_PIDS="$ENCODER_PIDS $!"
done

# The stand-in keyboard stays plugged while this script holds its command
# pipe open; when the script ends, the pipe ends and the keyboard goes.
mkfifo "$SANDBOX/.box/keyboard"
/usr/bin/python3 "$TOP/tools/fake_input.py" --root "$SANDBOX" plug 0 keyboard < "$SANDBOX/.box/keyboard" \
  > "$SANDBOX/keyboard.log" 2>&1 &
KEYBOARD_PID=$!
exec 3> "$SANDBOX/.box/keyboard"
for i in $(seq 1 50); do grep -q Handlers "$SANDBOX/proc/bus/input/devices" 2>/dev/null && break; sleep 0.1; done

"$TOP/tools/box-run.sh" --build "$BUILD" "$BOX" "$SANDBOX" "$BIN" d + "$KESTROW_BIN" > "$SANDBOX/brenlow.log" 2>&1 &
BOX_PID=$!

# The encoders serve once their pipelines are up.
for S in $SOURCES; do
  for i in $(seq 1 300); do ss -ltn | grep -q "127.0.0.${S%%,*}:554 " && break; sleep 0.1; done
done
# The box's own screen is wall 100: a source called up on the seat comes to
# it as that wall's full-screen window.
for i in $(seq 1 300); do grep -q "front end on port" "$SANDBOX/brenlow.log" 2>/dev/null && break; sleep 0.1; done
"$TOP/tools/box-send.sh" --here "$BOX" "{SetVideoWall;100;1920,1080;0,0,1920,1080}" > /dev/null

# One picture of the screen into $1.
shot() {
  rm -f "$SANDBOX/.box/monitor0.png"
  : > "$SANDBOX/.box/monitor0.request"
  for i in $(seq 1 100); do [ -f "$SANDBOX/.box/monitor0.png" ] && break; sleep 0.1; done
  [ -f "$SANDBOX/.box/monitor0.png" ] && mv "$SANDBOX/.box/monitor0.png" "$1"
}
# The login box comes 5 s after the seat found its input devices.
for i in $(seq 1 300); do grep -q OSDSTART "$SANDBOX/brenlow.log" 2>/dev/null && break; sleep 0.1; done
sleep 2
shot "$SANDBOX/.box/seat-login.png"
"$TOP/tools/seat-keys.sh" --here admin TAB 123 ENTER
# The preview tiles show the encoders' snapshots a few seconds after the
# OSD opens.
sleep 8
shot "$SANDBOX/.box/seat-osd.png"

cat <<EOT
A KVM seat box runs as box $BOX (127.0.0.$BOX) in $SANDBOX: one screen, user admin
(password 123), two encoders as sources: box 3 (ctrl+1) and box 4 (ctrl+2), roots in $ENCODERS.
  login screen: $SANDBOX/.box/seat-login.png
  after login:  $SANDBOX/.box/seat-osd.png  (the OSD's source page: the sources' live previews)
  screen now:   touch $SANDBOX/.box/monitor0.request, then $SANDBOX/.box/monitor0.png
  keys:         from a second terminal, to the open OSD: tools/seat-keys.sh ctrl+2 (calls up
                box 4's picture behind the OSD), tools/seat-keys.sh ESC (leaves the OSD);
                tools/seat-keys.sh --text OSDSTART opens it again, HOME logs out
  keyboard:     lines such as 'tap 30' into $SANDBOX/.box/keyboard type on the seat's
                keyboard; outside the OSD, 'key 29 1', 'tap 2', 'key 29 0' is ctrl+1
  logs:         $SANDBOX/brenlow.log, $ENCODERS/boxN.log
Ctrl-C ends it.
EOT
wait "$BOX_PID" || true
BOX_PID=""
