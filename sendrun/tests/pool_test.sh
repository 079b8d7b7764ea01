#!/usr/bin/env bash
# A run over a pool of three real servers at 4 connections: the main server
# and one relay are Postfix smtp-sink, the other relay (weight 2, 10 messages
# per connection) an aiosmtpd that takes 150 messages and then answers 421.
# Every recipient must be mailed exactly once across the pool, the busy relay
# rested and its recipients sent by the others, and the logs exact.
# With MODE "bulk-data" the run is in bulk mode and the busy relay takes 5
# messages, then answers the end of each further message's data with 451.
#   pool_test.sh FLOCKPOST_CLI SENDRUN_MAKEGROUP [MODE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cli="$1"
makegroup="$2"
mode="${3:-personal}"
count=600
limit=150
refuse=mail
code=421
bulk=()
subject='News for !*FIRST_NAME*!'
body='Dear !*FIRST_NAME*!,\nthe news.\n'
if [ "$mode" = bulk-data ]; then
  limit=5
  refuse=data
  code=451
  bulk=(--bulk)
  subject='News'
  body='Dear friends,\nthe news.\n'
fi

sink="$(command -v smtp-sink || echo /usr/sbin/smtp-sink)"
ready="$here/../../mail/tests/servers/ready.py"
work="$(mktemp -d /tmp/sendrun-pool.XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# NAME LOG: a server that did not come up fails the test.
not_started() {
  echo "FAIL: $1 did not start:"
  cat "$2"
  exit 1
}
sink_user=()
[ "$(id -u)" = 0 ] && sink_user=(-u nobody)
mkdir -p "$work/a" "$work/b" "$work/c" "$work/home"
chmod 777 "$work/a" "$work/b"
# Each server binds a port of the system's choosing; ready.py hands it over.
"$sink" "${sink_user[@]}" -d "$work/a/%H%M%S." 127.0.0.1:0 64 >"$work/a.log" 2>&1 &
pids+=($!)
port_a="$(/usr/bin/python3 "$ready" socket "$!")" || not_started smtp-sink "$work/a.log"
"$sink" "${sink_user[@]}" -d "$work/b/%H%M%S." 127.0.0.1:0 64 >"$work/b.log" 2>&1 &
pids+=($!)
port_b="$(/usr/bin/python3 "$ready" socket "$!")" || not_started smtp-sink "$work/b.log"
/usr/bin/python3 "$here/busy_relay.py" "$work/c.port" "$work/c" "$limit" "$refuse" >"$work/c.log" 2>&1 &
pids+=($!)
port_c="$(/usr/bin/python3 "$ready" file "$work/c.port" "$!")" || not_started busy_relay.py "$work/c.log"

"$makegroup" "$work/home" Friends "$count"
printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Port=%s\r\nGroupLet Size=20\r\nGroupLet Pause=0\r\nTimeout=20\r\nConnections=4\r\nRelay Count=2\r\nRelay1 Host=127.0.0.1\r\nRelay1 Port=%s\r\nRelay1 Weight=1\r\nRelay2 Host=127.0.0.1\r\nRelay2 Port=%s\r\nRelay2 Weight=2\r\nRelay2 Per Connection=10\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\nReal Name=Sender\r\n' \
  "$port_a" "$port_b" "$port_c" >"$work/home/ew.dat"
printf "$body" >"$work/body.txt"

export FLOCKPOST_HOME="$work/home"
"$cli" send --group Friends "${bulk[@]}" --subject "$subject" --body "$work/body.txt" \
  >"$work/run.out" 2>&1 || { echo "FAIL: exit $?"; tail -30 "$work/run.out"; exit 1; }
tail -1 "$work/run.out"

fail() { echo "FAIL: $*"; exit 1; }
# How often each recipient arrived, once the sinks have written every
# transaction the run completed.
count_recipients() {
  {
    grep -h '^X-Rcpt-Args:' "$work"/a/* "$work"/b/* | sed 's/^X-Rcpt-Args: <\(.*\)>.*/\1/'
    grep -h '^X-Envelope-To:' "$work"/c/* | sed 's/^X-Envelope-To: //; s/\r$//' | tr ',' '\n'
  } | sort | uniq -c >"$work/counts" || true
}
for _ in $(seq 300); do
  count_recipients
  [ "$(wc -l <"$work/counts")" -ge "$count" ] && break
  sleep 0.1
done
distinct=$(wc -l <"$work/counts")
doubled=$(awk '$1 > 1' "$work/counts" | wc -l)
a=$(ls "$work/a" | wc -l); b=$(ls "$work/b" | wc -l); c=$(ls "$work/c" | wc -l)
echo "main server $a, relay 1 $b, busy relay $c messages; distinct recipients $distinct, doubled $doubled"
[ "$distinct" -eq "$count" ] || fail "$distinct of $count recipients got the message"
[ "$doubled" -eq 0 ] || fail "recipients mailed twice"
[ "$c" -eq "$limit" ] || fail "the busy relay took $c messages, not $limit"
[ "$a" -gt 0 ] && [ "$b" -gt 0 ] || fail "a server of the pool got nothing"
logs="$work/home/Logs"
[ "$(sort -u "$logs/sent.log" | wc -l)" -eq "$count" ] && [ "$(wc -l <"$logs/sent.log")" -eq "$count" ] ||
  fail "sent.log does not list each recipient once"
[ ! -s "$logs/recipient errors.log" ] || fail "recipient errors.log is not empty"
/usr/bin/python3 - "$logs/delivery.csv" "$count" <<'PY' || fail "delivery.csv"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8", newline="")))
assert len(rows) == int(sys.argv[2]), len(rows)
assert all(r["Outcome"] == "sent" and r["Reply Code"] == "250" for r in rows)
assert len({r["Address"] for r in rows}) == len(rows)
PY
grep -q "refused the GroupLet for now ($code): it rests" "$logs/session.log" ||
  fail "no line shows the busy relay rested"
echo "PASS"
