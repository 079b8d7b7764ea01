#!/usr/bin/env bash
# Search benchmark: one group of ROWS recipients searched through the search
# view (bench_search: the window offscreen, "Search Now" clicked, every match
# listed) and, side by side, by "recbox find" with the same comparison (every
# matching record number printed). Prints, per comparison, when the view
# showed its first rows (-1: nothing found), the wall and processor times of
# both, the ratios view/recbox find (target <= 1.5) and the peak memory of
# each (the table file's mapped pages count in both).
#
#   bench/search/run.sh [ROWS]     (default 1000000; work files in $BENCH_DIR
#                                   or a temp folder, removed afterwards)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
ROWS="${1:-1000000}"
BUILD="${BENCH_BUILD:-$ROOT/build-bench-rel}"

bench_build "$BUILD" bench_search recbox -- -DFLOCKPOST_WERROR=OFF
VIEW="$BUILD/bin/bench_search"
RECBOX="$BUILD/bin/recbox"
export QT_QPA_PLATFORM=offscreen

bench_work search
rm -rf home
mkdir home

echo "generating $ROWS recipients..."
awk -v n="$ROWS" 'BEGIN {
  srand(7);
  split("Anna Ben Carla Dieter Emma Felix Greta Hugo Ines Jonas", first, " ");
  split("Smith Jones Goldsmith Schmidt Novak Rossi Dubois Kowalski Brown Taylor", last, " ");
  split("Leeds York Paris Berlin Madrid Rome Oslo Vienna Dublin Porto", city, " ");
  print "EmailAddress,FirstName,LastName,City,Company";
  for (i = 1; i <= n; i++)
    printf "user%d@mail%d.example.com,%s,%s,%s,Company %d Ltd\n", i, i % 97,
      first[int(rand() * 10) + 1], last[int(rand() * 10) + 1], city[(i % 10) + 1], i % 5000;
}' > recipients.csv
bench_group "$RECBOX" home Bench < recipients.csv
rm recipients.csv

best() {  # prints the smallest of its arguments
  printf '%s\n' "$@" | sort -g | head -1
}

# LABEL FIELD_LABEL COMPARISON_LABEL FIELD KEYWORD VALUE
# Best of three runs each: wall time and processor time.
compare() {
  local label="$1" flabel="$2" clabel="$3" field="$4" keyword="$5" value="$6"
  local views=() viewcpus=() finds=() findcpus=() first="" rows="" vrss="" frss=""
  for run in 1 2 3; do
    /usr/bin/time -f '%M' -o rss.txt "$VIEW" home Bench "$flabel" "$clabel" "$value" \
      > view.txt 2> view.err || { cat view.err; exit 1; }
    read -r f total n cpu < view.txt
    views+=("$total"); viewcpus+=("$cpu"); first="$f"; rows="$n"; vrss="$(tail -1 rss.txt)"
    local start="$EPOCHREALTIME"
    /usr/bin/time -f '%U %S %M' -o time.txt "$RECBOX" find home/Bench.gdb "$field" "$keyword" \
      "$value" > find.txt
    local end="$EPOCHREALTIME"
    finds+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
    read -r user sys frss < <(tail -1 time.txt)
    findcpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')")
  done
  local v f vc fc
  v="$(best "${views[@]}")"; f="$(best "${finds[@]}")"
  vc="$(best "${viewcpus[@]}")"; fc="$(best "${findcpus[@]}")"
  printf '%-30s rows %7s (recbox %7s)  first rows %6s ms  view %6.3f s (cpu %5.3f)  recbox find %6.3f s (cpu %5.3f)  ratio %4s (cpu %4s)  RSS %3d/%3d MB\n' \
    "$label" "$rows" "$(wc -l < find.txt)" "$first" "$v" "$vc" "$f" "$fc" \
    "$(ratio "$v" "$f")" "$(ratio "$vc" "$fc")" \
    "$((vrss / 1024))" "$((frss / 1024))"
}

echo "target: ratio <= 1.5, first rows at once"
compare "Last Name Contains smith"      "Last Name"     "Contains"    LastName     HAS    smith
compare "City Starts with le"           "City"          "Starts with" City         STARTS le
compare "Email Address Equals (one)"    "Email Address" "Equals"      EmailAddress "="    "USER777777@mail31.example.com"
compare "Email Address Ends with .org"  "Email Address" "Ends with"   EmailAddress ENDS   .org
compare "Email Address Contains (all)"  "Email Address" "Contains"    EmailAddress HAS    ""
