#!/usr/bin/env bash
# Import benchmark: one generated CSV of ROWS recipients imported into a new
# group by the import run (bench_import: the code path of the wizard and of
# "flockpost-cli import", duplicate check on, full names split, the engine's
# bulk append) and, side by side, into a new table by sqlite3's .import. Prints
# both times, the ratio ours/sqlite3 and the peak memory of each.
#
#   bench/import/run.sh [ROWS]      (default 1000000; work files in $BENCH_DIR
#                                    or a temp folder, removed afterwards)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
ROWS="${1:-1000000}"
BUILD="${BENCH_BUILD:-$ROOT/build-import-rel}"

bench_build "$BUILD" bench_import -- -DFLOCKPOST_WERROR=OFF
BENCH="$BUILD/bin/bench_import"

bench_work import
rm -rf home bench.sqlite
mkdir home

echo "generating $ROWS recipients..."
# A header line and ROWS distinct addresses with names, city, country, company
# and telephone; every 50th name is quoted and holds a comma.
awk -v n="$ROWS" 'BEGIN {
  srand(42);
  split("Anna Ben Carla Dieter Emma Felix Greta Hugo Ines Jonas Zoë Łukasz", first, " ");
  split("Smith Jones Müller Schmidt Novak Rossi Dubois Kowalski Brown Taylor", last, " ");
  split("Leeds York Paris Berlin Madrid Rome Oslo Vienna Dublin Porto", city, " ");
  print "EmailAddress,FullName,City,Country,Company,Telephone";
  for (i = 1; i <= n; i++) {
    f = first[int(rand() * 12) + 1]; l = last[int(rand() * 10) + 1];
    name = (i % 50 == 0) ? "\"" l ", " f "\"" : f " " l;
    printf "user%d.%s@mail%d.example.com,%s,%s,Country %d,Company %d Ltd,+44 113 %07d\n", \
      i, tolower(l), i % 97, name, city[(i % 10) + 1], i % 200, i % 5000, i;
  }
}' > recipients.csv
echo "CSV: $(du -h recipients.csv | cut -f1), $(wc -l < recipients.csv) lines"

measure ours "'$BENCH' '$WORK/home' 'Bench Import' recipients.csv > ours.out 2>&1"
measure lite "sqlite3 bench.sqlite '.mode csv' '.import recipients.csv recipients' > lite.out 2>&1"

cat ours.out
echo "sqlite3 rows: $(sqlite3 bench.sqlite 'SELECT count(*) FROM recipients')"
echo
printf 'import   flockpost %6.2f s (cpu %6.2f, %5s MB)   sqlite3 .import %6.2f s (cpu %6.2f, %5s MB)   ratio %s (cpu %s)   target <= 1.0\n' \
  "$ours_wall" "$ours_cpu" "$ours_rss" "$lite_wall" "$lite_cpu" "$lite_rss" \
  "$(ratio "$ours_wall" "$lite_wall")" "$(ratio "$ours_cpu" "$lite_cpu")"
echo "group table: $(du -h "home/Bench Import.gdb" | cut -f1), sqlite3 file: $(du -h bench.sqlite | cut -f1)"
