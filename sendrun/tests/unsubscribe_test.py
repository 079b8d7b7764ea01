#!/usr/bin/python3
"""List-Unsubscribe as mail programs read it.

flockpost-cli send mails a small group through aiosmtpd (started on
127.0.0.1 by mail/tests/servers/run_server_tests.sh, which saves every
message it accepts); Python's email package (default policy) reads each
message back. Cases: the program's addresses, the group's own (which win), a
personal send with an https address (one-click Post header, merged values
percent-encoded, a recipient's non-ASCII name among them), a bulk send (mailto
only, no Post header, the body token allowed), an address that is not https
(left out), a non-ASCII host (its ASCII form), long addresses (folded between
the two, never past 998 characters; one too long left out), none at all. The
body's unsubscribe token becomes the address a reader follows.

    run_server_tests.sh python3 unsubscribe_test.py FLOCKPOST_CLI SENDRUN_MAKEGROUP
"""
import email
import email.policy
import glob
import hashlib
import os
import ssl
import subprocess
import sys
import tempfile

CLI, MAKEGROUP = sys.argv[1], sys.argv[2]
PORT = os.environ.get("FLOCK_AIOSMTPD_PORT")
INBOX = os.environ.get("FLOCK_AIOSMTPD_DIR")
if not PORT or not INBOX:
    print("FAIL: aiosmtpd did not start (python3-aiosmtpd is installed by tools/install-deps.sh)")
    sys.exit(1)
with open(os.environ["FLOCK_TLS_CERT"]) as f:
    FINGERPRINT = hashlib.sha256(ssl.PEM_cert_to_DER_cert(f.read())).hexdigest()

failures = 0


def check(what, expected, actual):
    global failures
    if expected == actual:
        print("ok: " + what)
    else:
        failures += 1
        print("FAIL: %s\n  expected %r\n  got      %r" % (what, expected, actual))


DETAILS = ("; \r\n; Group Details\r\n; Date created: 1/2/2026\r\n;\r\nDEFAULT: Y\r\nNAME: \r\n"
           "EMAIL: \r\nORGANISATION: \r\nREPLYTO: \r\nSIGNATURE: \r\nENDSIG\r\n")
LONG = "https://example.test/u?e=!*EMAIL*!&t=" + "x" * 880  # 939 characters once merged
TOO_LONG = "https://example.test/u?t=" + "y" * 1000
R2 = "r000002%40example.test"
RECIPIENTS = ["r000001@example.test", "r000002@example.test", "r000003@example.test",
              "zoe+co@example.test"]

# name, settings' (mailto, url), group's (mailto, url) or None, bulk,
# List-Unsubscribe of the 2nd recipient's message (None: absent),
# List-Unsubscribe-Post, the address on the body's unsubscribe line.
CASES = [
    ("program mailto with the address merged", ("leave@example.test?subject=!*EMAIL*!", ""),
     None, False, "<mailto:leave@example.test?subject=%s>" % R2, None,
     "mailto:leave@example.test?subject=%s" % R2),
    ("program mailto and https, personal",
     ("leave@example.test", "https://example.test/u?e=!*EMAIL*!&n=!*FIRST_NAME*!"), None, False,
     "<mailto:leave@example.test>, <https://example.test/u?e=%s&n=First2>" % R2,
     "List-Unsubscribe=One-Click", "https://example.test/u?e=%s&n=First2" % R2),
    ("the group's own addresses win",
     ("leave@example.test", ""), ("mailto:off@group.test", "https://group.test/off"), False,
     "<mailto:off@group.test>, <https://group.test/off>", "List-Unsubscribe=One-Click",
     "https://group.test/off"),
    ("bulk carries the mailto only",
     ("leave@example.test?subject=!*EMAIL*!", "https://example.test/u"), None, True,
     "<mailto:leave@example.test?subject=>", None, "mailto:leave@example.test?subject="),
    ("an address that is not https is left out",
     ("", "http://example.test/u"), None, False, None, None, ""),
    ("a non-ASCII host goes in its ASCII form, other characters percent-encoded",
     ("abmelden@b\u00fccher.test", "https://b\u00fccher.test/ab/\u00e9?e=!*EMAIL*!"), None, False,
     "<mailto:abmelden@b%C3%BCcher.test>, <https://xn--bcher-kva.test/ab/%C3%A9?e=" + R2 + ">",
     "List-Unsubscribe=One-Click", "https://xn--bcher-kva.test/ab/%C3%A9?e=" + R2),
    ("long addresses (the group's: the settings file keeps 127 characters) are folded",
     ("", ""), ("leave@example.test", LONG), False,
     "<mailto:leave@example.test>, <" + LONG.replace("!*EMAIL*!", R2) + ">",
     "List-Unsubscribe=One-Click", LONG.replace("!*EMAIL*!", R2)),
    ("an address too long for a mail line is left out",
     ("", ""), ("leave@example.test", TOO_LONG), False, "<mailto:leave@example.test>", None,
     "mailto:leave@example.test"),
    ("none set", ("", ""), None, False, None, None, ""),
]


def messages():
    """The messages aiosmtpd saved, keyed by envelope recipient."""
    out = {}
    for path in sorted(glob.glob(os.path.join(INBOX, "*.eml"))):
        with open(path, "rb") as f:
            raw = f.read()
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        for rcpt in msg["X-Envelope-To"].split(","):
            out[rcpt] = (msg, raw)
    return out


def unsubscribe_line(msg):
    """The address on the body's second line, "To unsubscribe: ADDRESS"."""
    part = msg.get_body(preferencelist=("plain",))
    lines = part.get_content().splitlines() if part else []
    return lines[1].rstrip()[len("To unsubscribe: "):] if len(lines) > 1 else None


with tempfile.TemporaryDirectory(prefix="unsubscribe-") as work:
    home = os.path.join(work, "home")
    os.mkdir(home)
    env = dict(os.environ, FLOCKPOST_HOME=home, XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    subprocess.run([MAKEGROUP, home, "Friends", "3"], check=True)
    # A 4th recipient with a "+" in the address and a name that is not ASCII.
    people = os.path.join(work, "people.csv")
    with open(people, "w", encoding="utf-8") as f:
        f.write("zoe+co@example.test,Zo\u00eb & Co\n")
    subprocess.run([CLI, "import", "--group", "Friends", "--delimiter", "comma", "--fields", "2",
                    "--map", "1=EmailAddress,2=FirstName", "--no-header", people],
                   env=env, check=True, capture_output=True)
    body = os.path.join(work, "body.txt")
    with open(body, "w") as f:
        f.write("Hello\nTo unsubscribe: !*UNSUBSCRIBE*!\nBye\n")
    for name, program, group, bulk, expected, post, line in CASES:
        for old in glob.glob(os.path.join(INBOX, "*")):
            os.remove(old)
        with open(os.path.join(home, "ew.dat"), "wb") as f:
            f.write(("[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\n"
                     "SMTP Port=%s\r\nTimeout=10\r\nGroupLet Size=50\r\nGroupLet Pause=0\r\n"
                     "[Client Setup]\r\nEmail Address=news@example.test\r\n"
                     "Unsubscribe Address=%s\r\nUnsubscribe URL=%s\r\n"
                     % ((PORT,) + program)).encode("utf-8"))
        details = os.path.join(home, "Friends.fkp")
        if group:
            with open(details, "wb") as f:
                f.write((DETAILS + "UNSUBSCRIBE: %s\r\nUNSUBSCRIBE URL: %s\r\n" % group).encode())
        elif os.path.exists(details):
            os.remove(details)
        args = [CLI, "send", "--group", "Friends", "--subject", "News", "--body", body,
                "--trust-certificate", FINGERPRINT] + (["--bulk"] if bulk else [])
        r = subprocess.run(args, env=env, capture_output=True, text=True)
        check(name + ": exit", 0, r.returncode)
        if r.returncode:
            print(r.stdout[-2000:], r.stderr[-2000:])
        got = messages()
        check(name + ": recipients", RECIPIENTS, sorted(got))
        if "r000002@example.test" not in got:
            continue
        msg, raw = got["r000002@example.test"]
        check(name + ": no defects", [], [type(d).__name__ for d in msg.defects])
        value = msg["List-Unsubscribe"]
        check(name + ": List-Unsubscribe", expected,
              None if value is None else " ".join(value.split()))
        check(name + ": List-Unsubscribe-Post", post, msg["List-Unsubscribe-Post"])
        head = raw.split(b"\r\n\r\n", 1)[0]
        check(name + ": every header line within 998 characters", [],
              [len(l) for l in head.split(b"\r\n") if len(l) > 998])
        check(name + ": header is ASCII", True, all(b < 0x80 for b in head))
        check(name + ": body's unsubscribe line", line, unsubscribe_line(msg))
        if expected and ">, <" in expected:
            check(name + ": folded after the comma", True,
                  b">,\r\n <" in head.split(b"List-Unsubscribe:", 1)[1])
        if "!*FIRST_NAME*!" in program[1]:
            zoe = got.get("zoe+co@example.test", (None, b""))[0]
            check(name + ": each recipient's own values, percent-encoded",
                  "https://example.test/u?e=zoe%2Bco%40example.test&n=Zo%C3%AB%20%26%20Co",
                  None if zoe is None else unsubscribe_line(zoe))

sys.exit(1 if failures else 0)
