"""What the aiosmtpd test servers share: serving SMTP sessions on 127.0.0.1
on a port the system picks, handing that port over through a file once
connections are accepted, until SIGTERM or SIGINT."""
import asyncio
import os
import signal


async def serve(portfile, session):
    """Serves connections with session(), an aiosmtpd SMTP instance made for
    each; writes the port into portfile (whole, by a rename) when listening."""
    loop = asyncio.get_running_loop()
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


def save_message(path, envelope, with_sender):
    """Saves the message with its envelope in front as path (whole, by a rename)."""
    with open(path + ".tmp", "wb") as f:
        if with_sender:
            f.write(b"X-Envelope-From: " + envelope.mail_from.encode() + b"\r\n")
        f.write(b"X-Envelope-To: " + ",".join(envelope.rcpt_tos).encode() + b"\r\n")
        f.write(envelope.original_content)
    os.rename(path + ".tmp", path)
