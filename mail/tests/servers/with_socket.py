#!/usr/bin/python3
"""Starts a server that takes its listening socket from its parent the way
systemd hands sockets over (LISTEN_FDS, descriptor 3), for servers that
cannot bind port 0 themselves (Dovecot reads its port from its
configuration). Binds 127.0.0.1 port 0, writes the port into PORTFILE and
into CONFIG in place of "@PORT@", and runs COMMAND in this process, as USER
when one is given. The socket stays bound throughout, so the port cannot be
taken by anyone else.

usage: with_socket.py PORTFILE CONFIG USER|- COMMAND..."""
import os
import pwd
import socket
import sys

portfile, config, user = sys.argv[1:4]
command = sys.argv[4:]

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
port = listener.getsockname()[1]

with open(config) as f:
    text = f.read()
with open(config, "w") as f:
    f.write(text.replace("@PORT@", str(port)))

if listener.fileno() != 3:
    os.dup2(listener.fileno(), 3)
    listener.close()
os.set_inheritable(3, True)

with open(portfile + ".tmp", "w") as f:
    f.write(f"{port}\n")
os.rename(portfile + ".tmp", portfile)

if user != "-":
    account = pwd.getpwnam(user)
    os.setgroups([])
    os.setgid(account.pw_gid)
    os.setuid(account.pw_uid)

os.environ["LISTEN_FDS"] = "1"
os.environ["LISTEN_PID"] = str(os.getpid())
os.execvp(command[0], command)
