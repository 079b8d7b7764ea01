// SMTP server for the sending tests: TLS from the first byte (port 465
// style), CRAM-MD5 as the only authentication, messages saved one per file.
// Listens on 127.0.0.1 on a port the system picks and writes that port into
// PORTFILE once it accepts connections. smtp-server comes from the cache
// folder tools/install-deps.sh fills (NODE_PATH).
// usage: node smtp_server.js PORTFILE CERT KEY OUTDIR USER PASSWORD
'use strict';
const fs = require('fs');
const path = require('path');
const { SMTPServer } = require('smtp-server');

const [portfile, cert, key, outdir, user, password] = process.argv.slice(2);
let count = 0;

const server = new SMTPServer({
  secure: true,
  key: fs.readFileSync(key),
  cert: fs.readFileSync(cert),
  authMethods: ['CRAM-MD5'],
  logger: false,
  onAuth(auth, session, callback) {
    if (auth.method === 'CRAM-MD5' && auth.username === user && auth.validatePassword(password)) {
      return callback(null, { user: auth.username });
    }
    return callback(new Error('Invalid username or password'));
  },
  onData(stream, session, callback) {
    count += 1;
    const file = path.join(outdir, `msg${String(count).padStart(3, '0')}.eml`);
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => {
      fs.writeFileSync(file + '.tmp', Buffer.concat(chunks));
      fs.renameSync(file + '.tmp', file);
      callback(null, 'Message queued');
    });
  },
});
server.on('error', (e) => console.error(e.message));
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(`${portfile}.tmp`, `${server.server.address().port}\n`);
  fs.renameSync(`${portfile}.tmp`, portfile);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
