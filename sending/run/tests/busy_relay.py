#!/usr/bin/python3
"""A relay that takes LIMIT messages, then answers every new transaction
with 421 (too busy): the relay that gives up halfway in the pool test.
Each message it took is saved as one file with its envelope in front.
Listens on 127.0.0.1 on a port the system picks and writes that port into
PORTFILE once it accepts connections.

usage: busy_relay.py PORTFILE OUTDIR LIMIT"""
import asyncio
import os
import signal
import socket
import sys

from aiosmtpd.smtp import SMTP

portfile, outdir, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])


class Busy:
    def __init__(self):
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.count >= limit:
            return "421 4.7.0 Too busy, try again later"
        envelope.mail_from = address
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.count >= limit:
            return "421 4.7.0 Too busy, try again later"
        self.count += 1
        path = os.path.join(outdir, "msg%06d.eml" % self.count)
        with open(path + ".tmp", "wb") as f:
            f.write(b"X-Envelope-To: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
            f.write(envelope.original_content)
        os.rename(path + ".tmp", path)
        return "250 Message accepted for delivery"


async def serve():
    loop = asyncio.get_running_loop()
    handler = Busy()
    hostname = socket.getfqdn()
    server = await loop.create_server(
        lambda: SMTP(handler, hostname=hostname, enable_SMTPUTF8=True, loop=loop),
        host="127.0.0.1", port=0, backlog=128)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    with open(portfile + ".tmp", "w") as f:
        f.write("%d\n" % server.sockets[0].getsockname()[1])
    os.rename(portfile + ".tmp", portfile)
    await stop.wait()
    server.close()
    await server.wait_closed()


asyncio.run(serve())
