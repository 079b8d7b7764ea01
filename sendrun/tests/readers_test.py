#!/usr/bin/python3
"""Names, subjects and attachments as recipients' mail programs see them.

A group is imported with flockpost-cli import from a list whose names try to
add addresses or smuggle encoded words and line breaks; flockpost-cli send
--dry-run writes one message per recipient; every message is read back by
Python's email package (default policy) and by the npm mailparser package.
Both must report no defect, exactly one mailbox in To (the recipient's), and
the exact names, subject and attachment texts.

    readers_test.py FLOCKPOST_CLI
"""
import json
import os
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
READERS = os.path.join(HERE, "..", "..", "mail", "tests")
NODE_MODULES = os.path.join(
    os.environ.get("FLOCKPOST_NODE_CACHE")
    or os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                    "flockpost", "node"),
    "node_modules")

# E-mail, first name, last name as the list holds them (CSV quoting), and the
# display name every reader must show.
RECIPIENTS = [
    ("ann@example.test", '"Bob <evil@attacker.test>"', "Smith", "Bob <evil@attacker.test> Smith"),
    ("bob@example.test", '"Ann"", evil@attacker.test, ""B"', "Jones",
     'Ann", evil@attacker.test, "B Jones'),
    ("cat@example.test", '"Cat ""The Cat"""', "O'Neil", 'Cat "The Cat" O\'Neil'),
    ("dan@example.test", "=?utf-8?B?RXZpbA==?=", "X", "=?utf-8?B?RXZpbA==?= X"),
    ("eve@example.test", "Zoë", '"Ünal, Jr"', "Zoë Ünal, Jr"),
    ("fay@example.test", "Fay\\Back", "(Ops)", "Fay\\Back (Ops)"),
    ("gil@example.test", '"Gil\r\nBcc: x@attacker.test"', "Lee", "Gil  Bcc: x@attacker.test Lee"),
    ("hal@example.test", "", "", ""),
]

# File name, bytes, and what a reader shows: content type, charset, content.
ATTACHMENTS = [
    ("plain.txt", b"plain text\r\n", "text/plain", "us-ascii", {"text": "plain text\r\n"}),
    ("utf8.txt", "Grüße aus Köln\r\n".encode(), "text/plain", "utf-8",
     {"text": "Grüße aus Köln\r\n"}),
    ("latin1.txt", b"Gr\xfc\xdfe\r\n", "application/octet-stream", None,
     {"hex": b"Gr\xfc\xdfe\r\n".hex()}),
    ("Notiz, März.txt", "März\r\n".encode(), "text/plain", "utf-8", {"text": "März\r\n"}),
]

failures = 0


def check(what, expected, actual):
    global failures
    if expected == actual:
        print("ok: " + what)
    else:
        failures += 1
        print("FAIL: %s\n  expected %r\n  got      %r" % (what, expected, actual))


def run(args, env):
    r = subprocess.run([CLI] + args, env=env, capture_output=True, text=True)
    if r.returncode != 0:
        print("FAIL: flockpost-cli %s: %d\n%s%s" % (args[0], r.returncode, r.stdout, r.stderr))
        sys.exit(1)


with tempfile.TemporaryDirectory(prefix="readers-") as work:
    home = os.path.join(work, "home")
    os.mkdir(home)
    env = dict(os.environ, FLOCKPOST_HOME=home, NODE_PATH=NODE_MODULES)
    with open(os.path.join(home, "ew.dat"), "wb") as f:
        f.write(b"[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nGroupLet Size=50\r\n"
                b"GroupLet Pause=0\r\n[Client Setup]\r\nEmail Address=news@example.test\r\n"
                b'Real Name=Acme "Best", Inc\r\nReply To Address=replies@example.test\r\n')
    names = os.path.join(work, "names.csv")
    with open(names, "wb") as f:
        f.write(b"Email,First Name,Last Name\r\n")
        for address, first, last, _ in RECIPIENTS:
            f.write(("%s,%s,%s\r\n" % (address, first, last)).encode())
    run(["import", "--group", "Names", "--create", names], env)

    body = os.path.join(work, "body.txt")
    with open(body, "w") as f:
        f.write("Hello !*FIRST_NAME*!\n")
    attach = []
    for name, data, *_ in ATTACHMENTS:
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        attach += ["--attach", path]
    out = os.path.join(work, "out")
    run(["send", "--group", "Names", "--subject", "Hi !*FIRST_NAME*! !*LAST_NAME*!!", "--body",
         body, "--dry-run", out] + attach, env)

    files = sorted(os.listdir(out))
    check("one message per recipient", len(RECIPIENTS), len(files))
    expected_attachments = [
        dict({"filename": n, "type": t, "charset": c}, **content)
        for n, _, t, c, content in ATTACHMENTS
    ]
    for file, (address, _, _, name) in zip(files, RECIPIENTS):
        # The subject merges the same two fields the name is made of.
        subject = "Hi %s!" % (name or " ")
        for reader in ([sys.executable, os.path.join(READERS, "read_message.py")],
                       ["node", os.path.join(READERS, "read_message.js")]):
            tag = "%s %s" % (os.path.basename(reader[-1]), address)
            shown = json.loads(subprocess.run(reader + [os.path.join(out, file)], env=env,
                                              capture_output=True, text=True,
                                              check=True).stdout)
            check(tag + " defects", [], shown["defects"])
            check(tag + " To", [[name, address]], shown["to"])
            check(tag + " From", [['Acme "Best", Inc', "news@example.test"]], shown["from"])
            check(tag + " Reply-To", [["", "replies@example.test"]], shown["reply-to"])
            check(tag + " Subject", subject, shown["subject"])
            check(tag + " attachments", expected_attachments, shown["attachments"])

sys.exit(1 if failures else 0)
