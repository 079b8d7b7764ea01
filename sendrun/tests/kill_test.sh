#!/usr/bin/env bash
# A run over 2,000 recipients is killed with SIGKILL at a random point, then
# resumed with its own sent.log as the block file. Every recipient must have
# received exactly one message, except at most one per connection (the
# message in flight on it when the run died) which may have gone twice.
#   kill_test.sh FLOCKPOST_CLI SENDRUN_MAKEGROUP [CONNECTIONS] [ROUNDS]
# CONNECTIONS (default 1) connections at once; ROUNDS (default 1) kills, each
# at a new random point.
set -euo pipefail
cli="$1"
makegroup="$2"
connections="${3:-1}"
rounds="${4:-1}"
count=2000

work="$(mktemp -d /tmp/sendrun-kill.XXXXXX)"
chmod 755 "$work"
sink_pid=""
cleanup() {
  [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null && wait "$sink_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/dump" "$work/home"
chmod 777 "$work/dump"
sink="$(command -v smtp-sink || echo /usr/sbin/smtp-sink)"
sink_user=()
[ "$(id -u)" = 0 ] && sink_user=(-u nobody)
# One file per mail transaction, holding its envelope (X-Rcpt-Args lines). The
# sink binds a port of the system's choosing; ready.py reads it off its socket.
"$sink" "${sink_user[@]}" -d "$work/dump/%H%M%S." 127.0.0.1:0 64 >"$work/sink.log" 2>&1 &
sink_pid=$!
port="$(/usr/bin/python3 "$(dirname "$0")/../../mail/tests/servers/ready.py" socket "$sink_pid")" || {
  echo "FAIL: smtp-sink did not start"; cat "$work/sink.log"; exit 1; }

"$makegroup" "$work/home" Friends "$count"
printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Port=%s\r\nGroupLet Size=100\r\nGroupLet Pause=0\r\nTimeout=20\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\nReal Name=Sender\r\n' \
  "$port" >"$work/home/ew.dat"
printf 'Dear !*FIRST_NAME*!,\nthe news.\n' >"$work/body.txt"

export FLOCKPOST_HOME="$work/home"
for round in $(seq "$rounds"); do
rm -rf "$work/dump"/* "$work/home/Logs"
target=$((200 + RANDOM % 1000))
"$cli" send --group Friends --subject 'News for !*FIRST_NAME*!' --body "$work/body.txt" \
  --connections "$connections" >"$work/run1.out" 2>&1 &
run_pid=$!
sent="$work/home/Logs/sent.log"
while kill -0 "$run_pid" 2>/dev/null; do
  lines=$( [ -f "$sent" ] && wc -l <"$sent" || echo 0)
  if [ "$lines" -ge "$target" ]; then
    kill -KILL "$run_pid"
    break
  fi
  sleep 0.01
done
wait "$run_pid" 2>/dev/null || true
first=$(wc -l <"$sent")
echo "round $round: killed after $first of $count recipients (target $target), $connections connection(s)"
if [ "$first" -ge "$count" ]; then echo "FAIL: the run ended before it could be killed"; exit 1; fi

"$cli" send --group Friends --subject 'News for !*FIRST_NAME*!' --body "$work/body.txt" \
  --block "$sent" --connections "$connections" >"$work/run2.out" 2>&1 ||
  { echo "FAIL: resumed run exit $?"; tail -20 "$work/run2.out"; exit 1; }
tail -1 "$work/run2.out"

# How often each recipient arrived, once the sink has written every
# transaction the runs completed (the resumed run sent all that were left).
count_recipients() {
  { grep -h '^X-Rcpt-Args:' "$work"/dump/* || true; } | sed 's/^X-Rcpt-Args: <\(.*\)>.*/\1/' |
    sort | uniq -c >"$work/counts"
}
for _ in $(seq 300); do
  count_recipients
  [ "$(wc -l <"$work/counts")" -ge "$count" ] && break
  sleep 0.1
done
distinct=$(wc -l <"$work/counts")
twice=$(awk '$1 == 2' "$work/counts" | wc -l)
more=$(awk '$1 > 2' "$work/counts" | wc -l)
echo "distinct recipients $distinct, twice $twice, more than twice $more"
[ "$distinct" -eq "$count" ] || { echo "FAIL: $distinct of $count recipients got the message"; exit 1; }
[ "$twice" -le "$connections" ] && [ "$more" -eq 0 ] ||
  { echo "FAIL: duplicates"; awk '$1 > 1' "$work/counts"; exit 1; }
done
echo "PASS"
