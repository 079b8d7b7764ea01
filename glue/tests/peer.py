"""A glue program driven line by line from stdin (the same commands as the C++ peer)."""
import json
import os
import select
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import flockglue  # noqa: E402

objects = {}


def out(kind, obj):
    sys.stdout.write("%s %s\n" % (kind, json.dumps(obj, separators=(",", ":"))))
    sys.stdout.flush()


def to_json(v):
    if isinstance(v, flockglue.ObjectRef):
        return {"obj": v.token}
    return v


def from_json(v):
    if isinstance(v, dict):
        return flockglue.ObjectRef(v["obj"])
    return v


class Obj:
    def __init__(self, name):
        self.name, self.cancel, self.onmsg = name, False, "none"
        self.share = flockglue.FlockShare()
        self.share.events.Error = lambda n, d: self.cancel
        self.share.events.ReceiveMessage = self.received

    def received(self, h, m, d):
        out("!", {"o": self.name, "h": h, "m": m, "d": to_json(d)})
        if m <= flockglue.flSHFMUser:
            return
        if self.onmsg == "echo":
            self.share.FireDataMessage(h, m + 1, d)
        elif self.onmsg.startswith("sleep:"):
            time.sleep(int(self.onmsg[6:]) / 1000)
        elif self.onmsg == "stop":
            self.share.StopServer()


def run(name, member, args):
    s = objects[name].share
    if member == "Verbose":
        return {"r": s.Verbose}
    if member == "SetVerbose":
        s.Verbose = args[0]
        return {}
    if member == "GetClientInfo":
        h, n = [-1], ["untouched"]
        return {"r": s.GetClientInfo(h, n), "h": h, "n": n}
    if member == "SetReadOnlyByIndex":
        v = s.SetReadOnlyByIndex(*args)
        return {"r": int(v), "type": "Integer" if isinstance(v, flockglue.Integer) else "Long"}
    result = getattr(s, member)(*[from_json(a) for a in args])
    if member in ("StopServer", "DisconnectClient", "Clear", "FireDataMessage",
                  "FireObjectMessage", "SetDefaultServer"):
        return {}
    return {"r": to_json(result)}


def handle(line):
    parts = line.split(" ", 2)
    if parts[0] == "sync":
        return out("=", {})
    name, member = parts[0], parts[1]
    rest = parts[2] if len(parts) > 2 else ""
    try:
        if member == "new":
            objects[name] = Obj(name)
            r = {}
        elif member == "release":
            objects.pop(name).share.release()
            r = {}
        elif member == "cancel":
            objects[name].cancel = rest.strip() == "1"
            r = {}
        elif member == "onmsg":
            objects[name].onmsg = rest.strip()
            r = {}
        else:
            r = run(name, member, json.loads(rest) if rest else [])
    except flockglue.GlueError as e:
        r = {"e": e.number, "d": e.description, "s": e.source}
    out("=", r)


def main():
    pending = b""
    while True:
        conn = flockglue._Connection.current
        if conn and len(conn.buf) >= 4:
            flockglue.pump(0.001)
        watch = [sys.stdin.fileno()] + ([conn.sock] if conn else [])
        ready, _, _ = select.select(watch, [], [])
        if conn and conn.sock in ready:
            try:
                flockglue.pump(0.001)
            except flockglue.GlueError:
                pass
        if sys.stdin.fileno() in ready:
            chunk = os.read(sys.stdin.fileno(), 4096)
            if not chunk:
                for o in list(objects.values()):
                    o.share.release()
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                handle(line.decode("utf-8"))


main()
