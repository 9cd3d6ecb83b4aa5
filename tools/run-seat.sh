#!/bin/sh
# `make run SEAT=1`: a KVM seat box at work on this host. brenlow runs in
# KVM mode as box 2 (127.0.0.2, root ./sandbox-seat, tools/box-run.sh)
# with kestrow beside it, in a network namespace of loopback only. The
# seat file holds one box, one user "admin" (password 123) and the two demo
# streams as sources with the hotkeys ctrl+1 and ctrl+2; the seat-list
# pictures, the background picture and the glyph picture come from our
# generator (box-kvm-pictures); a stand-in keyboard is plugged into the
# box's input devices (tools/fake_input.py). The script writes the login
# screen, logs in with key reports (tools/seat-keys.sh) and writes the OSD
# that follows, prints the pictures' paths and keeps running until Ctrl-C.
# Usage: tools/run-seat.sh [build folder]
set -e
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=${1:-build/release}
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
BIN="$BUILD/brenlow/brenlow"
KESTROW_BIN="$BUILD/kestrow/kestrow"
PICTURES_BIN="$BUILD/platform/box-kvm-pictures"
for f in "$BIN" "$KESTROW_BIN" "$PICTURES_BIN" "$BUILD/platform/box-front-end"; do
  if [ ! -x "$f" ]; then
    echo "run-seat: $f is missing; build first (make build)" >&2
    exit 1
  fi
done
BOX=2
SANDBOX="$TOP/sandbox-seat"
STORAGE="$SANDBOX/data/server_data/storage"

if [ "$2" != "--inside" ]; then
  rm -rf "$SANDBOX"
  mkdir -p "$SANDBOX/version" "$STORAGE" "$SANDBOX/dev" "$SANDBOX/proc/bus/input" "$SANDBOX/.box"
  printf '{"board": "KTPB2301fd_100_V3"}\n' > "$SANDBOX/version/hardware_info"
  : > "$SANDBOX/dev/watchdog"
  printf 'kEth0Ip=127.0.0.%s\n' "$BOX" > "$SANDBOX/data/net.ini"
  printf 'kEnKvmOSD=1\nkVideoWallID=100\n' > "$SANDBOX/data/software.ini"
  printf '%s\r\n' \
    'Local{' 'Scale=1x1' "NodeIP=0,0,127.0.0.$BOX" 'UserList=0' '}' \
    'InNodes{' \
    '127.0.0.1-0,rtsp://127.0.0.1:8554/a,rtsp://127.0.0.1:8554/a,224.168.5.1:5000,ctrl+1' \
    '127.0.0.1-1,rtsp://127.0.0.1:8554/b,rtsp://127.0.0.1:8554/b,224.168.5.2:5001,ctrl+2' \
    '}' \
    'SignalGroup{' 'SignalID=127.0.0.1-0,127.0.0.1-1' '}' \
    'KVM{' 'Scale=1x1' "NodeIP=0,0,127.0.0.$BOX" '}' \
    'User{' 'Name=admin' 'Password=123' 'Level=1' 'GroupList=0' 'KVMList=0' '}' > "$STORAGE/kvm.txt"
  # The seat-list pictures for the seat file; the background and the glyph
  # picture go to the program's working folder, its root.
  "$PICTURES_BIN" "$STORAGE/kvm.txt" "$STORAGE" >/dev/null
  mv "$STORAGE/bk.jpg" "$STORAGE/char_32x58.yuv" "$SANDBOX/"
  exec "$TOP/tools/netns-exec.sh" "$0" "$BUILD" --inside
fi

echo $$ > "$SANDBOX/.box/netns.pid"
SOURCE_LOG="$SANDBOX/stream-source.log"
/usr/bin/python3 "$TOP/tools/demo-rtsp-source.py" 8554 > "$SOURCE_LOG" 2>&1 &
SOURCE_PID=$!
BOX_PID=""
KEYBOARD_PID=""
cleanup() {
  # A signalled child's status, or a keyboard already gone, must not end
  # the clean-up half way.
  set +e
  trap '' PIPE
  for pid in $BOX_PID $SOURCE_PID; do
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
for i in $(seq 1 100); do grep -q READY "$SOURCE_LOG" 2>/dev/null && break; sleep 0.1; done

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
sleep 3
shot "$SANDBOX/.box/seat-osd.png"

cat <<EOT
A KVM seat box runs as box $BOX (127.0.0.$BOX) in $SANDBOX: one screen, user admin
(password 123), the demo streams as sources (hotkeys ctrl+1, ctrl+2).
  login screen: $SANDBOX/.box/seat-login.png
  after login:  $SANDBOX/.box/seat-osd.png  (the OSD's source page)
  screen now:   touch $SANDBOX/.box/monitor0.request, then $SANDBOX/.box/monitor0.png
  keys:         tools/seat-keys.sh ESC   (from a second terminal: key names and words;
                tools/seat-keys.sh --text OSDSTART opens the OSD again, HOME logs out)
  logs:         $SANDBOX/brenlow.log
Ctrl-C ends it.
EOT
wait "$BOX_PID" || true
BOX_PID=""
