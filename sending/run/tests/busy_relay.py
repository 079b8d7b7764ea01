#!/usr/bin/python3
"""A relay that takes LIMIT messages, then answers every new transaction
with 421 (too busy): the relay that gives up halfway in the pool test.
Each message it took is saved as one file with its envelope in front.

usage: busy_relay.py PORT OUTDIR LIMIT"""
import os
import signal
import sys

from aiosmtpd.controller import Controller

port, outdir, limit = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])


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


controller = Controller(Busy(), hostname="127.0.0.1", port=port, ready_timeout=10)
controller.start()
print("ready", flush=True)
signal.sigwait({signal.SIGTERM, signal.SIGINT})
controller.stop()
