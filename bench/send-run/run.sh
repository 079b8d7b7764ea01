#!/usr/bin/env bash
# Send-run benchmark: COUNT personalised messages (merge, MIME, the five logs)
# from flockpost-cli to Postfix's smtp-sink on 127.0.0.1, one connection per
# GroupLet of 500, side by side with Postfix's smtp-source sending the same
# number of messages of the same size over one connection per 500 messages.
# Prints both times and the ratio ours/smtp-source.
#
# Then the parallel case: COUNT messages over 4 connections beside
# `smtp-source -s 4`, and, against a second smtp-sink that waits DELAY seconds
# before answering DATA (its -w, whole seconds) so that the network wait
# dominates as with a real relay, SLOW messages over 4 connections beside
# `smtp-source -s 4` and beside our own single connection. Last, the peak
# resident memory of a run over a group of BIG recipients at 16 connections.
#
#   bench/send-run/run.sh [COUNT] [BIG] [SLOW]   (defaults 100000, 1000000, 40)
#   BENCH_BUILD=DIR   the Release build folder (default build-sendrun-rel)
#   BENCH_NO_BUILD=1  use the programs already built there
#   REPEAT=N          rounds of each (default 3); the fastest of each counts
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
COUNT="${1:-100000}"
BIG="${2:-1000000}"
SLOW="${3:-40}"
DELAY="${DELAY:-1}"
BUILD="${BENCH_BUILD:-$ROOT/build-sendrun-rel}"
GROUPLET=500
REPEAT="${REPEAT:-3}"

# BENCH_NO_BUILD=1 uses the programs already built in $BUILD.
if [ -z "${BENCH_NO_BUILD:-}" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLOCKPOST_BUILD_TESTS=OFF \
    -DFLOCKPOST_SANITIZE=OFF >/dev/null
  cmake --build "$BUILD" -j2 --target flockpost-cli sendrun-makegroup >/dev/null
fi
CLI="$BUILD/bin/flockpost-cli"
MAKEGROUP="$BUILD/bin/sendrun-makegroup"
SINK="$(command -v smtp-sink || echo /usr/sbin/smtp-sink)"
SOURCE="$(command -v smtp-source || echo /usr/sbin/smtp-source)"

WORK="$(mktemp -d /tmp/sendrun-bench.XXXXXX)"
chmod 755 "$WORK"
SINK_PID=""
SLOW_PID=""
cleanup() {
  [ -n "$SINK_PID" ] && kill "$SINK_PID" 2>/dev/null || true
  [ -n "$SLOW_PID" ] && kill "$SLOW_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The sink binds a port of the system's choosing; ready.py reads it off its socket.
"$SINK" -u nobody 127.0.0.1:0 256 >"$WORK/sink.log" 2>&1 &
SINK_PID=$!
PORT="$(/usr/bin/python3 "$ROOT/mail/tests/servers/ready.py" socket "$SINK_PID")" || {
  echo "smtp-sink did not start:" >&2; cat "$WORK/sink.log" >&2; exit 1; }

HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR"
printf '[Startup]\r\nWelcome=1\r\n[Server Setup]\r\nSMTP Server=127.0.0.1\r\nSMTP Port=%s\r\nGroupLet Size=%s\r\nGroupLet Pause=0\r\nTimeout=60\r\n[Client Setup]\r\nEmail Address=sender@example.test\r\nReal Name=Sender\r\n' \
  "$PORT" "$GROUPLET" >"$HOME_DIR/ew.dat"
{
  echo 'Dear !*FIRST_NAME*! !*LAST_NAME*!,'
  echo
  for i in $(seq 12); do
    echo "This is line $i of the monthly news, written for !*FIRST_NAME*! in !*CITY*!; the rest is the same for all."
  done
  echo
  echo 'You are receiving this at !*EMAIL_ADDRESS*!.'
} >"$WORK/body.txt"
export FLOCKPOST_HOME="$HOME_DIR"
SEND=(send --group Bench --subject 'Monthly news for !*FIRST_NAME*!' --body "$WORK/body.txt")

echo "making a group of $COUNT recipients..."
"$MAKEGROUP" "$HOME_DIR" Bench "$COUNT"

# The size of one message as it goes out.
"$CLI" "${SEND[@]}" --partial 1-1 --dry-run "$WORK/one" >/dev/null 2>&1
SIZE=$(tail -n +2 "$WORK/one/000001.eml" | wc -c)  # without the X-Envelope-To line
echo "message size: $SIZE bytes"

now() { date +%s.%N; }

runs=$(( COUNT / GROUPLET ))
source_batches() {
  for _ in $(seq "$runs"); do
    "$SOURCE" -d -m "$GROUPLET" -l "$SIZE" -f sender@example.test -t rcpt@example.test \
      "127.0.0.1:$PORT"
  done
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# The two take turns REPEAT times; the fastest run of each counts, so a burst
# of other work on the machine does not decide the ratio.
OURS=""
THEIRS=""
for round in $(seq "$REPEAT"); do
  sync
  rm -rf "$HOME_DIR/Logs"
  t0=$(now)
  "$CLI" "${SEND[@]}" >"$WORK/ours.out" 2>&1
  t=$(echo "$(now) - $t0" | bc -l)
  OURS=$(min "$OURS" "$t")
  SENT=$(wc -l <"$HOME_DIR/Logs/sent.log")
  t0=$(now)
  source_batches
  u=$(echo "$(now) - $t0" | bc -l)
  THEIRS=$(min "$THEIRS" "$u")
  printf 'round %d: flockpost-cli %.2f s (%d sent), smtp-source %.2f s (%d connections of %d)\n' \
    "$round" "$t" "$SENT" "$u" "$runs" "$GROUPLET"
done
tail -1 "$WORK/ours.out" | sed 's/ Logs in.*//'

printf 'ours        %8.2f s  (%.0f messages/s)\n' "$OURS" "$(echo "$COUNT / $OURS" | bc -l)"
printf 'smtp-source %8.2f s  (%.0f messages/s)\n' "$THEIRS" "$(echo "$COUNT / $THEIRS" | bc -l)"
printf 'ratio ours/smtp-source: %.2f\n' "$(echo "$OURS / $THEIRS" | bc -l)"

# --- several connections --------------------------------------------------------
ratio() { echo "$1 / $2" | bc -l; }
timed() { local t0; t0=$(now); "$@" >/dev/null 2>&1 || true; echo "$(now) - $t0" | bc -l; }
SEND4=("${SEND[@]}" --connections 4)
P_OURS=""
P_THEIRS=""
for round in $(seq "$REPEAT"); do
  rm -rf "$HOME_DIR/Logs"
  t=$(timed "$CLI" "${SEND4[@]}")
  P_OURS=$(min "$P_OURS" "$t")
  SENT=$(wc -l <"$HOME_DIR/Logs/sent.log")
  u=$(timed "$SOURCE" -d -s 4 -m "$COUNT" -l "$SIZE" -f sender@example.test -t rcpt@example.test \
    "127.0.0.1:$PORT")
  P_THEIRS=$(min "$P_THEIRS" "$u")
  printf 'round %d, 4 connections: flockpost-cli %.2f s (%d sent), smtp-source -s 4 %.2f s\n' \
    "$round" "$t" "$SENT" "$u"
done
printf 'ratio ours/smtp-source -s 4, %d messages, no reply delay: %.2f\n' "$COUNT" \
  "$(ratio "$P_OURS" "$P_THEIRS")"

if [ "$SLOW" -gt 0 ]; then
  "$SINK" -u nobody -w "$DELAY" 127.0.0.1:0 256 >"$WORK/slow.log" 2>&1 &
  SLOW_PID=$!
  SLOW_PORT="$(/usr/bin/python3 "$ROOT/mail/tests/servers/ready.py" socket "$SLOW_PID")" || {
    echo "smtp-sink did not start:" >&2; cat "$WORK/slow.log" >&2; exit 1; }
  sed -i "s/^SMTP Port=.*/SMTP Port=$SLOW_PORT/" "$HOME_DIR/ew.dat"
  rm -rf "$HOME_DIR/Logs"
  one=$(timed "$CLI" "${SEND[@]}" --partial "1-$SLOW")
  # The waits dominate; the two take turns REPEAT times and the fastest counts.
  four=""
  theirs=""
  for round in $(seq "$REPEAT"); do
    rm -rf "$HOME_DIR/Logs"
    four=$(min "$four" "$(timed "$CLI" "${SEND4[@]}" --partial "1-$SLOW")")
    SENT=$(wc -l <"$HOME_DIR/Logs/sent.log")
    theirs=$(min "$theirs" "$(timed "$SOURCE" -d -s 4 -m "$SLOW" -l "$SIZE" \
      -f sender@example.test -t rcpt@example.test "127.0.0.1:$SLOW_PORT")")
  done
  sed -i "s/^SMTP Port=.*/SMTP Port=$PORT/" "$HOME_DIR/ew.dat"
  printf 'reply delay %d s, %d messages: one connection %.2f s, 4 connections %.2f s (%d sent), smtp-source -s 4 %.2f s\n' \
    "$DELAY" "$SLOW" "$one" "$four" "$SENT" "$theirs"
  printf 'ratio 4 connections/smtp-source -s 4: %.3f\n' "$(ratio "$four" "$theirs")"
  printf 'ratio 4 connections/one connection: %.2f\n' "$(ratio "$four" "$one")"
fi

if [ "$BIG" -gt 0 ]; then
  rm -rf "$HOME_DIR/Logs"
  echo "making a group of $BIG recipients..."
  "$MAKEGROUP" "$HOME_DIR" Big "$BIG"
  echo "flockpost-cli: $BIG personal messages over 16 connections, peak memory..."
  /usr/bin/time -f '%e s wall, peak resident %M KB' -o "$WORK/time.txt" \
    "$CLI" send --connections 16 --group Big --subject 'Monthly news for !*FIRST_NAME*!' --body "$WORK/body.txt" \
    >"$WORK/big.out" 2>&1 || true
  tail -1 "$WORK/big.out" | sed 's/ Logs in.*//'
  cat "$WORK/time.txt"
  KB=$(sed 's/.*resident \([0-9]*\) KB/\1/' "$WORK/time.txt")
  printf 'peak memory for %d recipients: %.1f MB\n' "$BIG" "$(echo "$KB / 1024" | bc -l)"
fi
