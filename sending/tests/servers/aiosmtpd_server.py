#!/usr/bin/python3
"""SMTP server for the sending tests: STARTTLS required before AUTH
(PLAIN, LOGIN), messages saved one per file. Listens on 127.0.0.1 on a port
the system picks and writes that port into PORTFILE once it accepts
connections.

usage: aiosmtpd_server.py PORTFILE CERT KEY OUTDIR USER PASSWORD"""
import asyncio
import os
import signal
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

portfile, cert, key, outdir, user, password = sys.argv[1:7]


class Saver:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(outdir, "msg%03d.eml" % self.count)
        with open(path + ".tmp", "wb") as f:
            f.write(b"X-Envelope-From: " + envelope.mail_from.encode() + b"\r\n")
            f.write(b"X-Envelope-To: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
            f.write(envelope.original_content)
        os.rename(path + ".tmp", path)
        return "250 Message accepted for delivery"


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login == user.encode() \
            and auth_data.password == password.encode():
        return AuthResult(success=True)
    return AuthResult(success=False, handled=False)


async def serve():
    loop = asyncio.get_running_loop()
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    handler = Saver()
    # The name in the greeting, looked up once rather than for every connection.
    hostname = socket.getfqdn()

    def session():
        return SMTP(handler, hostname=hostname, tls_context=context, require_starttls=False,
                    auth_require_tls=True, authenticator=authenticator,
                    enable_SMTPUTF8=True, loop=loop)

    server = await loop.create_server(session, host="127.0.0.1", port=0, backlog=128)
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
