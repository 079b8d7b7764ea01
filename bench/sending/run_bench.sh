#!/usr/bin/env bash
# Builds bench_sending in Release and runs it: message building, then
# submission of 10,000 messages of about 5 KB to smtp-sink over one
# connection, timed beside Postfix's smtp-source sending the same count and
# size, with and without PIPELINING offered (smtp-sink -p).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-bench-sending"
count="${COUNT:-10000}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLOCKPOST_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target bench_sending >/dev/null
bench="$build/bin/bench_sending"

"$bench" build "${BUILD_COUNT:-100000}"

sink_pid=""
cleanup() { [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null || true; }
trap cleanup EXIT
now() { date +%s.%N; }

rounds="${ROUNDS:-5}"
sink_user=()
[ "$(id -u)" = 0 ] && sink_user=(-u nobody)
# The machine may be busy: each side runs several times, alternating, and the
# best time of each side is compared.
for mode in pipelining no-pipelining; do
  opts=()
  [ "$mode" = no-pipelining ] && opts=(-p)
  # The sink binds a port of the system's choosing; ready.py reads it off its socket.
  /usr/sbin/smtp-sink "${sink_user[@]}" "${opts[@]}" 127.0.0.1:0 256 &
  sink_pid=$!
  port="$(/usr/bin/python3 "$root/mail/tests/servers/ready.py" socket "$sink_pid")"
  refs=()
  mines=()
  for _ in $(seq "$rounds"); do
    t0="$(now)"
    /usr/sbin/smtp-source -d -m "$count" -l 5000 -f news@example.org -t rcpt@example.org \
      "127.0.0.1:$port"
    t1="$(now)"
    refs+=("$(/usr/bin/python3 -c 'import sys; print(float(sys.argv[2]) - float(sys.argv[1]))' "$t0" "$t1")")
    ours="$("$bench" submit "$port" "$count")"
    mines+=("$(echo "$ours" | sed -E 's/.* in ([0-9.]+) s.*/\1/')")
  done
  kill "$sink_pid"; wait "$sink_pid" 2>/dev/null || true; sink_pid=""
  /usr/bin/python3 - "$mode" "$count" "${refs[*]}" "${mines[*]}" <<'PY'
import sys
mode, count = sys.argv[1], int(sys.argv[2])
refs = [float(x) for x in sys.argv[3].split()]
mines = [float(x) for x in sys.argv[4].split()]
print("%s: %d messages of ~5 KB, best of %d: smtp-source %.3f s, ours %.3f s (%.0f msg/s), "
      "ratio ours/smtp-source %.2f" % (mode, count, len(refs), min(refs), min(mines),
                                        count / min(mines), min(mines) / min(refs)))
print("  all runs: smtp-source " + " ".join("%.3f" % r for r in refs) +
      "; ours " + " ".join("%.3f" % m for m in mines))
PY
done
