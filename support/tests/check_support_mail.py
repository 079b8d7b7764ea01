#!/usr/bin/python3
"""Reads one received support request with Python's email package and checks
what reached the maker.

usage: check_support_mail.py MESSAGE.eml SUPPORT_ADDRESS SENDER [--secret TEXT]...
       [--attachment NAME]... [--copy]

Exits 0 when: the envelope and To are right; the body is one base64 text
part holding the question; exactly the named attachments are there; and no
attachment holds any secret or any unmasked e-mail address (an address
counts as masked when its name is one character followed by "***")."""
import argparse
import email
import email.policy
import re
import sys

ap = argparse.ArgumentParser()
ap.add_argument("message")
ap.add_argument("support")
ap.add_argument("sender")
ap.add_argument("--secret", action="append", default=[])
ap.add_argument("--attachment", action="append", default=[])
ap.add_argument("--copy", action="store_true")
args = ap.parse_args()

with open(args.message, "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

problems = []
def check(ok, what):
    if not ok:
        problems.append(what)

rcpts = [r for r in msg.get("X-Envelope-To", "").split(",") if r]
want = [args.support] + ([args.sender] if args.copy else [])
check(rcpts == want, "envelope recipients %r, expected %r" % (rcpts, want))
check(msg.get("X-Envelope-From") == args.sender, "envelope sender %r" % msg.get("X-Envelope-From"))
check(str(msg["To"]) == args.support, "To %r" % str(msg["To"]))
check(str(msg["From"]) == args.sender, "From %r" % str(msg["From"]))
check(str(msg["Subject"]) == "Corvane Flockpost Priority Technical Support", "Subject")

parts = list(msg.walk())
body = [p for p in parts if not p.is_multipart() and not p.get_filename()]
check(len(body) == 1, "%d body parts" % len(body))
if body:
    check(body[0].get("Content-Transfer-Encoding") == "base64", "body not base64")
    check("********QUESTION********" in body[0].get_content(), "no question in the body")

attachments = {p.get_filename(): p.get_payload(decode=True).decode("utf-8")
               for p in parts if p.get_filename()}
check(sorted(attachments) == sorted(args.attachment),
      "attachments %r, expected %r" % (sorted(attachments), sorted(args.attachment)))

address = re.compile(r"([\w.!#$%&'*+/=?^`{|}~-]+)@[\w-]+(?:\.[\w-]+)+")
for name, text in attachments.items():
    for secret in args.secret:
        check(secret not in text, "%s holds the secret %r" % (name, secret))
    for m in address.finditer(text):
        local = m.group(1).split("=")[-1]
        check(len(local) == 4 and local.endswith("***"), "%s holds the address %r" % (name, m.group(0)))
    check(not re.search(r"(?im)^\s*[^=\n]*(user|pass)[^=\n]*=", text),
          "%s holds a user-name or password key" % name)

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("clean: %s" % ", ".join(sorted(attachments)))
