// Reads one message file with the npm "mailparser" package and prints what a
// mail program would show, in the same JSON form as read_message.py.
// NODE_PATH must name the folder that holds mailparser.
const fs = require("fs");
const { simpleParser } = require("mailparser");

function mailboxes(field) {
  if (!field) return null;
  const list = Array.isArray(field) ? field : [field];
  const out = [];
  for (const group of list) {
    for (const a of group.value) out.push([a.name, a.address]);
  }
  return out;
}

simpleParser(fs.readFileSync(process.argv[2])).then((m) => {
  const attachments = m.attachments.map((a) => {
    const type = a.headers.get("content-type");
    const charset = (type && type.params && type.params.charset) || null;
    // The type the part is labelled with (mailparser's own guesses a type
    // from the file name when the label is application/octet-stream).
    const label = type ? type.value : a.contentType;
    const item = { filename: a.filename, type: label, charset };
    if (label.startsWith("text/")) {
      item.text = new TextDecoder(charset || "us-ascii").decode(a.content);
    } else {
      item.hex = a.content.toString("hex");
    }
    return item;
  });
  console.log(JSON.stringify({
    defects: [],
    from: mailboxes(m.from),
    to: mailboxes(m.to),
    "reply-to": mailboxes(m.replyTo),
    subject: m.subject,
    attachments,
  }));
}, (e) => {
  console.log(JSON.stringify({ defects: ["parse error: " + e.message] }));
});
