#!/usr/bin/python3
"""Waits until a test server started in the background is ready and prints
the port it listens on. The server chose the port itself (it bound port 0),
so no other process can take the port between choosing and listening.

  ready.py file PORTFILE PID   the server writes its port into PORTFILE
  ready.py socket PID          the port of the socket PID listens on at 127.0.0.1
  ready.py greeting PORT TEXT  the server on PORT greets with a line starting TEXT

Exits 1 when the server ends first or is not ready within 60 seconds."""
import os
import socket
import sys
import time

DEADLINE = time.monotonic() + 60


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def from_file(path, pid):
    while time.monotonic() < DEADLINE:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text.isdigit():
                return int(text)
        except OSError:
            pass
        if not alive(pid):
            return None
        time.sleep(0.05)
    return None


def listening_inodes():
    """Inode -> port of every TCP socket listening on 127.0.0.1."""
    found = {}
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            address, port = fields[1].split(":")
            if fields[3] == "0A" and address == "0100007F":
                found[fields[9]] = int(port, 16)
    return found


def from_socket(pid):
    while time.monotonic() < DEADLINE:
        if not alive(pid):
            return None
        inodes = listening_inodes()
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:[") and target[8:-1] in inodes:
                    return inodes[target[8:-1]]
        except OSError:
            pass
        time.sleep(0.05)
    return None


def greets(port, text):
    while time.monotonic() < DEADLINE:
        try:
            with socket.create_connection(("127.0.0.1", port), 5) as s:
                s.settimeout(max(1, DEADLINE - time.monotonic()))
                line = s.makefile("rb").readline()
            if line.startswith(text.encode()):
                return port
            print(f"unexpected greeting on {port}: {line!r}", file=sys.stderr)
            return None
        except OSError:
            time.sleep(0.1)
    return None


def main(args):
    if args[0] == "file":
        port = from_file(args[1], int(args[2]))
    elif args[0] == "socket":
        port = from_socket(int(args[1]))
    else:
        port = greets(int(args[1]), args[2])
    if port is None:
        return 1
    print(port)
    return 0


sys.exit(main(sys.argv[1:]))
