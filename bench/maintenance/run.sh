#!/usr/bin/env bash
# Sort and repair of a group of ROWS recipients, as the Sort and Repair
# windows run them (bench_maintenance), each measured with /usr/bin/time -v:
# wall time and peak resident memory (target: under 200 MB). The repair finds
# a few records without "@" and a torn tail, so it also compacts the group.
#
#   bench/maintenance/run.sh [ROWS]   (default 1000000; work files in $BENCH_DIR
#                                      or a temp folder, removed afterwards)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
ROWS="${1:-1000000}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench-rel}"

bench_build "$BUILD" bench_maintenance recbox -- -DFLOCKPOST_WERROR=OFF
TOOL="$BUILD/bin/bench_maintenance"
RECBOX="$BUILD/bin/recbox"

bench_work maintenance
rm -rf home
mkdir home

echo "generating $ROWS recipients..."
# Every 100,000th address has no "@" (taken out by the repair).
awk -v n="$ROWS" 'BEGIN {
  srand(3);
  split("Smith Jones Goldsmith Schmidt Novak Rossi Dubois Kowalski Brown Taylor", last, " ");
  print "EmailAddress,FirstName,LastName,City,DateAdded";
  for (i = 1; i <= n; i++) {
    at = (i % 100000 == 0) ? "-at-" : "@";
    printf "user%d%smail%d.example.com,F%d,%s,Leeds,20%02d-%02d-%02d\n", int(rand() * n), at,
      i % 97, i, last[int(rand() * 10) + 1], i % 20, i % 12 + 1, i % 28 + 1;
  }
}' | bench_group "$RECBOX" home Bench

run() {  # LABEL ARGS...: prints the time and the peak memory
  local label="$1"; shift
  sync
  /usr/bin/time -v -o time.txt "$TOOL" home Bench "$@" > out.txt 2>&1 || { cat out.txt; exit 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' time.txt)
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
  printf '%-28s %9s   peak RSS %4d MB   target < 200 MB\n' "$label" "$wall" "$((rss / 1024))"
}

run "sort by Email Address" sort "Email Address"
run "sort by Last Name" sort "Last Name"
run "sort by Date Added" sort "Date Added"
head -c 300 /dev/zero | tr '\0' 'Q' >> home/Bench.gdb   # a torn tail
run "repair" repair
head -3 out.txt
