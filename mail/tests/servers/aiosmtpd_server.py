#!/usr/bin/python3
"""SMTP server for the sending tests: STARTTLS required before AUTH
(PLAIN, LOGIN), messages saved one per file. Listens on 127.0.0.1 on a port
the system picks and writes that port into PORTFILE once it accepts
connections.

usage: aiosmtpd_server.py PORTFILE CERT KEY OUTDIR USER PASSWORD"""
import asyncio
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

from smtp_serve import save_message, serve

portfile, cert, key, outdir, user, password = sys.argv[1:7]


class Saver:
    def __init__(self):
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        save_message(os.path.join(outdir, "msg%03d.eml" % self.count), envelope, True)
        return "250 Message accepted for delivery"


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login == user.encode() \
            and auth_data.password == password.encode():
        return AuthResult(success=True)
    return AuthResult(success=False, handled=False)


async def main():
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

    await serve(portfile, session)


asyncio.run(main())
