# What the bench scripts share; they source it after `set -euo pipefail`.
# Sets ROOT, the source tree.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# bench_build BUILD TARGET... [-- CMAKE-OPTION...]: configures the Release
# build in BUILD without tests and sanitizers (plus the options given) and
# builds the targets, quietly.
bench_build() {
  local build="$1"
  shift
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    targets+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLOCKPOST_BUILD_TESTS=OFF \
    -DFLOCKPOST_SANITIZE=OFF "$@" >/dev/null
  cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
}

# bench_work NAME: enters the work folder, $BENCH_DIR or else a new temporary
# folder /tmp/NAME-bench-* that is removed on exit. Sets WORK.
bench_work() {
  WORK="${BENCH_DIR:-$(mktemp -d "/tmp/$1-bench-XXXXXX")}"
  mkdir -p "$WORK"
  [ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$WORK"' EXIT
  cd "$WORK"
}

# measure VAR COMMAND...: runs COMMAND (through sh -c) after flushing earlier
# writes to disk, and sets VAR_wall, VAR_cpu (user + system seconds) and
# VAR_rss (peak resident memory, MB).
measure() {
  local var="$1"
  shift
  sync
  /usr/bin/time -f '%e %U %S %M' -o time.txt sh -c "$*"
  read -r wall user sys rss < time.txt
  printf -v "${var}_wall" '%s' "$wall"
  printf -v "${var}_cpu" '%s' "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
  printf -v "${var}_rss" '%s' "$((rss / 1024))"
}

# bench_group RECBOX HOME NAME: loads the CSV on standard input (a first line
# of field names) into a new group NAME of the data folder HOME with the
# recbox tool, and lists it in HOME's groups.lst. Each bench generates its own
# rows: their values are chosen for its cases (the search's matches, the
# repair's bad addresses, the quoted names of import and export).
bench_group() {
  "$1" load "$2/$3.gdb" --create-group >/dev/null
  printf '%s.gdb\r\n' "$3" > "$2/groups.lst"
}

# ratio A B: A / B with two decimals (0 when B is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
