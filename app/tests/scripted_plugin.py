#!/usr/bin/env python3
"""A plug-in for tests (flockglue.py beside it): writes the items listed in plugin-script.json of the program
folder ({"Name": [value, keep], ...}) and records its arguments in plugin-argv.json.
With "__kill__" among them it dies (SIGKILL) right after writing the others."""
import json
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flockglue  # noqa: E402

folder = sys.argv[1][2:]
with open(os.path.join(folder, "plugin-argv.json"), "w") as f:
    json.dump(sys.argv, f)
with open(os.path.join(folder, "plugin-script.json")) as f:
    items = json.load(f)
kill = items.pop("__kill__", None)
with flockglue.FlockShare() as share:
    share.ConnectClient("cfk3", "Scripted")
    published = {"SendMode": share.GetData("SendMode"), "HTMLFile": share.GetData("HTMLFile")}
    with open(os.path.join(folder, "plugin-saw.json"), "w") as f:
        json.dump(published, f)
    for name, (value, keep) in items.items():
        share.PutData(name, value, keep)
    if kill:
        os.kill(os.getpid(), signal.SIGKILL)
