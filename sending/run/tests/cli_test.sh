#!/usr/bin/env bash
# flockpost-cli send: arguments and exit statuses, --dry-run output (one .eml
# per message, envelope in X-Envelope-To), and Ctrl-C as an orderly stop.
#   cli_test.sh FLOCKPOST_CLI SENDRUN_MAKEGROUP
set -uo pipefail
cli="$1"
makegroup="$2"
work="$(mktemp -d /tmp/sendrun-cli.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then echo "FAIL: $1: expected [$2], got [$3]"; fail=1; else echo "ok: $1"; fi
}

export FLOCKPOST_HOME="$work/home"
mkdir -p "$FLOCKPOST_HOME"
"$makegroup" "$FLOCKPOST_HOME" Friends 12
printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nGroupLet Size=5\r\nGroupLet Pause=0\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\nReal Name=Sender\r\n' \
  >"$FLOCKPOST_HOME/ew.dat"
printf 'Dear !*FIRST_NAME*!\n' >"$work/personal.txt"
printf 'Dear all\n' >"$work/bulk.txt"

"$cli" send >/dev/null 2>&1; check "no --group" 2 $?
"$cli" send --group Friends --subject s >/dev/null 2>&1; check "no --body" 2 $?
"$cli" send --group Friends --message "$work/none.fkx" --dry-run "$work/x" >/dev/null 2>&1
check "--message with a missing document" 2 $?
"$cli" send --group Friends --subject s --body "$work/personal.txt" --partial 5-2 >/dev/null 2>&1
check "--partial backwards" 2 $?
"$cli" send --group Friends --subject s --body "$work/personal.txt" --added-after 2026-13-01 >/dev/null 2>&1
check "bad date" 2 $?
"$cli" send --group Nobody --subject s --body "$work/personal.txt" --dry-run "$work/x" >/dev/null 2>&1
check "missing group" 2 $?
"$cli" send --group Friends --subject s --body "$work/personal.txt" --bulk --dry-run "$work/x" >/dev/null 2>&1
check "merge tokens in bulk" 2 $?
"$cli" send --group Friends --subject s --body "$work/personal.txt" >/dev/null 2>&1
check "no server without --dry-run" 2 $?
"$cli" send --help | grep -q -- '--dry-run DIR'; check "--help" 0 $?
"$cli" --help >"$work/help" 2>&1; check "top-level --help exit" 0 $?
check "--help lists send" 1 "$(grep -c '^  send  ' "$work/help")"
check "--help lists import" 1 "$(grep -c '^  import  ' "$work/help")"
"$cli" frob >/dev/null 2>"$work/bad"; check "unknown command exit" 2 $?
check "unknown command named" 1 "$(grep -c 'unknown command "frob"' "$work/bad")"
check "unknown command usage lists both" 2 "$(grep -c -E '^  (send|import)  ' "$work/bad")"

# Personal dry run: one file per recipient.
"$cli" send --group Friends --subject 'Hi !*FIRST_NAME*!' --body "$work/personal.txt" \
  --dry-run "$work/personal" >"$work/out1" 2>&1
check "personal dry run exit" 0 $?
check "personal dry run files" 12 "$(ls "$work/personal" | wc -l)"
check "personal envelope" "X-Envelope-To: r000003@example.test" "$(head -1 "$work/personal/000003.eml" | tr -d '\r')"
grep -q '^Subject: Hi First3' "$work/personal/000003.eml"; check "personal subject merged" 0 $?
check "session lines on stdout" 1 "$(grep -c '^Send Completed$' "$work/out1")"
check "sent.log" 12 "$(wc -l <"$FLOCKPOST_HOME/Logs/sent.log")"

# A message document: subject, body and an attachment whose name holds a comma.
printf 'attached\n' >"$work/a, b.txt"
printf '; \r\n; Corvane Flockpost Message\r\n; Date created: 1/2/2026 10:00:00\r\n;\r\nATTACHMENTS: %s\r\nGROUP: Friends\r\nDATE: 1/2/2026 10:00:00\r\nSUBJECT: Doc for !*FIRST_NAME*!\r\nPRIORITY: 0\r\nHTML: \r\nMESSAGE: Hello !*FIRST_NAME*!ALTMESSAGE: Hello !*FIRST_NAME*!\r\n\r\n' \
  "$work/a, b.txt" >"$work/m.fkx"
"$cli" send --group Friends --message "$work/m.fkx" --dry-run "$work/doc" >/dev/null 2>&1
check "--message dry run exit" 0 $?
check "--message dry run files" 12 "$(ls "$work/doc" | wc -l)"
grep -q '^Subject: Doc for First3' "$work/doc/000003.eml"; check "--message subject merged" 0 $?
grep -q 'a, b.txt' "$work/doc/000003.eml"; check "--message attachment with a comma" 0 $?
"$cli" send --group Friends --message "$work/m.fkx" --bulk --dry-run "$work/x" >/dev/null 2>&1
check "--message with tokens in bulk" 2 $?

# Bulk dry run: GroupLets of 5 -> 5, 5, 2 envelope recipients; filters and partial.
"$cli" send --group Friends --subject 'News' --body "$work/bulk.txt" --bulk \
  --dry-run "$work/bulk" >/dev/null 2>&1
check "bulk dry run exit" 0 $?
check "bulk dry run files" 3 "$(ls "$work/bulk" | wc -l)"
check "bulk envelope" 5 "$(sed -n '1,/^[A-WYZ]/p' "$work/bulk/000001.eml" | grep -o 'r0000[0-9][0-9]@' | wc -l)"
check "last batch" 2 "$(sed -n '1,/^[A-WYZ]/p' "$work/bulk/000003.eml" | grep -o 'r0000[0-9][0-9]@' | wc -l)"
printf "Send where 'City'  Equals 'Leeds'\r\n" >"$work/leeds.gsf"
"$cli" send --group Friends --subject 'News' --body "$work/bulk.txt" --bulk --filters "$work/leeds.gsf" \
  --partial 1-10 --dry-run "$work/leeds" >/dev/null 2>&1
check "filters and partial exit" 0 $?
check "filtered (even numbers live in York)" 5 "$(wc -l <"$FLOCKPOST_HOME/Logs/filters.log")"
check "sent to odd numbers 1-9" 5 "$(wc -l <"$FLOCKPOST_HOME/Logs/sent.log")"

# The delivery journal of the last run, and a resend to the failures of a journal.
check "journal: caption and one line per recipient of 1-10" 11 "$(wc -l <"$FLOCKPOST_HOME/Logs/delivery.csv")"
check "journal: filtered lines" 5 "$(grep -c ',filtered,' "$FLOCKPOST_HOME/Logs/delivery.csv")"
{
  printf 'Time,Group,Record,Address,Message-ID,Outcome,Reply Code,Reply Text\r\n'
  printf '2026-12-13T06:00:00+00:00,Friends,3,r000003@example.test,<a@x>,temporary failure,451,"Greylisted, later"\r\n'
  printf '2026-12-13T06:00:01+00:00,Friends,5,r000005@example.test,<b@x>,connection lost,,Connection closed\r\n'
  printf '2026-12-13T06:00:02+00:00,Friends,7,r000007@example.test,<c@x>,sent,250,Ok\r\n'
  printf '2026-12-13T06:00:03+00:00,Friends,8,r000008@example.test,,refused,550,User unknown\r\n'
} >"$work/journal.csv"
"$cli" send --retry-failed "$work/journal.csv" --subject 'Again' --body "$work/personal.txt" \
  --dry-run "$work/retry" >/dev/null 2>&1
check "--retry-failed exit" 0 $?
check "--retry-failed mails exactly the failures" "X-Envelope-To: r000003@example.test X-Envelope-To: r000005@example.test" \
  "$(head -qn1 "$work/retry"/*.eml | tr -d '\r' | tr '\n' ' ' | sed 's/ $//')"
"$cli" send --group Others --retry-failed "$work/journal.csv" --subject s --body "$work/personal.txt" \
  --dry-run "$work/x" >/dev/null 2>"$work/err"
check "--retry-failed for another group" 2 $?
check "--retry-failed names the journal's group" 1 "$(grep -c 'of the group "Friends"' "$work/err")"
printf 'Email\r\n' >"$work/notjournal.csv"
"$cli" send --retry-failed "$work/notjournal.csv" --subject s --body "$work/personal.txt" \
  --dry-run "$work/x" >/dev/null 2>&1
check "--retry-failed with something else" 2 $?

# Ctrl-C during a pause: stopped by the user, statistics written.
printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nGroupLet Size=5\r\nGroupLet Pause=3\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\n' \
  >"$FLOCKPOST_HOME/ew.dat"
"$cli" send --group Friends --subject s --body "$work/bulk.txt" --dry-run "$work/stop" >"$work/out2" 2>&1 &
pid=$!
for _ in $(seq 200); do grep -q '^Pausing for 1 Minute' "$work/out2" && break; sleep 0.05; done
kill -INT "$pid"
wait "$pid"
check "Ctrl-C exit" 130 $?
check "stopped line" 1 "$(grep -c '^Send Stopped by User$' "$work/out2")"
grep -q '^Action=Stopped By User' "$FLOCKPOST_HOME/ew.dat"; check "Action written" 0 $?
check "sent before the stop" 5 "$(wc -l <"$FLOCKPOST_HOME/Logs/sent.log")"
exit $fail
