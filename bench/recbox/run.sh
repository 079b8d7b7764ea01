#!/usr/bin/env bash
# Record engine benchmark: one million generated recipients, loaded, searched,
# sorted and compacted by recbox and, side by side, by sqlite3 on the same
# rows. Prints each time and the ratio ours/sqlite3.
#
#   bench/recbox/run.sh [ROWS]       (default 1000000; work files in $BENCH_DIR
#                                     or a temp folder, removed afterwards)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
ROWS="${1:-1000000}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLOCKPOST_BUILD_TESTS=OFF \
  -DFLOCKPOST_BUILD_GUI=OFF -DFLOCKPOST_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j2 --target recbox bench_recbox >/dev/null
RECBOX="$BUILD/bin/recbox"
BENCH="$BUILD/bin/bench_recbox"

WORK="${BENCH_DIR:-$(mktemp -d /tmp/recbox-bench-XXXXXX)}"
mkdir -p "$WORK"
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
rm -f group.gdb bench.sqlite

echo "generating $ROWS recipients..."
"$BENCH" generate "$ROWS" > recipients.csv
echo "CSV: $(du -h recipients.csv | cut -f1), $(grep -c '[^ -~]' recipients.csv || true) lines with non-ASCII text"

now() { date +%s.%N; }
# elapsed START: seconds since START
elapsed() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

report() {  # name ours theirs target
  printf '%-8s recbox %7.3f s   sqlite3 %7.3f s   ratio %6.3f   (target <= %s)\n' \
    "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"
}

sync
# --- load
t=$(now); "$RECBOX" load group.gdb --create-group < recipients.csv; ours_load=$(elapsed "$t")
t=$(now); sqlite3 bench.sqlite ".mode csv" ".import recipients.csv recipients"; lite_load=$(elapsed "$t")

# --- full-table search that matches nothing
t=$(now); n=$("$RECBOX" find group.gdb EmailAddress HASLIKE 'nobody@nowhere.invalid' | wc -l); ours_find=$(elapsed "$t")
t=$(now); m=$(sqlite3 bench.sqlite "SELECT count(*) FROM recipients WHERE EmailAddress LIKE '%nobody@nowhere.invalid%'"); lite_find=$(elapsed "$t")
[ "$n" = 0 ] && [ "$m" = 0 ] || echo "warning: search found $n / $m rows"

# --- sort by LastName (peak memory of ours from GNU time)
t=$(now); /usr/bin/time -f %M -o sort-rss.txt "$RECBOX" sort group.gdb LastName 2>/dev/null; ours_sort=$(elapsed "$t")
t=$(now); sqlite3 bench.sqlite "CREATE TABLE sorted AS SELECT * FROM recipients ORDER BY LastName COLLATE NOCASE"; lite_sort=$(elapsed "$t")
sort_rss_kb=$(tail -1 sort-rss.txt)
sqlite3 bench.sqlite "DROP TABLE sorted; VACUUM;"

# --- delete every tenth record, then compact
sync
t=$(now); "$BENCH" delete-every-tenth group.gdb; "$RECBOX" compact group.gdb 2>/dev/null; ours_compact=$(elapsed "$t")
t=$(now); sqlite3 bench.sqlite "DELETE FROM recipients WHERE rowid % 10 = 0; VACUUM;"; lite_compact=$(elapsed "$t")

echo
echo "rows: $ROWS   table: $(du -h group.gdb | cut -f1)   sqlite3 database: $(du -h bench.sqlite | cut -f1)"
report load "$ours_load" "$lite_load" 0.5
report search "$ours_find" "$lite_find" 1.0
report sort "$ours_sort" "$lite_sort" 1.0
report compact "$ours_compact" "$lite_compact" 0.7
printf 'sort peak memory (max RSS of recbox sort): %d MB   (target < 200 MB)\n' $((sort_rss_kb / 1024))
echo "records after compaction: $("$RECBOX" info group.gdb | sed -n 's/^records: //p')" \
     "/ $(sqlite3 bench.sqlite 'SELECT count(*) FROM recipients')"
