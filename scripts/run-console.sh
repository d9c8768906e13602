#!/usr/bin/env bash
# Starts the simulated platform on loopback, points the console at it and starts the console.
# Called by ./run.sh after the build; QV_BUILD names the build folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BIN="$QV_BUILD/bin"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: start ./run.sh from a desktop session (or try: xvfb-run -a ./run.sh)." >&2
    exit 1
fi

PASSWORD="$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
LOG="$QV_BUILD/fakeplatform.log"
# With influxd installed, the fake also serves a few days of the demo points' history.
HISTORY=()
[ -x /usr/bin/influxd ] && HISTORY=(--influx 3)
FAKE_PID=""
trap '[ -n "$FAKE_PID" ] && { kill "$FAKE_PID" 2>/dev/null || true; wait "$FAKE_PID" 2>/dev/null || true; }' EXIT
qv_start_fakeplatform "$LOG" --password "$PASSWORD" "${HISTORY[@]}" || exit 1
PORT="$FAKE_PORT"

# The console reads its logon defaults from QVConsole.ini beside it (CR LF lines).
printf '[Logon]\r\nIpAddr=127.0.0.1\r\nIpPort1=6180\r\nIpPort2=%s\r\nEnt=Root\r\nUser=admin\r\nRecent=0\r\nRegistMode=0\r\n' \
    "$PORT" >"$BIN/QVConsole.ini"

echo "Simulated platform on 127.0.0.1:$PORT (its frames are logged to $LOG)."
echo "Log on as application group Root, account admin, password: $PASSWORD"
"$BIN/QVConsole" || true
