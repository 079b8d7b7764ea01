#!/usr/bin/env bash
# Export benchmark: one group of ROWS recipients written to a CSV file by
# "flockpost-cli export" (the export run of the export window: every record
# read through the engine, quoted, CR LF lines) and, side by side, the same
# rows written by sqlite3's ".mode csv" / ".output". Prints both times, the
# ratio ours/sqlite3 and the peak memory of each.
#
#   bench/export/run.sh [ROWS]      (default 1000000; work files in $BENCH_DIR
#                                    or a temp folder, removed afterwards)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
ROWS="${1:-1000000}"
BUILD="${BENCH_BUILD:-$ROOT/build-export-rel}"

bench_build "$BUILD" flockpost-cli recbox -- -DFLOCKPOST_WERROR=OFF
CLI="$BUILD/bin/flockpost-cli"
RECBOX="$BUILD/bin/recbox"

bench_work export
rm -rf home bench.sqlite ours.csv lite.csv
mkdir home

echo "generating $ROWS recipients..."
# Six fields; every 50th last name holds a comma and so is quoted on output.
awk -v n="$ROWS" 'BEGIN {
  srand(42);
  split("Anna Ben Carla Dieter Emma Felix Greta Hugo Ines Jonas Zoë Łukasz", first, " ");
  split("Smith Jones Müller Schmidt Novak Rossi Dubois Kowalski Brown Taylor", last, " ");
  split("Leeds York Paris Berlin Madrid Rome Oslo Vienna Dublin Porto", city, " ");
  print "EmailAddress,FirstName,LastName,City,Company,Telephone";
  for (i = 1; i <= n; i++) {
    f = first[int(rand() * 12) + 1]; l = last[int(rand() * 10) + 1];
    if (i % 50 == 0) l = "\"" l ", Jr\"";
    printf "user%d@mail%d.example.com,%s,%s,%s,Company %d Ltd,0113 %07d\n", \
      i, i % 97, f, l, city[(i % 10) + 1], i % 5000, i;
  }
}' > recipients.csv
bench_group "$RECBOX" home Bench < recipients.csv
sqlite3 bench.sqlite '.mode csv' '.import recipients.csv recipients'

measure ours "FLOCKPOST_HOME='$WORK/home' '$CLI' export --group Bench ours.csv \
  --fields EmailAddress,FirstName,LastName,City,Company,Telephone > ours.out 2>&1"
measure lite "sqlite3 bench.sqlite '.mode csv' '.output lite.csv' \
  'SELECT EmailAddress,FirstName,LastName,City,Company,Telephone FROM recipients' > lite.out 2>&1"

cat ours.out
echo "lines: flockpost $(wc -l < ours.csv), sqlite3 $(wc -l < lite.csv)"
echo
printf 'export   flockpost %6.2f s (cpu %6.2f, %5s MB)   sqlite3 .output %6.2f s (cpu %6.2f, %5s MB)   ratio %s (cpu %s)   target <= 1.0\n' \
  "$ours_wall" "$ours_cpu" "$ours_rss" "$lite_wall" "$lite_cpu" "$lite_rss" \
  "$(ratio "$ours_wall" "$lite_wall")" "$(ratio "$ours_cpu" "$lite_cpu")"
