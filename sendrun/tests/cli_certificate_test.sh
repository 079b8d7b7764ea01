#!/usr/bin/env bash
# flockpost-cli send against aiosmtpd with its throwaway self-signed
# certificate (run through mail/tests/servers/run_server_tests.sh): the
# first run stops and names the fingerprint and --trust-certificate; a wrong
# fingerprint changes nothing; --trust-certificate saves it for this server and
# the run gets through; the run after that needs no option.
#   cli_certificate_test.sh FLOCKPOST_CLI SENDRUN_MAKEGROUP
set -uo pipefail
cli="$1"
makegroup="$2"
# shellcheck source=../../mail/tests/servers/checks.sh
. "$(dirname "$0")/../../mail/tests/servers/checks.sh"
need_servers FLOCK_AIOSMTPD_PORT
make_work sendrun-cert
delivered() { find "$FLOCK_AIOSMTPD_DIR" -name '*.eml' | wc -l; }
rm -f "$FLOCK_AIOSMTPD_DIR"/*

export FLOCKPOST_HOME="$work/home"
mkdir -p "$FLOCKPOST_HOME"
"$makegroup" "$FLOCKPOST_HOME" Friends 4
printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Port=%s\r\nTimeout=10\r\nGroupLet Size=25\r\nGroupLet Pause=0\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\nReal Name=Sender\r\n' \
  "$FLOCK_AIOSMTPD_PORT" >"$FLOCKPOST_HOME/ew.dat"
printf 'Dear !*FIRST_NAME*!\n' >"$work/body.txt"
fp="$(openssl x509 -in "$FLOCK_TLS_CERT" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f')"
send() { "$cli" send --group Friends --subject 'Hi !*FIRST_NAME*!' --body "$work/body.txt" "$@"; }

send >"$work/out1" 2>"$work/err1"
check "untrusted certificate: stopped by error" 1 $?
check "session names the certificate" 1 "$(grep -c "^E> The certificate of 127.0.0.1 could not be verified.*$fp" "$work/out1")"
check "one line with the fingerprint and the option" 1 \
  "$(grep -c -- "if you trust it, send again with --trust-certificate $fp\$" "$work/err1")"
check "nothing trusted by itself" no "$([ -e "$FLOCKPOST_HOME/certificates.dat" ] && echo yes || echo no)"
check "nothing delivered" 0 "$(delivered)"

send --trust-certificate nothex >/dev/null 2>"$work/err2"
check "malformed fingerprint refused" 2 $?
other="$(printf '%064d' 0)"
send --trust-certificate "$other" >/dev/null 2>&1
check "another certificate's fingerprint: still stopped" 1 $?
check "nothing delivered yet" 0 "$(delivered)"

# The fingerprint as openssl prints it (upper case, colon pairs) is taken too.
colons="$(openssl x509 -in "$FLOCK_TLS_CERT" -noout -fingerprint -sha256 | sed 's/.*=//')"
send --trust-certificate "$colons" >"$work/out3" 2>"$work/err3"
check "--trust-certificate: completed" 0 $?
grep -q "certificate $fp trusted for 127.0.0.1" "$work/err3"; check "acceptance reported" 0 $?
grep -qx "$fp 127.0.0.1" "$FLOCKPOST_HOME/certificates.dat"; check "saved for this server" 0 $?
check "delivered" 4 "$(delivered)"
check "certificates.dat is private" 600 "$(stat -c %a "$FLOCKPOST_HOME/certificates.dat")"

# A link put in place of certificates.dat is not written through.
printf 'keep\n' >"$work/target"
mv "$FLOCKPOST_HOME/certificates.dat" "$work/certificates.saved"
ln -s "$work/target" "$FLOCKPOST_HOME/certificates.dat"
send --trust-certificate "$other" >/dev/null 2>&1
check "linked certificates.dat refused" 2 $?
check "link target untouched" keep "$(cat "$work/target")"
rm "$FLOCKPOST_HOME/certificates.dat"
mv "$work/certificates.saved" "$FLOCKPOST_HOME/certificates.dat"

send >/dev/null 2>&1
check "next run without the option: completed" 0 $?
check "delivered again" 8 "$(delivered)"
exit $fail
