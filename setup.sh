#!/bin/sh
# Installs what building Quorin needs on a Debian machine; with "test",
# also what its tests need.
set -e
need=""
want_command() { command -v "$1" >/dev/null 2>&1 || need="$need $2"; }
want_package() { dpkg -s "$1" >/dev/null 2>&1 || need="$need $1"; }
want_command cmake cmake
want_command g++ g++
want_package g++-multilib
[ -d /usr/src/googletest ] || need="$need libgtest-dev"
if [ "$1" = "test" ]; then
  want_command python3 python3
  # Node.js may come from another source that bundles npm; ask for npm only when missing.
  want_command node nodejs
  want_command npm npm
  # xboard lands in /usr/games, which root's PATH lacks: ask dpkg.
  want_package xboard
  want_package xvfb
  # The Windows programs, cross-built, and wine to run them: wine64 for
  # quorin.exe, Debian's 32-bit wine (an i386 package) for quorin32.exe.
  want_command x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64-win32
  want_command i686-w64-mingw32-g++-win32 g++-mingw-w64-i686-win32
  want_package wine64
  want_package wine32:i386
fi
if [ -n "$need" ]; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  case "$need" in
    *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 ;;
  esac
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends $need
fi
# The rules oracle of the tests (chess.js), pinned in tests/oracle.
if [ "$1" = "test" ] && [ -f tests/oracle/package-lock.json ] && [ ! -d tests/oracle/node_modules ]; then
  (cd tests/oracle && npm ci --no-audit --no-fund)
fi
