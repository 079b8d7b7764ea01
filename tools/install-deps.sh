#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Flockpost need.
# Safe to run repeatedly: only missing packages are fetched.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev qtkeychain-qt6-dev
  breeze-icon-theme
  libgtest-dev libgmock-dev libicu-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core
  libhunspell-dev hunspell-en-us poppler-utils
  sqlite3 time
  python3 python3-aiosmtpd dovecot-pop3d postfix openssl nodejs
  xvfb xauth
  dbus-daemon gnome-keyring
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  # Postfix asks how it should run: local mail only, so a system service that
  # starts anyway never talks to the network. The tests run private instances
  # with their own configuration and ports and never use the system's.
  printf '%s\n' "postfix postfix/main_mailer_type select Local only" \
    "postfix postfix/mailname string localhost" | debconf-set-selections
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node packages the tests use (mailparser reads messages back, smtp-server is
# one of the test mail servers), kept in a cache folder outside the source
# tree; the tests look in the same place.
if ! command -v npm >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing: npm (run as root to install it)" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
NODE_CACHE="${FLOCKPOST_NODE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/flockpost/node}"
NODE_PACKAGES=(mailparser@3.14.2 smtp-server@3.21.6)
for p in "${NODE_PACKAGES[@]}"; do
  if ! grep -qs "\"version\": \"${p##*@}\"" "$NODE_CACHE/node_modules/${p%@*}/package.json"; then
    mkdir -p "$NODE_CACHE"
    npm install --prefix "$NODE_CACHE" --no-audit --no-fund --loglevel=error "${NODE_PACKAGES[@]}"
    break
  fi
done
