#!/bin/sh
# Runs one test program against a real Secret Service: a private D-Bus
# session bus with its own gnome-keyring-daemon, in a throw-away HOME, the
# keyring unlocked from standard input with a password made for this run.
# DISPLAY is unset so no unlock prompt can open (with one open, libsecret
# waits forever), and the whole run is bounded by a time-out.
#
#   run_in_keyring.sh PROGRAM [ARGS...]
#
# Exits 77 (skipped) when the session tools are not installed.
set -eu

for tool in dbus-run-session gnome-keyring-daemon timeout od; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_in_keyring: $tool is not installed (scripts/setup installs it)" >&2
    exit 77
  fi
done

home=$(mktemp -d "${TMPDIR:-/tmp}/orvalis-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/run"

HOME="$home"
XDG_DATA_HOME="$home/.local/share"
XDG_CONFIG_HOME="$home/.config"
XDG_CACHE_HOME="$home/.cache"
XDG_RUNTIME_DIR="$home/run"
ORVALIS_KEYRING_SESSION=1
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR ORVALIS_KEYRING_SESSION
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

ORVALIS_KEYRING_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export ORVALIS_KEYRING_PASSWORD

timeout 60 dbus-run-session -- sh -c '
  if ! printf %s "$ORVALIS_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    echo "run_in_keyring: gnome-keyring-daemon did not start" >&2
    exit 1
  fi
  unset ORVALIS_KEYRING_PASSWORD
  exec "$@"
' keyring-session "$@"
