#!/usr/bin/python3
"""A relay that takes LIMIT messages, then answers every new transaction
with 421 (too busy): the relay that gives up halfway in the pool test.
With REFUSE "data" it accepts every envelope instead and answers the end of
each further message's data with 451 (it takes nothing, the connection stays).
Each message it took is saved as one file with its envelope in front.
Listens on 127.0.0.1 on a port the system picks and writes that port into
PORTFILE once it accepts connections.

usage: busy_relay.py PORTFILE OUTDIR LIMIT [mail|data]"""
import asyncio
import os
import socket
import sys

from aiosmtpd.smtp import SMTP

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "mail", "tests",
                                "servers"))
from smtp_serve import save_message, serve  # noqa: E402

portfile, outdir, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
refuse = sys.argv[4] if len(sys.argv) > 4 else "mail"


class Busy:
    def __init__(self):
        self.count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.count >= limit and refuse == "mail":
            return "421 4.7.0 Too busy, try again later"
        envelope.mail_from = address
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.count >= limit:
            if refuse == "data":
                return "451 4.3.0 Queue full, try again later"
            return "421 4.7.0 Too busy, try again later"
        self.count += 1
        save_message(os.path.join(outdir, "msg%06d.eml" % self.count), envelope, False)
        return "250 Message accepted for delivery"


async def main():
    loop = asyncio.get_running_loop()
    handler = Busy()
    hostname = socket.getfqdn()
    await serve(portfile,
                lambda: SMTP(handler, hostname=hostname, enable_SMTPUTF8=True, loop=loop))


asyncio.run(main())
