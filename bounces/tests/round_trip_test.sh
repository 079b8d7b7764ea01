#!/usr/bin/env bash
# The bounce round trip against real servers: a private Postfix on 127.0.0.1
# takes a flockpost-cli send run to the group Friends (three existing users,
# two unknown ones), delivers to Maildirs and sends its own bounces back to the
# sender's mailbox, which a private Dovecot serves over POP3. flockpost-cli
# bounces must add exactly the two unknown users to the exclusion list (for
# Friends, found through the journal), leave other mail alone, delete only
# what it processed and only when asked, and the next send run must skip them.
# Servers that can't be started fail the test.
#   round_trip_test.sh FLOCKPOST_CLI SENDRUN_MAKEGROUP
set -uo pipefail
cli="$1"
makegroup="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/bounce-round-trip.XXXXXX)"
chmod 755 "$work"
servers="$work/servers"
mkdir -p "$servers"
# shellcheck source=mail_servers.sh
. "$here/mail_servers.sh"
cleanup() {
  stop_mail_servers
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=../../mail/tests/servers/checks.sh
. "$here/../../mail/tests/servers/checks.sh"

start_mail_servers sender r000001 r000002 r000003 || exit 1
echo "Postfix on 127.0.0.1:$FLOCK_RT_SMTP_PORT, Dovecot POP3 on 127.0.0.1:$FLOCK_RT_POP3_PORT"

export FLOCKPOST_HOME="$work/home"
export XDG_CONFIG_HOME="$work/config"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$FLOCKPOST_HOME"
"$makegroup" "$FLOCKPOST_HOME" Friends 5 example.test >/dev/null
printf 'Dear !*FIRST_NAME*!,\n\nNews of the week.\n' >"$work/body.txt"
# Plain log-in is allowed: Dovecot here speaks POP3 without TLS, on loopback.
printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Port=%s\r\nTimeout=10\r\nGroupLet Size=25\r\nGroupLet Pause=0\r\nAllow Plain Authentication=-1\r\nBounce POP3 Server=127.0.0.1\r\nBounce POP3 Port=%s\r\nBounce POP3 Username=sender@example.test\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\nReal Name=Sender\r\nUnsubscribe Address=mailto:leave@example.test\r\n' \
  "$FLOCK_RT_SMTP_PORT" "$FLOCK_RT_POP3_PORT" >"$FLOCKPOST_HOME/ew.dat"

maildir() { echo "$servers/mail/example.test/$1"; }
count_mail() { find "$(maildir "$1")/new" "$(maildir "$1")/cur" -type f 2>/dev/null | wc -l; }
wait_mail() {  # USER COUNT: waits up to 30 s for that many messages
  for _ in $(seq 1 300); do
    [ "$(count_mail "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
pop_count() {
  /usr/bin/python3 - "$FLOCK_RT_POP3_PORT" <<'PY'
import poplib, sys
p = poplib.POP3("127.0.0.1", int(sys.argv[1]), timeout=10)
p.user("sender@example.test"); p.pass_("pw-sender")
print(p.stat()[0]); p.quit()
PY
}
exclusions() {  # the exclusion list as "address,group" lines, sorted
  "$cli" export --exclusion-list "$work/exclusions.csv" >/dev/null 2>&1
  tr -d '\r' <"$work/exclusions.csv" | sort
}
send() { "$cli" send --group Friends --subject 'News' --body "$work/body.txt" >"$work/send.out" 2>&1; }

# 1. The run: five recipients accepted by Postfix, two of them unknown.
send
check "first run completed" 0 $?
check "first run: five sent" 5 "$(grep -c ',sent,' "$FLOCKPOST_HOME/Logs/delivery.csv")"
wait_mail sender 2
check "Postfix's two bounces reached the sender's mailbox" 2 "$(count_mail sender)"
for u in r000001 r000002 r000003; do wait_mail "$u" 1; done
check "the existing users got the message" "1 1 1" \
  "$(count_mail r000001) $(count_mail r000002) $(count_mail r000003)"

# Ordinary mail in the same mailbox: read, never excluded, never deleted.
/usr/bin/python3 - "$FLOCK_RT_SMTP_PORT" <<'PY'
import smtplib, sys
s = smtplib.SMTP("127.0.0.1", int(sys.argv[1]), timeout=10)
s.sendmail("r000001@example.test", ["sender@example.test"],
           "From: r000001@example.test\r\nTo: sender@example.test\r\nSubject: Re: News\r\n"
           "Auto-Submitted: auto-replied\r\n\r\nI am away this week.\r\n")
s.quit()
PY
wait_mail sender 3

# 2. The bounce check: the password only from standard input.
"$cli" bounces --password pw-sender >"$work/b0.out" 2>&1
check "password on the command line refused" 2 $?
echo pw-sender | "$cli" bounces --password-stdin >"$work/b1.out" 2>"$work/b1.err"
check "bounce check completed" 0 $?
check "exactly the unknown users excluded, for Friends" \
  "$(printf 'r000004@example.test,Friends\nr000005@example.test,Friends')" "$(exclusions)"
check "summary" 1 "$(grep -c '^3 messages: 2 bounces, 0 unsubscribe requests, 1 other, 0 malformed, 0 too large; 2 addresses added to the exclusion list. Report in ' "$work/b1.err")"
check "nothing deleted without --delete-processed" 3 "$(pop_count)"
/usr/bin/python3 - "$FLOCKPOST_HOME/Logs/bounces.csv" >"$work/report.txt" <<'PY'
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.DictReader(f))
for r in sorted(rows, key=lambda r: r["Address"]):
    print(r["Address"], r["Kind"], r["Status"], r["Group"], r["Action"],
          "unknown user" in r["Reason"], r["Original Message-ID"].startswith("<"))
PY
check "report read back by Python's csv" \
  "$(printf '%s\n%s' 'r000004@example.test hard bounce 5.1.1 Friends excluded True True' \
                     'r000005@example.test hard bounce 5.1.1 Friends excluded True True')" \
  "$(cat "$work/report.txt")"

# 3. Again with --delete-processed: nothing new, the two bounces deleted, the
# other message kept.
echo pw-sender | "$cli" bounces --password-stdin --delete-processed >"$work/b2.out" 2>"$work/b2.err"
check "second check completed" 0 $?
check "already excluded, not added twice" 2 "$(grep -c 'already excluded' "$work/b2.out")"
check "exclusion list unchanged" \
  "$(printf 'r000004@example.test,Friends\nr000005@example.test,Friends')" "$(exclusions)"
check "only the processed messages deleted" 1 "$(pop_count)"

# 4. The next run skips the excluded users; no new bounce comes back.
send
check "second run completed" 0 $?
check "second run: three sent" 3 "$(grep -c ',sent,' "$FLOCKPOST_HOME/Logs/delivery.csv")"
check "second run: the unknown users excluded" \
  "$(printf 'r000004@example.test\nr000005@example.test')" \
  "$(grep ',excluded,' "$FLOCKPOST_HOME/Logs/delivery.csv" | cut -d, -f4 | sort)"
for u in r000001 r000002 r000003; do wait_mail "$u" 2; done
check "the existing users got the second message" "2 2 2" \
  "$(count_mail r000001) $(count_mail r000002) $(count_mail r000003)"
wait_queue_empty || fail=1
check "no new bounce" 1 "$(pop_count)"

# 5. A wrong password: a clear error, nothing changed.
echo wrong | "$cli" bounces --password-stdin >"$work/b3.out" 2>"$work/b3.err"
check "wrong password: exit 1" 1 $?
check "wrong password: the server's refusal shown" 1 "$(grep -c -- '-ERR' "$work/b3.err")"

if [ "$fail" != 0 ]; then
  echo "--- maillog"; tail -30 "$servers/maillog"
  echo "--- outputs"; cat "$work"/b*.out "$work"/b*.err "$work/send.out"
fi
exit "$fail"
