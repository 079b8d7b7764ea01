#!/usr/bin/env bash
# flockpost-cli check-server against aiosmtpd (STARTTLS + AUTH, self-signed
# certificate) and smtp-sink, started by mail/tests/servers/run_server_tests.sh:
# the settings of the data folder are tried, options replace them, the password
# comes only from standard input, and nothing is ever delivered.
#   check_server_test.sh FLOCKPOST_CLI
set -uo pipefail
cli="$1"
# shellcheck source=../../mail/tests/servers/checks.sh
. "$(dirname "$0")/../../mail/tests/servers/checks.sh"
need_servers FLOCK_AIOSMTPD_PORT FLOCK_SINK_PLAIN_PORT
make_work check-server
has() { grep -c -x -e "$1" "$work/out" 2>/dev/null; }
delivered() { find "$FLOCK_AIOSMTPD_DIR" -name '*.eml' | wc -l; }
before="$(delivered)"

export FLOCKPOST_HOME="$work/home"
mkdir -p "$FLOCKPOST_HOME"
printf '[Startup]\r\nWelcome=-1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Port=%s\r\nSMTP Username=%s\r\nSMTP Authentication=True\r\nTimeout=10\r\n' \
  "$FLOCK_AIOSMTPD_PORT" "$FLOCK_TEST_USER" >"$FLOCKPOST_HOME/ew.dat"
fp="$(openssl x509 -in "$FLOCK_TLS_CERT" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f')"

# The settings' server with its self-signed certificate: refused, fingerprint shown.
echo "$FLOCK_TEST_PASSWORD" | "$cli" check-server --password-stdin >"$work/out" 2>&1
check "untrusted certificate: exit 1" 1 $?
check "greeting reported" 1 "$(grep -c '^Greeting: 220 ' "$work/out")"
check "fingerprint reported" 1 "$(has "Certificate SHA-256: $fp")"
check "not verified, with the reason" 1 "$(grep -c '^Certificate verified: no (.*self-signed' "$work/out")"
check "result line" 1 "$(has 'Result: the settings do not work yet. No message was sent.')"

# Trusted for this server in the data folder: the log-in runs.
printf '%s 127.0.0.1\n' "$fp" >"$FLOCKPOST_HOME/certificates.dat"
echo "$FLOCK_TEST_PASSWORD" | "$cli" check-server --password-stdin >"$work/out" 2>&1
check "trusted certificate, right password: exit 0" 0 $?
check "log-in worked" 1 "$(has 'SMTP log-in: worked')"
check "AUTH mechanisms listed" 1 "$(grep -c '^AUTH mechanisms: .*PLAIN' "$work/out")"
check "password not printed" 0 "$(grep -c -F "$FLOCK_TEST_PASSWORD" "$work/out")"

echo "wrong-password" | "$cli" check-server --password-stdin >"$work/out" 2>&1
check "wrong password: exit 1" 1 $?
check "server's reply shown" 1 "$(grep -c '^SMTP log-in: failed: 535 ' "$work/out")"

# Options replace the settings for this check only.
"$cli" check-server --server 127.0.0.1 --port "$FLOCK_SINK_PLAIN_PORT" --no-auth >"$work/out" 2>&1
check "other server without log-in: exit 0" 0 $?
check "no encryption reported" 1 "$(has 'SMTP encryption: none')"
check "settings file unchanged" 1 "$(grep -c "^SMTP Port=$FLOCK_AIOSMTPD_PORT" "$FLOCKPOST_HOME/ew.dat")"

"$cli" check-server --password "$FLOCK_TEST_PASSWORD" >"$work/out" 2>&1
check "password on the command line refused: exit 2" 2 $?
check "refusal explained" 1 "$(grep -c 'use --password-stdin' "$work/out")"
"$cli" check-server --port >"$work/out" 2>&1
check "missing value: exit 2" 2 $?

check "nothing delivered" "$before" "$(delivered)"
exit $fail
