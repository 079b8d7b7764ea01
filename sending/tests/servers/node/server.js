// SMTP server for the sending tests: TLS from the first byte (port 465
// style), CRAM-MD5 as the only authentication, messages saved one per file.
// usage: node server.js PORT CERT KEY OUTDIR USER PASSWORD
'use strict';
const fs = require('fs');
const path = require('path');
const { SMTPServer } = require('smtp-server');

const [port, cert, key, outdir, user, password] = process.argv.slice(2);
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
server.listen(Number(port), '127.0.0.1', () => console.log('ready'));
process.on('SIGTERM', () => server.close(() => process.exit(0)));
