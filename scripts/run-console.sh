#!/usr/bin/env bash
# Starts the simulated platform on loopback, points the console at it and starts the console.
# Called by ./run.sh after the build; QV_BUILD names the build folder.
set -euo pipefail
QV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QV_BUILD="${QV_BUILD:-$QV_ROOT/build}"
BIN="$QV_BUILD/bin"
FAKE="$QV_BUILD/testpeers/qv_fakeplatform"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: start ./run.sh from a desktop session (or try: xvfb-run -a ./run.sh)." >&2
    exit 1
fi

PASSWORD="$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
LOG="$QV_BUILD/fakeplatform.log"
# With influxd installed, the fake also serves a few days of the demo points' history.
HISTORY=()
[ -x /usr/bin/influxd ] && HISTORY=(--influx 3)
"$FAKE" --port 0 --password "$PASSWORD" "${HISTORY[@]}" 2>"$LOG" &
FAKE_PID=$!
trap 'kill "$FAKE_PID" 2>/dev/null || true; wait "$FAKE_PID" 2>/dev/null || true' EXIT

PORT=""
for _ in $(seq 1 300); do  # influxd may take some seconds to answer
    PORT="$(sed -n 's/^qv_fakeplatform: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$LOG" | head -n1)"
    [ -n "$PORT" ] && break
    kill -0 "$FAKE_PID" 2>/dev/null || { cat "$LOG" >&2; exit 1; }
    sleep 0.1
done
[ -n "$PORT" ] || { echo "The simulated platform did not start." >&2; exit 1; }

# The console reads its logon defaults from QVConsole.ini beside it (CR LF lines).
printf '[Logon]\r\nIpAddr=127.0.0.1\r\nIpPort1=6180\r\nIpPort2=%s\r\nEnt=Root\r\nUser=admin\r\nRecent=0\r\nRegistMode=0\r\n' \
    "$PORT" >"$BIN/QVConsole.ini"

echo "Simulated platform on 127.0.0.1:$PORT (its frames are logged to $LOG)."
echo "Log on as application group Root, account admin, password: $PASSWORD"
"$BIN/QVConsole" || true
