#!/usr/bin/env bash
# Record engine benchmark: one million generated recipients, loaded, searched,
# sorted and compacted by recbox and, side by side, by sqlite3 on the same
# rows. Prints each time and the ratio ours/sqlite3.
#
#   bench/recbox/run.sh [ROWS]       (default 1000000; work files in $BENCH_DIR
#                                     or a temp folder, removed afterwards)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
ROWS="${1:-1000000}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench}"

bench_build "$BUILD" recbox bench_recbox -- -DFLOCKPOST_BUILD_GUI=OFF
RECBOX="$BUILD/bin/recbox"
BENCH="$BUILD/bin/bench_recbox"

bench_work recbox
rm -f group.gdb bench.sqlite warm.gdb warm.sqlite

echo "generating $ROWS recipients..."
"$BENCH" generate "$ROWS" > recipients.csv
echo "CSV: $(du -h recipients.csv | cut -f1), $(cut -d, -f2,3 recipients.csv | grep -c '[^ -~]' || true) rows with non-ASCII names"

report() {  # name ours theirs target
  local ow="${2}_wall" oc="${2}_cpu" tw="${3}_wall" tc="${3}_cpu"
  printf '%-8s recbox %6.2f s (cpu %6.2f)   sqlite3 %6.2f s (cpu %6.2f)   ratio %5s (cpu %5s)   target <= %s\n' \
    "$1" "${!ow}" "${!oc}" "${!tw}" "${!tc}" "$(ratio "${!ow}" "${!tw}")" "$(ratio "${!oc}" "${!tc}")" "$4"
}

Q='nobody@nowhere.invalid'
measure ours_load "'$RECBOX' load group.gdb --create-group < recipients.csv"
measure lite_load "sqlite3 bench.sqlite '.mode csv' '.import recipients.csv recipients'"
measure ours_find "'$RECBOX' find group.gdb EmailAddress HASLIKE '$Q' > found.txt"
measure lite_find "sqlite3 bench.sqlite \"SELECT count(*) FROM recipients WHERE EmailAddress LIKE '%$Q%'\" > count.txt"
[ ! -s found.txt ] && [ "$(cat count.txt)" = 0 ] || echo "warning: the search found rows"
measure ours_sort "'$RECBOX' sort group.gdb LastName"
measure lite_sort "sqlite3 bench.sqlite 'CREATE TABLE sorted AS SELECT * FROM recipients ORDER BY LastName COLLATE NOCASE'"
sqlite3 bench.sqlite "DROP TABLE sorted; VACUUM;"

# The compaction is timed on each side as the whole job, from the same start:
# marking every tenth record deleted and CompactDB, in one go with no flush in
# between (recbox), against DELETE + VACUUM in sqlite3's default journal and
# synchronous modes. Both end with the result flushed to disk. Both start from
# the files on disk and out of the page cache ("cold", the headline figure),
# then once more on copies read into the page cache first ("warm").
cp group.gdb warm.gdb
cp bench.sqlite warm.sqlite
# compact_job VAR TABLE DATABASE: times both sides into VAR_ours / VAR_lite.
compact_job() {
  measure "${1}_ours" "s=\$(date +%s.%N); '$BENCH' delete-every-tenth '$2' && m=\$(date +%s.%N) &&" \
    "'$RECBOX' compact '$2' && e=\$(date +%s.%N) && echo \$s \$m \$e > split.txt"
  read -r s m e < split.txt
  printf -v "${1}_split" 'marking the deletions %.2f s, CompactDB %.2f s' \
    "$(awk -v a="$s" -v b="$m" 'BEGIN { print b - a }')" "$(awk -v a="$m" -v b="$e" 'BEGIN { print b - a }')"
  measure "${1}_lite" "sqlite3 '$3' 'DELETE FROM recipients WHERE rowid % 10 = 0; VACUUM;'"
}
sync
"$BENCH" evict group.gdb bench.sqlite warm.gdb warm.sqlite
compact_job cold group.gdb bench.sqlite
sync
cat warm.gdb warm.sqlite > /dev/null
compact_job warm warm.gdb warm.sqlite
echo
echo "rows: $ROWS   table: $(du -h group.gdb | cut -f1)   sqlite3 database: $(du -h bench.sqlite | cut -f1)   load average: $(cut -d' ' -f1-3 /proc/loadavg)"
report load ours_load lite_load 0.5
report search ours_find lite_find 1.0
report sort ours_sort lite_sort 1.0
report compact cold_ours cold_lite 0.7
echo "         (both files out of the page cache at the start; recbox: $cold_split)"
report "  warm" warm_ours warm_lite 0.7
echo "         (both files in the page cache at the start; recbox: $warm_split)"
echo "sort peak memory (max RSS of recbox sort): ${ours_sort_rss} MB   (target < 200 MB; sqlite3: ${lite_sort_rss} MB)"
echo "records after compaction: $("$RECBOX" info group.gdb | sed -n 's/^records: //p')" \
     "/ $(sqlite3 bench.sqlite 'SELECT count(*) FROM recipients')" \
     "(warm: $("$RECBOX" info warm.gdb | sed -n 's/^records: //p')" \
     "/ $(sqlite3 warm.sqlite 'SELECT count(*) FROM recipients'))"
