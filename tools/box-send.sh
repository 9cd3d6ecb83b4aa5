#!/bin/sh
# Sends one command to box N's front end (UDP 127.0.0.N:41234), as a
# controlling computer would (from 127.0.0.254: 127.0.0.1 stands for the
# box itself), and prints the replies that come back within
# two seconds. From another terminal it enters the network namespace of the
# running `make run` (./sandbox/.box/netns.pid); inside that namespace
# already (--here) it sends directly.
#
# Usage: tools/box-send.sh [--here] N 'command text'
set -e
TOP=$(cd "$(dirname "$0")/.." && pwd)
HERE=""
if [ "$1" = "--here" ]; then
  HERE=1
  shift
fi
if [ $# -ne 2 ]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
case "$1" in
  ''|*[!0-9]*) echo "box-send: box number must be 2..254" >&2; exit 2 ;;
esac
if [ -z "$HERE" ]; then
  PIDFILE="$TOP/sandbox/.box/netns.pid"
  if [ ! -f "$PIDFILE" ]; then
    echo "box-send: no running sandbox ($PIDFILE); start it with make run" >&2
    exit 1
  fi
  exec nsenter --net="/proc/$(cat "$PIDFILE")/ns/net" -- "$0" --here "$@"
fi
printf '%s' "$2" | socat -t 2 - "UDP4-DATAGRAM:127.0.0.$1:41234,bind=127.0.0.254"
echo
