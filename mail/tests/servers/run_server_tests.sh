#!/usr/bin/env bash
# Starts real mail servers on 127.0.0.1, runs the test program given as $1
# with their ports in the environment, and stops them.
#   aiosmtpd      STARTTLS + AUTH PLAIN/LOGIN       FLOCK_AIOSMTPD_PORT
#   smtp-server   implicit TLS + CRAM-MD5 (npm)     FLOCK_NODE_PORT
#   smtp-sink     plain, rejects, 421, slow DATA    FLOCK_SINK_*_PORT
#   Dovecot       POP3 with STLS                    FLOCK_POP3_PORT
# Every server binds a port of the system's choosing and hands that port
# over itself (ready.py), so no other process can take it in between. A
# server that does not start stops the script with its log and a non-zero
# exit: the tests fail instead of running without it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
test_bin="$1"
shift

work="$(mktemp -d /tmp/flock-servers.XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -f "$work/dovecot/run/master.pid" ]; then
    kill "$(cat "$work/dovecot/run/master.pid")" 2>/dev/null || true
    sleep 0.3
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# NAME LOG: reports a server that did not come up and stops.
not_started() {
  echo "FAIL: the test server $1 did not start; its output:" >&2
  cat "$2" >&2 || true
  exit 1
}
# NAME LOG MODE ARGS...: prints the port the server reports through ready.py.
ready() {
  local name="$1" log="$2"
  shift 2
  /usr/bin/python3 "$here/ready.py" "$@" || not_started "$name" "$log"
}

export FLOCK_TEST_USER="mailer"
export FLOCK_TEST_PASSWORD="s3cret-pass"

# A throwaway certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
chmod 644 "$work/key.pem"
export FLOCK_TLS_CERT="$work/cert.pem"

mkdir -p "$work/aiosmtpd"
/usr/bin/python3 "$here/aiosmtpd_server.py" "$work/aiosmtpd.port" "$work/cert.pem" "$work/key.pem" \
  "$work/aiosmtpd" "$FLOCK_TEST_USER" "$FLOCK_TEST_PASSWORD" >"$work/aiosmtpd.log" 2>&1 &
pids+=($!)
FLOCK_AIOSMTPD_PORT="$(ready aiosmtpd "$work/aiosmtpd.log" file "$work/aiosmtpd.port" "$!")"
export FLOCK_AIOSMTPD_PORT FLOCK_AIOSMTPD_DIR="$work/aiosmtpd"

# smtp-server comes from the cache folder tools/install-deps.sh fills.
node_cache="${FLOCKPOST_NODE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/flockpost/node}"
mkdir -p "$work/node"
NODE_PATH="$node_cache/node_modules" node "$here/smtp_server.js" "$work/node.port" \
  "$work/cert.pem" "$work/key.pem" "$work/node" "$FLOCK_TEST_USER" "$FLOCK_TEST_PASSWORD" \
  >"$work/node.log" 2>&1 &
pids+=($!)
FLOCK_NODE_PORT="$(ready smtp-server "$work/node.log" file "$work/node.port" "$!")"
export FLOCK_NODE_PORT FLOCK_NODE_DIR="$work/node"

# Root hands the servers to an unprivileged account; anyone else runs them as
# themselves.
if [ "$(id -u)" = 0 ]; then
  run_as=nobody
  sink_user=(-u nobody)
  svc_user=nobody
  svc_group="$(id -gn nobody)"
else
  run_as=-
  sink_user=()
  svc_user="$(id -un)"
  svc_group="$(id -gn)"
fi

sink="$(command -v smtp-sink || echo /usr/sbin/smtp-sink)"
start_sink() {  # NAME OPTIONS...
  local name="$1"
  shift
  "$sink" "${sink_user[@]}" "$@" 127.0.0.1:0 64 >"$work/sink-$name.log" 2>&1 &
  pids+=($!)
  local port
  port="$(ready "smtp-sink $name" "$work/sink-$name.log" socket "$!")"
  export "FLOCK_SINK_${name}_PORT=$port"
}
start_sink PLAIN
start_sink NOPIPE -p
start_sink REJECT -f RCPT -B "550 5.1.1 Recipient address rejected"
start_sink BUSY -Q MAIL
start_sink SLOW -p -w 3

# Dovecot, its port bound and handed over by with_socket.py.
# shellcheck source=dovecot.sh
. "$here/dovecot.sh"
d="$work/dovecot"
mkdir -p "$d/home"
printf '%s:{PLAIN}%s\n' "$FLOCK_TEST_USER" "$FLOCK_TEST_PASSWORD" >"$d/passwd"
uid="$(id -u "$svc_user")"
gid="$(id -g "$svc_user")"
write_dovecot_conf "$d" "$svc_user" "$svc_group" <<CONF
ssl = yes
ssl_cert = <$work/cert.pem
ssl_key = <$work/key.pem
disable_plaintext_auth = yes
auth_mechanisms = plain
first_valid_uid = $uid
passdb {
  driver = passwd-file
  args = scheme=PLAIN $d/passwd
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$d/home/%u
}
mail_location = maildir:~/Maildir
CONF
chown -R "$svc_user:$svc_group" "$d"
start_dovecot "$d" "$run_as" "$work/dovecot.out"
pids+=("$dovecot_pid")
port="$(ready Dovecot "$work/dovecot.out" file "$d/pop3.port" "$dovecot_pid")"
# Dovecot answers once its login process runs.
ready Dovecot "$d/dovecot.log" greeting "$port" "+OK" >/dev/null
export FLOCK_POP3_PORT="$port"

"$test_bin" "$@"
