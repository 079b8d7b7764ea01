#!/usr/bin/env bash
# Sourced by the bounce round-trip test: starts a private Postfix on 127.0.0.1
# (its own configuration folder, queue and ports, chosen now) that takes mail
# for the domain example.test into Maildirs, and a Dovecot serving those
# Maildirs over POP3. Both run from the folder $servers and are stopped by
# stop_mail_servers. Postfix's master needs root; anything that can't be
# started is a failure (exit 1), never a skip. Each server binds a port of the
# system's choosing and hands it over itself (ready.py), so no other process
# can take it in between.
#   start_mail_servers MAILBOX...   (the existing users; password "pw-<user>")
# Exports FLOCK_RT_SMTP_PORT and FLOCK_RT_POP3_PORT.

mail_servers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../mail/tests/servers" && pwd)"
ready() {  # ready.py's arguments: prints the port the server reports
  /usr/bin/python3 "$mail_servers_dir/ready.py" "$@"
}
# shellcheck source=../../mail/tests/servers/dovecot.sh
. "$mail_servers_dir/dovecot.sh"

# wait_queue_empty: waits up to 30 s until the private Postfix holds no mail:
# everything it took is delivered or bounced, bounces included.
wait_queue_empty() {
  for _ in $(seq 1 300); do
    postqueue -c "$servers/postfix" -p 2>/dev/null | grep -q '^Mail queue is empty' && return 0
    sleep 0.1
  done
  echo "FAIL: Postfix still holds mail after 30 s:" >&2
  postqueue -c "$servers/postfix" -p >&2
  return 1
}

stop_mail_servers() {
  if [ -n "${servers:-}" ] && [ -f "$servers/postfix/main.cf" ]; then
    postfix -c "$servers/postfix" stop >/dev/null 2>&1 || true
  fi
  if [ -n "${dovecot_pid:-}" ]; then
    kill "$dovecot_pid" 2>/dev/null || true
    wait "$dovecot_pid" 2>/dev/null || true
  fi
}

start_mail_servers() {
  if [ "$(id -u)" != 0 ]; then
    echo "FAIL: the private Postfix needs root (its master process starts as root)" >&2
    return 1
  fi
  for p in /usr/sbin/postfix /usr/sbin/dovecot; do
    [ -x "$p" ] || { echo "FAIL: $p missing (tools/install-deps.sh installs it)" >&2; return 1; }
  done
  local pf="$servers/postfix" mail="$servers/mail" user
  local uid gid
  uid="$(id -u nobody)"
  gid="$(id -g nobody)"
  mkdir -p "$pf" "$servers/queue" "$servers/data" "$mail/example.test"
  : >"$servers/vmailbox"
  : >"$servers/passwd"
  for user in "$@"; do
    printf '%s@example.test example.test/%s/\n' "$user" "$user" >>"$servers/vmailbox"
    printf '%s@example.test:{PLAIN}pw-%s\n' "$user" "$user" >>"$servers/passwd"
  done
  chown -R "$uid:$gid" "$mail"
  chown postfix "$servers/data"
  cat >"$pf/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $servers/queue
data_directory = $servers/data
mail_owner = postfix
setgid_group = postdrop
myhostname = mx.example.test
mydomain = example.test
myorigin = example.test
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
relayhost =
alias_maps =
alias_database =
local_recipient_maps =
virtual_mailbox_domains = example.test
virtual_mailbox_base = $mail
virtual_mailbox_maps = texthash:$servers/vmailbox
virtual_uid_maps = static:$uid
virtual_gid_maps = static:$gid
virtual_minimum_uid = 1
smtpd_reject_unlisted_recipient = no
smtpd_recipient_restrictions = permit_mynetworks, reject
maillog_file = $servers/maillog
maillog_file_prefixes = $servers
smtputf8_enable = no
biff = no
queue_run_delay = 1s
minimal_backoff_time = 1s
CONF
  cat >"$pf/master.cf" <<CONF
127.0.0.1:0 inet n - n - - smtpd
pickup    unix  n - n 60 1 pickup
cleanup   unix  n - n -  0 cleanup
qmgr      unix  n - n 300 1 qmgr
rewrite   unix  - - n -  - trivial-rewrite
bounce    unix  - - n -  0 bounce
defer     unix  - - n -  0 bounce
trace     unix  - - n -  0 bounce
verify    unix  - - n -  1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n -  - proxymap
showq     unix  n - n -  - showq
error     unix  - - n -  - error
retry     unix  - - n -  - error
discard   unix  - - n -  - discard
smtp      unix  - - n -  - smtp
relay     unix  - - n -  - smtp
virtual   unix  - n n -  - virtual
anvil     unix  - - n -  1 anvil
scache    unix  - - n -  1 scache
postlog   unix-dgram n - n - 1 postlogd
CONF
  if ! postfix -c "$pf" start >"$servers/postfix.out" 2>&1; then
    echo "FAIL: Postfix did not start:" >&2
    cat "$servers/postfix.out" "$servers/maillog" >&2 2>/dev/null
    return 1
  fi
  # The master binds port 0 and keeps the socket for its smtpd processes.
  local master
  master="$(tr -d ' ' <"$servers/queue/pid/master.pid" 2>/dev/null)"
  if ! FLOCK_RT_SMTP_PORT="$(ready socket "${master:-0}")" ||
    ! ready greeting "$FLOCK_RT_SMTP_PORT" "220 " >/dev/null; then
    echo "FAIL: Postfix does not listen on 127.0.0.1" >&2
    cat "$servers/postfix.out" "$servers/maillog" >&2 2>/dev/null
    return 1
  fi

  local d="$servers/dovecot"
  write_dovecot_conf "$d" nobody "$(id -gn nobody)" <<CONF
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
first_valid_uid = $uid
passdb {
  driver = passwd-file
  args = scheme=PLAIN $servers/passwd
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$mail/%d/%n
}
mail_location = maildir:$mail/%d/%n
CONF
  chown -R "$uid:$gid" "$d" "$servers/passwd"
  start_dovecot "$d" nobody "$servers/dovecot.out"
  if ! FLOCK_RT_POP3_PORT="$(ready file "$d/pop3.port" "$dovecot_pid")" ||
    ! ready greeting "$FLOCK_RT_POP3_PORT" "+OK" >/dev/null; then
    echo "FAIL: Dovecot does not listen on 127.0.0.1" >&2
    cat "$servers/dovecot.out" "$d/dovecot.log" >&2 2>/dev/null
    return 1
  fi
  export FLOCK_RT_SMTP_PORT FLOCK_RT_POP3_PORT
}
