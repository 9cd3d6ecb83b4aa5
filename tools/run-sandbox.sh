#!/bin/sh
# Starts the processor program in the foreground under a sandbox root
# (./sandbox), at debug log level, taking commands from its message queue.
# Everything the program writes lands under ./sandbox; shell commands it
# issues are only recorded (./sandbox/.box/commands.log); it runs in a
# network namespace of its own that has only loopback. Usage: tools/run-sandbox.sh [build folder]
set -e
cd "$(dirname "$0")/.."
TOP=$(pwd)
BUILD=${1:-build/release}
case "$BUILD" in /*) ;; *) BUILD="$TOP/$BUILD" ;; esac
BIN="$BUILD/brenlow/brenlow"
SEND="$BUILD/brenlow/brenlow-sendcmd"
if [ ! -x "$BIN" ] || [ ! -x "$SEND" ]; then
  echo "run-sandbox: $BIN or $SEND is missing; build first (make build)" >&2
  exit 1
fi

SANDBOX="$TOP/sandbox"
mkdir -p "$SANDBOX/version" "$SANDBOX/data" "$SANDBOX/dev"
if [ ! -f "$SANDBOX/version/hardware_info" ]; then
  printf '{"board":"KTPB2301fd_100_V3"}\n' > "$SANDBOX/version/hardware_info"
fi
# The watchdog stand-in is a plain file that grows by one byte per feed.
rm -f "$SANDBOX/dev/watchdog"
: > "$SANDBOX/dev/watchdog"

export BOX_ROOT="$SANDBOX"
# The box's own interface names map onto loopback.
export BOX_IF_ETH0=lo
export BOX_IF_ETH1=lo

cat <<EOT
brenlow runs in $SANDBOX (Ctrl-C ends it).
Send it a command from another terminal, as the network front end would:

  cd $SANDBOX && $SEND -i 127.0.0.1 -p 41234 '{GetWindows;3}'
  cd $SANDBOX && $SEND '{"Type":"Video","Function":"getStatus","Value":{}}'

Its watchdog: $SANDBOX/dev/watchdog; recorded shell commands:
$SANDBOX/.box/commands.log

EOT

cd "$SANDBOX"
# Ctrl-C reaches brenlow, which ends on its own; the script stays to clean up.
trap '' INT
status=0
# Its own network namespace with only loopback: nothing it sends (status
# multicast, log copies, stream packets) can leave this machine.
"$TOP/tools/netns-exec.sh" --net-only "$BIN" d || status=$?
# The queue lives in the kernel; take it away so nothing outlives the run.
"$SEND" --remove >/dev/null 2>&1 || true
exit $status
