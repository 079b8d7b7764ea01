#!/usr/bin/env bash
# A run over 2,000 recipients is killed with SIGKILL at seeded random points,
# ROUNDS times: the first run, then each resume (`send --resume`, one action,
# no block file named) is killed again; a last resume with
# --resend-uncertain completes the mailing. Then:
#   - every recipient got the message;
#   - a recipient got it twice only if a resumed run listed it as
#     "uncertain" in its journal (its data went out, its reply never came);
#   - the journals list at most one uncertain recipient per connection and
#     kill, and the last run lists every one listed before (none was mailed
#     again in between);
#   - a second run started while one sends is refused and changes no log.
#   kill_test.sh FLOCKPOST_CLI SENDRUN_MAKEGROUP [CONNECTIONS] [ROUNDS] [SEED]
set -euo pipefail
cli="$1"
makegroup="$2"
connections="${3:-1}"
rounds="${4:-1}"
RANDOM="${5:-$$}"
count=2000

work="$(mktemp -d /tmp/sendrun-kill.XXXXXX)"
chmod 755 "$work"
sink_pid=""
cleanup() {
  [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null && wait "$sink_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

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
send=("$cli" send --group Friends --subject 'News for !*FIRST_NAME*!' --body "$work/body.txt"
  --connections "$connections")
sent="$work/home/Logs/sent.log"
resume=()
for round in $(seq "$rounds"); do
  before=$( [ -f "$sent" ] && wc -l <"$sent" || echo 0)
  target=$((before + 100 + RANDOM % 400))
  "${send[@]}" "${resume[@]}" >"$work/run$round.out" 2>&1 &
  run_pid=$!
  checked=""
  while kill -0 "$run_pid" 2>/dev/null; do
    lines=$( [ -f "$sent" ] && wc -l <"$sent" || echo 0)
    if [ -z "$checked" ] && [ "$lines" -gt "$before" ]; then
      # While it sends, a second run is refused and leaves its logs alone.
      session_before=$(wc -c <"$work/home/Logs/session.log")
      if "${send[@]}" --dry-run "$work/second" >"$work/second.out" 2>&1; then
        fail "a second run sent beside the first"
      fi
      grep -q "Another send run is sending from this data folder" "$work/second.out" ||
        fail "the second run did not say why: $(cat "$work/second.out")"
      [ ! -e "$work/second" ] || fail "the second run wrote messages"
      [ "$(wc -c <"$work/home/Logs/session.log")" -ge "$session_before" ] ||
        fail "the second run emptied the first one's session.log"
      checked=1
    fi
    if [ "$lines" -ge "$target" ]; then
      kill -KILL "$run_pid"
      break
    fi
    sleep 0.01
  done
  wait "$run_pid" 2>/dev/null || true
  now=$(wc -l <"$sent")
  echo "round $round: killed at $now of $count recipients in sent.log (target $target), $connections connection(s)"
  [ "$now" -lt "$count" ] || fail "the run ended before it could be killed"
  resume=(--resume)
done

"${send[@]}" --resume --resend-uncertain >"$work/last.out" 2>&1 ||
  { echo "FAIL: resumed run exit $?"; tail -20 "$work/last.out"; exit 1; }
tail -1 "$work/last.out"

# How often each recipient arrived, once the sink has written every
# transaction the runs completed (the last run sent all that were left).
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
awk '$1 > 1 {print $2}' "$work/counts" | sort >"$work/twice"
echo "distinct recipients $distinct, more than once $(wc -l <"$work/twice")"
[ "$distinct" -eq "$count" ] || fail "$distinct of $count recipients got the message"

# The uncertain recipients, as the journals of the resumed runs list them.
/usr/bin/python3 - "$work/home/Logs" "$work/twice" "$connections" "$rounds" <<'PY' || fail "journals"
import csv, glob, os, sys
logs, twice, connections, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def uncertain(path):
    with open(path, encoding="utf-8", newline="") as f:
        return [r["Address"] for r in csv.DictReader(f) if r["Outcome"] == "uncertain"]
journals = glob.glob(os.path.join(logs, "delivery*.csv"))
assert len(journals) == rounds + 1, journals
last = uncertain(os.path.join(logs, "delivery.csv"))
listed = set()
for j in journals:
    rows = uncertain(j)
    assert len(rows) == len(set(rows)), (j, rows)
    listed |= set(rows)
doubled = set(open(twice).read().split())
print(f"uncertain listed {sorted(listed)}, mailed twice {sorted(doubled)}")
assert doubled <= listed, doubled - listed
assert len(listed) <= connections * rounds, listed
# None was mailed again before the last run: it lists every one.
assert set(last) == listed, (last, listed)
PY
echo "PASS"
