#!/bin/sh
# Runs a command in a fresh network and IPC namespace that has only loopback, with
# multicast routed onto loopback, so that every datagram of a test stays on
# this machine and suites never collide on the system's fixed ports.
# With --net-only the IPC namespace is kept, so a program started this way
# still reads the message queue that other local tools write.
set -e
if [ "$1" = "--net-only" ]; then
  shift
  exec unshare -n -- "$0" --inside "$@"
fi
if [ "$1" != "--inside" ]; then
  exec unshare -n -i -- "$0" --inside "$@"
fi
shift
ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo src 127.0.0.1
exec "$@"
