#!/usr/bin/python3
"""Reads one message file with Python's email package (default policy) and
prints what a mail program would show, as JSON: the defects found (message,
headers and parts), the mailboxes of From, To and Reply-To as [name, address],
the subject, and every attachment's file name, content type, charset and
content (text decoded by its charset; other content as hex)."""
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

defects = [type(d).__name__ for d in msg.defects]
for name in ("From", "To", "Reply-To", "Subject"):
    header = msg[name]
    if header is not None:
        defects += [name + ":" + type(d).__name__ for d in header.defects]


def mailboxes(name):
    header = msg[name]
    if header is None:
        return None
    return [[a.display_name, a.addr_spec] for a in header.addresses]


attachments = []
for part in msg.walk():
    defects += [type(d).__name__ for d in part.defects if part is not msg]
    if part.get_content_disposition() != "attachment":
        continue
    item = {
        "filename": part.get_filename(),
        "type": part.get_content_type(),
        "charset": part.get_param("charset"),
    }
    if part.get_content_maintype() == "text":
        item["text"] = part.get_content()
    else:
        item["hex"] = part.get_payload(decode=True).hex()
    attachments.append(item)

print(json.dumps({
    "defects": defects,
    "from": mailboxes("From"),
    "to": mailboxes("To"),
    "reply-to": mailboxes("Reply-To"),
    "subject": str(msg["Subject"]),
    "attachments": attachments,
}, ensure_ascii=False))
