#!/usr/bin/env bash
# Takes the README's pictures: each scene runs in a virtual X server (Xvfb).
USAGE="usage: scripts/screenshots.sh"
case "$#:${1:-}" in
0:) ;;
*:-h | *:--help)
    echo "$USAGE"
    echo "Builds everything and retakes the README's pictures of the console and the account library"
    echo "under Xvfb, overwriting them in docs/."
    exit 0
    ;;
*) echo "$USAGE (it takes no word)" >&2; exit 2 ;;
esac
source "$(dirname "$0")/common.sh"
qv_install_packages "$QV_ROOT/scripts/packages-run.txt" "$QV_ROOT/scripts/packages-shots.txt"
qv_build
mkdir -p "$QV_ROOT/docs"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1366x768x24" "$QV_BUILD/console/app/qv_console_shot" console "$QV_ROOT/docs/console.png"
xvfb-run -a -s "-screen 0 1366x768x24" "$QV_BUILD/console/app/qv_console_shot" device "$QV_ROOT/docs/device-window.png"
xvfb-run -a -s "-screen 0 1366x768x24" "$QV_BUILD/console/app/qv_console_shot" platform "$QV_ROOT/docs/platform-data.png"
xvfb-run -a -s "-screen 0 1366x768x24" "$QV_BUILD/console/app/qv_console_shot" apps "$QV_ROOT/docs/edge-apps.png"
xvfb-run -a -s "-screen 0 1366x768x24" "$QV_BUILD/accounts/testhelpers/accounts_shot" "$QV_BUILD/bin/QVAccounts.so" "$QV_ROOT/docs/accounts-users.png"
xvfb-run -a -s "-screen 0 1366x768x24" "$QV_BUILD/console/app/qv_console_shot" soe "$QV_ROOT/docs/device-soe.png"
xvfb-run -a -s "-screen 0 1366x768x24" "$QV_BUILD/console/app/qv_console_shot" monitor "$QV_ROOT/docs/client-monitor.png"
# The history scene queries the demo run's series: a platform with a day of the demo points.
PASSWORD="$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
FAKE_PID=""
trap '[ -n "$FAKE_PID" ] && { kill "$FAKE_PID" 2>/dev/null || true; wait "$FAKE_PID" 2>/dev/null || true; }' EXIT
qv_start_fakeplatform "$QV_BUILD/fakeplatform-shots.log" --password "$PASSWORD" --influx 1
xvfb-run -a -s "-screen 0 1366x768x24" "$QV_BUILD/console/app/qv_console_shot" history \
    "$QV_ROOT/docs/history-query.png" "$FAKE_PORT" "$PASSWORD"
echo "Wrote the pictures in $QV_ROOT/docs"
