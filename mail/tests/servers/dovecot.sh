# Sourced by the server scripts: a private Dovecot serving POP3 on 127.0.0.1
# from a folder of its own. Dovecot takes its port from the configuration, so
# with_socket.py binds the socket, writes its port there and hands the socket
# to Dovecot the way systemd does: no other process can take the port.

dovecot_servers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# write_dovecot_conf DIR USER GROUP < SETTINGS: writes DIR/dovecot.conf with
# the folders, logs and services every private Dovecot has, its processes run
# as USER:GROUP, and the lines of SETTINGS (encryption, log-in, mailboxes).
write_dovecot_conf() {
  local d="$1" user="$2" group="$3"
  mkdir -p "$d/run" "$d/state"
  {
    cat <<CONF
base_dir = $d/run
state_dir = $d/state
log_path = $d/dovecot.log
info_log_path = $d/dovecot.log
protocols = pop3
listen = 127.0.0.1
default_internal_user = $user
default_internal_group = $group
default_login_user = $user
CONF
    cat
    cat <<CONF
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = @PORT@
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
    user = $user
  }
  unix_listener stats-writer {
    user = $user
  }
}
CONF
  } >"$d/dovecot.conf"
}

# start_dovecot DIR RUN_AS OUTPUT: starts Dovecot on DIR/dovecot.conf in the
# background as the account RUN_AS ("-": this one), its output to OUTPUT. Sets
# dovecot_pid; ready.py file DIR/pop3.port $dovecot_pid gives the port.
start_dovecot() {
  local d="$1" run_as="$2" output="$3"
  local bin
  bin="$(command -v dovecot || echo /usr/sbin/dovecot)"
  /usr/bin/python3 "$dovecot_servers_dir/with_socket.py" "$d/pop3.port" "$d/dovecot.conf" \
    "$run_as" "$bin" -F -c "$d/dovecot.conf" >"$output" 2>&1 &
  dovecot_pid=$!
}
