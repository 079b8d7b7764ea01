#!/usr/bin/env bash
# flockpost-cli send: arguments and exit statuses, --dry-run output (one .eml
# per message, envelope in X-Envelope-To), and Ctrl-C as an orderly stop.
#   cli_test.sh FLOCKPOST_CLI SENDRUN_MAKEGROUP
set -uo pipefail
cli="$1"
makegroup="$2"
# shellcheck source=../../mail/tests/servers/checks.sh
. "$(dirname "$0")/../../mail/tests/servers/checks.sh"
make_work sendrun-cli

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
# Group names that are paths, or the exclusion list, are refused and mail nobody.
mkdir -p "$work/outside"
"$makegroup" "$work/outside" victim 3
cp "$FLOCKPOST_HOME/Friends.gdb" "$FLOCKPOST_HOME/Exclusion List.gdb"
for g in ../outside/victim "$work/outside/victim" 'Exclusion List' 'exclusion LIST' 'a/../Friends'; do
  "$cli" send --group "$g" --subject s --body "$work/bulk.txt" --dry-run "$work/path" >/dev/null 2>&1
  check "group name [$g] refused" 2 $?
done
check "nothing mailed to refused groups" 0 "$(ls "$work/path" 2>/dev/null | wc -l)"
rm "$FLOCKPOST_HOME/Exclusion List.gdb"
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

# Files holding addresses are private, and a link planted in their place is
# not followed.
check "Logs folder mode" 700 "$(stat -c %a "$FLOCKPOST_HOME/Logs")"
check "sent.log mode" 600 "$(stat -c %a "$FLOCKPOST_HOME/Logs/sent.log")"
check ".eml mode" 600 "$(stat -c %a "$work/personal/000003.eml")"
printf 'keep\n' >"$work/target"
ln -sf "$work/target" "$work/personal/000001.eml"
"$cli" send --group Friends --subject s --body "$work/bulk.txt" --dry-run "$work/personal" >/dev/null 2>&1
ln -sf "$work/target" "$FLOCKPOST_HOME/Logs/error.log"
"$cli" send --group Friends --subject s --body "$work/bulk.txt" --dry-run "$work/linked" >/dev/null 2>&1
rm "$FLOCKPOST_HOME/Logs/error.log"
ln -sf "$work/target" "$FLOCKPOST_HOME/Logs/sent.log"
"$cli" send --group Friends --subject s --body "$work/bulk.txt" --dry-run "$work/linked2" >/dev/null 2>&1
check "link targets untouched" keep "$(cat "$work/target")"
rm -f "$FLOCKPOST_HOME/Logs/sent.log"
FLOCKPOST_HOME="$work/fresh" "$cli" send --group Friends --subject s --body "$work/bulk.txt" >/dev/null 2>&1
check "new data folder mode" 700 "$(stat -c %a "$work/fresh")"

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

# Files whose names are not valid UTF-8: refused with the reason, never "does
# not exist" for a file that is there.
printf 'x\n' >"$work/caf$(printf '\351').txt"
for opt in --attach --html --body; do
  args=(--subject s --body "$work/bulk.txt")
  [ "$opt" = --body ] && args=(--subject s)
  "$cli" send --group Friends "${args[@]}" "$opt" "$work/caf$(printf '\351').txt" \
    --dry-run "$work/x" >/dev/null 2>"$work/err"
  check "$opt with a non-UTF-8 name refused" 2 $?
  check "$opt says why" 1 "$(grep -c 'is not valid UTF-8' "$work/err")"
  check "$opt not 'does not exist'" 0 "$(grep -c 'does not exist' "$work/err")"
done
"$cli" import --group Friends "$work/caf$(printf '\351').txt" >/dev/null 2>"$work/err"
check "import of a non-UTF-8 name refused" 2 $?
check "import says why" 1 "$(grep -c 'is not valid UTF-8' "$work/err")"

# A chain of kills and resumes, each resume blocking with the sent.log of the
# run before it: everyone is mailed, and only a message whose sent.log line a
# kill cut off goes out twice (at most one per kill).
"$makegroup" "$FLOCKPOST_HOME" Chain 3000
printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nGroupLet Size=1000\r\nGroupLet Pause=0\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\n' \
  >"$FLOCKPOST_HOME/ew.dat"
block=()
for run in 1 2 3 4; do
  "$cli" send --group Chain --subject s --body "$work/bulk.txt" "${block[@]}" \
    --dry-run "$work/chain$run" >/dev/null 2>&1 &
  pid=$!
  if [ "$run" -lt 4 ]; then
    # Killed once it has mailed some recipients of its own.
    for _ in $(seq 2000); do
      [ "$(ls "$work/chain$run" 2>/dev/null | wc -l)" -ge 40 ] && break; sleep 0.01
    done
    kill -KILL "$pid"
  fi
  wait "$pid"; status=$?
  if [ "$run" -lt 4 ]; then check "chain run $run killed" 137 "$status"; else check "chain run 4 completes" 0 "$status"; fi
  block=(--block "$FLOCKPOST_HOME/Logs/sent.log")
done
cat "$work"/chain*/*.eml | tr -d '\r' | sed -n 's/^X-Envelope-To: //p' | sort | uniq -c >"$work/chain-counts"
check "chain: everyone mailed" 3000 "$(wc -l <"$work/chain-counts")"
check "chain: nobody mailed three times" 0 "$(awk '$1 > 2' "$work/chain-counts" | wc -l)"
check "chain: at most one twice per kill" 1 "$(awk '$1 == 2' "$work/chain-counts" | wc -l | awk '{print ($1 <= 3)}')"
check "chain: last sent.log lists everyone" 3000 "$(sort -u "$FLOCKPOST_HOME/Logs/sent.log" | wc -l)"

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
