#!/usr/bin/env bash
# flockpost-cli send takes its connection security from "ew.dat" like the
# window does: "SMTP Implicit TLS" opens the connection with a TLS handshake
# (npm smtp-server on a port other than 465), and "Allow Plain Authentication"
# decides whether a log-in may cross an unencrypted connection (smtp-sink,
# which offers AUTH without STARTTLS). Run through
# mail/tests/servers/run_server_tests.sh.
#   cli_security_test.sh FLOCKPOST_CLI SENDRUN_MAKEGROUP
set -uo pipefail
cli="$1"
makegroup="$2"
# shellcheck source=../../mail/tests/servers/checks.sh
. "$(dirname "$0")/../../mail/tests/servers/checks.sh"
need_servers FLOCK_NODE_PORT FLOCK_SINK_PLAIN_PORT
make_work sendrun-security
export FLOCKPOST_HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$FLOCKPOST_HOME"
"$makegroup" "$FLOCKPOST_HOME" Friends 2
printf 'Dear !*FIRST_NAME*!\n' >"$work/body.txt"
settings() {  # PORT IMPLICIT_TLS ALLOW_PLAIN AUTHENTICATION
  printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Port=%s\r\nTimeout=5\r\nGroupLet Size=25\r\nGroupLet Pause=0\r\nSMTP Implicit TLS=%s\r\nAllow Plain Authentication=%s\r\nSMTP Authentication=%s\r\nSMTP Username=mailer\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\nReal Name=Sender\r\n' \
    "$1" "$2" "$3" "$4" >"$FLOCKPOST_HOME/ew.dat"
}
send() { "$cli" send --group Friends --subject 'Hi' --body "$work/body.txt" "$@"; }
fp="$(openssl x509 -in "$FLOCK_TLS_CERT" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | tr 'A-F' 'a-f')"

# Implicit TLS on: the first thing on the wire is a handshake, so the run meets
# the server's self-signed certificate.
settings "$FLOCK_NODE_PORT" -1 0 0
send >"$work/tls-on.out" 2>"$work/tls-on.err"
check "implicit TLS: stopped by error" 1 $?
check "implicit TLS: the handshake met the certificate" 1 \
  "$(grep -c "^E> The certificate of 127.0.0.1 could not be verified.*$fp" "$work/tls-on.out")"

# Implicit TLS off: the client waits for a greeting the TLS server never sends
# in clear, and no certificate is ever seen.
settings "$FLOCK_NODE_PORT" 0 0 0
send >"$work/tls-off.out" 2>"$work/tls-off.err"
check "no implicit TLS: stopped by error" 1 $?
check "no implicit TLS: no handshake" 0 "$(grep -c "certificate" "$work/tls-off.out")"

# A log-in over a connection without TLS: refused by the client unless allowed.
# smtp-sink offers AUTH but cannot take a log-in (it answers 250 instead of
# 235), so an allowed log-in is seen as tried and refused with that reply.
settings "$FLOCK_SINK_PLAIN_PORT" 0 0 -1
send >"$work/plain-no.out" 2>"$work/plain-no.err"
check "plain authentication not allowed: stopped by error" 1 $?
check "plain authentication not allowed: the setting is named" 1 \
  "$(grep -c "^E> .*authentication without encryption is not allowed in the settings" "$work/plain-no.out")"
check "plain authentication not allowed: no log-in tried" 0 \
  "$(grep -c "^E> Authentication failed" "$work/plain-no.out")"
settings "$FLOCK_SINK_PLAIN_PORT" 0 -1 -1
send >"$work/plain-yes.out" 2>"$work/plain-yes.err"
check "plain authentication allowed: the setting does not stop it" 0 \
  "$(grep -c "not allowed in the settings" "$work/plain-yes.out")"
check "plain authentication allowed: the log-in is tried, the server's reply quoted" 1 \
  "$(grep -c "^E> Authentication failed: .*(250 2.0.0 Ok)" "$work/plain-yes.out")"

# Without authentication the plain server takes the run either way.
settings "$FLOCK_SINK_PLAIN_PORT" 0 0 0
send >"$work/noauth.out" 2>&1
check "no log-in: completed" 0 $?

if [ "$fail" -ne 0 ]; then
  for f in "$work"/*.out "$work"/*.err; do echo "== $f"; cat "$f"; done
fi
echo "$( [ $fail -eq 0 ] && echo 'all checks passed' || echo 'some checks failed')"
exit $fail
