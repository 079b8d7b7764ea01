# Sourced by the shell tests: the checks they print and count, the servers
# they need and their work folder.

fail=0

# check DESCRIPTION EXPECTED ACTUAL: prints "ok: ..." or "FAIL: ..."; a
# failure sets fail=1 (the test ends with `exit $fail`).
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    fail=1
  else
    echo "ok: $1"
  fi
}

# need_servers VAR...: the ports mail/tests/servers/run_server_tests.sh
# exports; a test run without them fails here.
need_servers() {
  local v missing=()
  for v in "$@"; do
    [ -n "${!v:-}" ] || missing+=("$v")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "FAIL: the test servers did not start (${missing[*]} not set): run this test through mail/tests/servers/run_server_tests.sh"
    exit 1
  fi
}

# make_work NAME: a new folder /tmp/NAME.XXXXXX, removed on exit. Sets work.
make_work() {
  work="$(mktemp -d "/tmp/$1.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
}
