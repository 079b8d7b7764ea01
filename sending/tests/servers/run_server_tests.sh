#!/usr/bin/env bash
# Starts real mail servers on 127.0.0.1 (ports chosen now), runs the test
# program given as $1 with their ports in the environment, and stops them.
#   aiosmtpd      STARTTLS + AUTH PLAIN/LOGIN       FLOCK_AIOSMTPD_PORT
#   smtp-server   implicit TLS + CRAM-MD5 (npm)     FLOCK_NODE_PORT
#   smtp-sink     plain, rejects, 421, slow DATA    FLOCK_SINK_*_PORT
#   Dovecot       POP3 with STLS                    FLOCK_POP3_PORT
# A server whose program is missing is left out; its tests skip.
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

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
wait_port() {
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
for _ in range(200):
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}

export FLOCK_TEST_USER="mailer"
export FLOCK_TEST_PASSWORD="s3cret-pass"

# A throwaway certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
chmod 644 "$work/key.pem"
export FLOCK_TLS_CERT="$work/cert.pem"

if /usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null; then
  port="$(free_port)"
  mkdir -p "$work/aiosmtpd"
  /usr/bin/python3 "$here/aiosmtpd_server.py" "$port" "$work/cert.pem" "$work/key.pem" \
    "$work/aiosmtpd" "$FLOCK_TEST_USER" "$FLOCK_TEST_PASSWORD" >"$work/aiosmtpd.log" 2>&1 &
  pids+=($!)
  wait_port "$port" && export FLOCK_AIOSMTPD_PORT="$port" FLOCK_AIOSMTPD_DIR="$work/aiosmtpd"
fi

if command -v node >/dev/null && command -v npm >/dev/null; then
  if [ ! -d "$here/node/node_modules/smtp-server" ]; then
    (cd "$here/node" && npm install --no-audit --no-fund --silent) || true
  fi
  if [ -d "$here/node/node_modules/smtp-server" ]; then
    port="$(free_port)"
    mkdir -p "$work/node"
    node "$here/node/server.js" "$port" "$work/cert.pem" "$work/key.pem" "$work/node" \
      "$FLOCK_TEST_USER" "$FLOCK_TEST_PASSWORD" >"$work/node.log" 2>&1 &
    pids+=($!)
    wait_port "$port" && export FLOCK_NODE_PORT="$port" FLOCK_NODE_DIR="$work/node"
  fi
fi

# Root hands the servers to an unprivileged account; anyone else runs them as
# themselves.
if [ "$(id -u)" = 0 ]; then
  run_as=(runuser -u nobody --)
  sink_user=(-u nobody)
  svc_user=nobody
  svc_group="$(id -gn nobody)"
else
  run_as=()
  sink_user=()
  svc_user="$(id -un)"
  svc_group="$(id -gn)"
fi

sink="$(command -v smtp-sink || echo /usr/sbin/smtp-sink)"
if [ -x "$sink" ]; then
  start_sink() {  # NAME OPTIONS...
    local name="$1"
    shift
    local port
    port="$(free_port)"
    "$sink" "${sink_user[@]}" "$@" "127.0.0.1:$port" 64 >"$work/sink-$name.log" 2>&1 &
    pids+=($!)
    wait_port "$port" && export "FLOCK_SINK_${name}_PORT=$port"
  }
  start_sink PLAIN
  start_sink NOPIPE -p
  start_sink REJECT -f RCPT -B "550 5.1.1 Recipient address rejected"
  start_sink BUSY -Q MAIL
  start_sink SLOW -p -w 3
fi

dovecot_bin="$(command -v dovecot || echo /usr/sbin/dovecot)"
if [ -x "$dovecot_bin" ]; then
  d="$work/dovecot"
  mkdir -p "$d/run" "$d/state" "$d/home"
  port="$(free_port)"
  printf '%s:{PLAIN}%s\n' "$FLOCK_TEST_USER" "$FLOCK_TEST_PASSWORD" >"$d/passwd"
  uid="$(id -u "$svc_user")"
  gid="$(id -g "$svc_user")"
  cat >"$d/dovecot.conf" <<CONF
base_dir = $d/run
state_dir = $d/state
log_path = $d/dovecot.log
info_log_path = $d/dovecot.log
protocols = pop3
listen = 127.0.0.1
default_internal_user = $svc_user
default_internal_group = $svc_group
default_login_user = $svc_user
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
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
  inet_listener pop3s {
    port = 0
  }
}
service anvil {
  chroot =
}
service stats {
  unix_listener stats-reader {
    user = $svc_user
  }
  unix_listener stats-writer {
    user = $svc_user
  }
}
CONF
  chown -R "$svc_user:$svc_group" "$d"
  "${run_as[@]}" "$dovecot_bin" -F -c "$d/dovecot.conf" >"$work/dovecot.out" 2>&1 &
  pids+=($!)
  if wait_port "$port"; then export FLOCK_POP3_PORT="$port"; else cat "$work/dovecot.out" >&2; fi
fi

"$test_bin" "$@"
