#!/bin/sh
# Types on the seat box of `make run SEAT=1` (box 2, 127.0.0.2) as its
# keyboard's kestrow would: each argument is a key name (TAB, ENTER, ESC,
# BACKSPACE, SPACE, HOME, END, DELETE, UP, DOWN, LEFT, RIGHT, PGUP, PGDN,
# F1 to F12, CTRL, ALT), a hotkey "ctrl+X" or "alt+X", or else a word typed
# character by character. Each key goes as a 12-byte key report and its
# release to the OSD key port UDP 41238, from 127.0.0.1. With --text the
# arguments are seat texts instead, sent as the box's own kestrow sends them
# to the seat command port UDP 41237 (e.g. OSDSTART opens the OSD). From
# another terminal it enters the network namespace of the running seat
# (./sandbox-seat/.box/netns.pid); inside it already (--here) it sends
# directly.
#
# With --box N the seat is box N (127.0.0.N) of a run of whole boxes
# (tools/system-run.sh), typed on from inside its namespace.
#
# Usage: tools/seat-keys.sh [--box N] [--here] [--text] KEY|WORD|TEXT...
#   e.g. tools/seat-keys.sh admin TAB 123 ENTER
set -e
TOP=$(cd "$(dirname "$0")/.." && pwd)
HERE=""
BOX=2
if [ "$1" = "--box" ]; then
  BOX=$2
  case "$BOX" in ''|*[!0-9]*) echo "seat-keys: box number must be 2..254" >&2; exit 2 ;; esac
  HERE=1
  shift 2
fi
if [ "$1" = "--here" ]; then
  HERE=1
  shift
fi
if [ $# -eq 0 ]; then
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
if [ -z "$HERE" ]; then
  PIDFILE="$TOP/sandbox-seat/.box/netns.pid"
  if [ ! -f "$PIDFILE" ]; then
    echo "seat-keys: no running seat ($PIDFILE); start it with make run SEAT=1" >&2
    exit 1
  fi
  exec nsenter --net="/proc/$(cat "$PIDFILE")/ns/net" -- "$0" --here "$@"
fi
exec /usr/bin/python3 - "127.0.0.$BOX" "$@" <<'EOF'
import socket
import sys
import time

NAMES = {"ENTER": 40, "ESC": 41, "BACKSPACE": 42, "TAB": 43, "SPACE": 44, "CAPSLOCK": 57,
         "INSERT": 73, "HOME": 74, "PGUP": 75, "DELETE": 76, "END": 77, "PGDN": 78,
         "RIGHT": 79, "LEFT": 80, "DOWN": 81, "UP": 82, "KPENTER": 88}
NAMES.update({"F%d" % n: 57 + n for n in range(1, 13)})
PLAIN = "1234567890" + "\0" * 5 + "-=[]\\\0;'`,./"
SHIFTED = "!@#$%^&*()" + "\0" * 5 + "_+{}|\0:\"~<>?"


def char_key(c):
    """(modifier, usage code) of one typed character."""
    if "a" <= c <= "z":
        return 0, 4 + ord(c) - ord("a")
    if "A" <= c <= "Z":
        return 0x02, 4 + ord(c) - ord("A")
    if c in PLAIN:
        return 0, 30 + PLAIN.index(c)
    if c in SHIFTED:
        return 0x02, 30 + SHIFTED.index(c)
    if c == " ":
        return 0, 44
    raise SystemExit("seat-keys: no key types %r" % c)


def keys(arg):
    if arg in NAMES:
        return [(0, NAMES[arg])]
    if arg in ("CTRL", "ALT"):
        return [(0x01 if arg == "CTRL" else 0x04, 0)]
    for prefix, mod in (("ctrl+", 0x01), ("alt+", 0x04)):
        if arg.startswith(prefix) and len(arg) > len(prefix):
            rest = arg[len(prefix):]
            code = NAMES[rest] if rest in NAMES else char_key(rest[0])[1]
            return [(mod, code)]
    return [char_key(c) for c in arg]


def report(mod, code):
    # The last byte is the lock LED state: Caps Lock off.
    return bytes([0x57, 0xAB, 0x01, mod, 0, code, 0, 0, 0, 0, 0, 0])


seat = sys.argv[1]
args = sys.argv[2:]
if args and args[0] == "--text":
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((seat, 0))
    for text in args[1:]:
        sock.sendto(text.encode(), (seat, 41237))
        time.sleep(0.05)
    sys.exit(0)
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
for arg in args:
    for mod, code in keys(arg):
        sock.sendto(report(mod, code), (seat, 41238))
        time.sleep(0.05)
        sock.sendto(report(0, 0), (seat, 41238))
        time.sleep(0.05)
EOF
