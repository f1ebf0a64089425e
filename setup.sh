#!/bin/sh
# Installs what building and testing Quorin needs on a Debian machine.
set -e
need=""
for pkg in cmake g++ g++-multilib libgtest-dev python3 nodejs npm; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
if [ -n "$need" ]; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends $need
fi
# The rules oracle of the tests (chess.js), pinned in tests/oracle.
if [ -f tests/oracle/package-lock.json ] && [ ! -d tests/oracle/node_modules ]; then
  (cd tests/oracle && npm ci --no-audit --no-fund)
fi
