#!/usr/bin/python3
"""Parses one message with Python's email package (default policy) and prints
its structure as JSON: for every part its content type, charset, filename,
Content-ID and decoded content (text, or the SHA-256 of binary content)."""
import email
import email.policy
import hashlib
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

def walk(part, depth):
    out = {
        "type": part.get_content_type(),
        "depth": depth,
    }
    if part.is_multipart():
        out["parts"] = [walk(p, depth + 1) for p in part.iter_parts()]
        return out
    out["charset"] = part.get_content_charset()
    out["filename"] = part.get_filename()
    out["cid"] = part.get("Content-ID")
    out["cte"] = part.get("Content-Transfer-Encoding")
    if part.get_content_maintype() == "text" and not part.get_filename():
        out["text"] = part.get_content()
    else:
        out["sha256"] = hashlib.sha256(part.get_payload(decode=True)).hexdigest()
    return out

result = {
    "from": str(msg["From"]),
    "to": str(msg["To"]),
    "subject": str(msg["Subject"]),
    "defects": [type(d).__name__ for d in msg.defects],
    "body": walk(msg, 0),
}
print(json.dumps(result))
