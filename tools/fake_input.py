#!/usr/bin/env python3
"""Plugs a stand-in input device into a box root, from a shell.

The device is the node <root>/dev/input/eventN (a SOCK_SEQPACKET socket that
programs open through the platform's device seam), its declaration
<root>/.box/input/eventN and its block in <root>/proc/bus/input/devices.
Nothing touches the host's own input devices.

  fake_input.py [--root ROOT] plug N {keyboard,mouse,touch} [--name NAME]
                [--handlers TEXT] [--led WORD]
      plugs eventN and reads commands, one a line, from standard input:
        key CODE VALUE     a key event and a synchronisation
        tap CODE           press and release, each with a synchronisation
        move DX DY         relative movement and a synchronisation
        ev TYPE CODE VALUE one raw event
        led WORD           the LED word the device reports (bit 0 Num Lock, bit 1 Caps Lock)
        quit
      At the end of input, on quit, SIGINT or SIGTERM the device is unplugged.
  fake_input.py [--root ROOT] unplug N
      removes what a driver that was killed left behind.
"""

import argparse
import os
import select
import signal
import socket
import struct
import sys
import time

EV_SYN, EV_KEY, EV_REL, EV_ABS, EV_MSC, EV_LED, EV_REP = 0, 1, 2, 3, 4, 17, 20
EVENT = struct.Struct("llHHi")  # the host's native struct input_event

KINDS = {
    "keyboard": dict(handlers="sysrq kbd event{n} leds ", ev=[EV_SYN, EV_KEY, EV_MSC, EV_LED, EV_REP],
                     key="1-194", rel="", abs="", leds="0 1 2"),
    "mouse": dict(handlers="mouse{n} event{n} ", ev=[EV_SYN, EV_KEY, EV_REL], key="272 273 274",
                  rel="0 1 8", abs="", leds=""),
    "touch": dict(handlers="mouse{n} event{n} js0 ", ev=[EV_SYN, EV_KEY, EV_ABS], key="330", rel="",
                  abs="0 1", leds=""),
}


def host(root, box_path):
    return os.path.join(root, box_path.lstrip("/"))


def write_atomically(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def blocks_without(text, n):
    kept = []
    for block in text.split("\n\n"):
        if not block.strip():
            continue
        handlers = [l for l in block.splitlines() if l.startswith("H: Handlers=")]
        if handlers and "event%d" % n in handlers[0][len("H: Handlers="):].split():
            continue
        kept.append(block + "\n\n")
    return "".join(kept)


def declare(root, n, name, kind, led):
    k = KINDS[kind]
    text = "name=%s\nev=%s\nkey=%s\nrel=%s\nabs=%s\nleds=%s\nled=%d\n" % (
        name, " ".join(map(str, k["ev"])), k["key"], k["rel"], k["abs"], k["leds"], led)
    write_atomically(host(root, "/.box/input/event%d" % n), text)


def unplug(root, n):
    devices = host(root, "/proc/bus/input/devices")
    write_atomically(devices, blocks_without(read(devices), n))
    for path in (host(root, "/dev/input/event%d" % n), host(root, "/.box/input/event%d" % n)):
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def plug(args):
    root, n = args.root, args.event
    kind = KINDS[args.kind]
    name = args.name or {"keyboard": "USB Keyboard", "mouse": "USB Optical Mouse", "touch": "USB Touch Screen"}[args.kind]
    handlers = args.handlers or kind["handlers"].format(n=n)
    node = host(root, "/dev/input/event%d" % n)
    os.makedirs(os.path.dirname(node), exist_ok=True)
    if os.path.exists(node):
        os.unlink(node)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    listener.bind(node)
    listener.listen(16)
    led = args.led
    declare(root, n, name, args.kind, led)
    devices = host(root, "/proc/bus/input/devices")
    block = ('I: Bus=0003 Vendor=0001 Product=0001 Version=0100\nN: Name="%s"\nP: Phys=usb-fake/input0\n'
             "S: Sysfs=/devices/fake\nU: Uniq=\nH: Handlers=%s\nB: PROP=0\n\n" % (name, handlers))
    write_atomically(devices, read(devices) + block)

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    openers = []

    def send(type_, code, value):
        now = time.time()
        record = EVENT.pack(int(now), int((now % 1) * 1e6), type_, code, value)
        for c in list(openers):
            try:
                c.send(record)
            except OSError:
                openers.remove(c)

    try:
        while not stop:
            try:
                ready, _, _ = select.select([sys.stdin, listener] + openers, [], [])
            except InterruptedError:
                continue
            if listener in ready:
                conn, _ = listener.accept()
                conn.settimeout(1.0)  # a reader that stops must not hold the driver for ever
                openers.append(conn)
            for c in [r for r in ready if r in openers]:
                if not c.recv(EVENT.size):
                    openers.remove(c)
                    c.close()
            if sys.stdin in ready:
                line = sys.stdin.readline()
                if not line:
                    break
                words = line.split()
                if not words:
                    continue
                cmd, nums = words[0], [int(w, 0) for w in words[1:]]
                if cmd == "quit":
                    break
                if cmd == "key":
                    send(EV_KEY, nums[0], nums[1])
                    send(EV_SYN, 0, 0)
                elif cmd == "tap":
                    for value in (1, 0):
                        send(EV_KEY, nums[0], value)
                        send(EV_SYN, 0, 0)
                elif cmd == "move":
                    send(EV_REL, 0, nums[0])
                    send(EV_REL, 1, nums[1])
                    send(EV_SYN, 0, 0)
                elif cmd == "ev":
                    send(nums[0], nums[1], nums[2])
                elif cmd == "syn":
                    send(EV_SYN, 0, 0)
                elif cmd == "led":
                    led = nums[0]
                    declare(root, n, name, args.kind, led)
                else:
                    print("unknown command: %s" % cmd, file=sys.stderr)
                print("ok", flush=True)
    finally:
        for c in openers:
            c.close()
        listener.close()
        unplug(root, n)


def main():
    parser = argparse.ArgumentParser(description="Stand-in input devices under a box root.")
    parser.add_argument("--root", default=os.environ.get("BOX_ROOT", ""), help="the box root (default $BOX_ROOT)")
    sub = parser.add_subparsers(dest="what", required=True)
    p = sub.add_parser("plug")
    p.add_argument("event", type=int)
    p.add_argument("kind", choices=sorted(KINDS))
    p.add_argument("--name")
    p.add_argument("--handlers")
    p.add_argument("--led", type=lambda s: int(s, 0), default=0)
    u = sub.add_parser("unplug")
    u.add_argument("event", type=int)
    args = parser.parse_args()
    if not args.root or args.root == "/":
        parser.error("a box root other than / is needed")
    if args.what == "plug":
        plug(args)
    else:
        unplug(args.root, args.event)


if __name__ == "__main__":
    main()
