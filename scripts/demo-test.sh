#!/usr/bin/env bash
# The demo end to end, headless: starts each ./run.sh variant, waits until its program shows
# the demo's data, then stops it and checks that everything it started has ended. The programs
# write what their windows show to a probe folder (QV_UI_PROBE) and take clicks from there.
# ctest runs it as DemoRun; QV_BUILD names the build folder.
set -euo pipefail
USAGE="usage: scripts/demo-test.sh"
case "$#:${1:-}" in
0:) ;;
*:-h | *:--help)
    echo "$USAGE"
    echo "Starts each ./run.sh variant headless on the build in QV_BUILD (build unless set), checks what"
    echo "its program shows and that stopping it ends all it started (ctest runs it as DemoRun)."
    exit 0
    ;;
*) echo "$USAGE (it takes no word)" >&2; exit 2 ;;
esac
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QV_BUILD="${QV_BUILD:-$ROOT/build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QV_DEMO_HISTORY=0
TMP="$(mktemp -d)"
export QV_RUNTIME_DIR="$TMP/run"
mkdir -p "$QV_RUNTIME_DIR"
# A program folder of its own: the updater closes the client programs of its folder before an
# update, and the ones of this test must be the only ones it can find there.
export QV_DEMO_BIN="$TMP/bin"
cp -a "$QV_BUILD/bin" "$QV_DEMO_BIN"
export QV_DEMO_WORK="$TMP/work"
# The mapped port: a free one rather than the demo's 15020, which another run may hold.
QV_DEMO_TCP_PORT="$(source "$ROOT/scripts/common.sh" && qv_free_port tcp)"
export QV_DEMO_TCP_PORT
RUN_PID=""
VARIANT=""

# stretch SECONDS: the seconds times the tests' time factor (QV_TEST_TIME_FACTOR, at least 1).
stretch() {
    awk -v s="$1" -v f="${QV_TEST_TIME_FACTOR:-1}" 'BEGIN { f = f + 0; if (f < 1) f = 1; printf "%d", s * f + 0.5 }'
}

stop_variant() {
    [ -n "$RUN_PID" ] || return 0
    kill -TERM "$RUN_PID" 2>/dev/null || true
    local limit
    limit="$(stretch 3)"
    for _ in $(seq 1 $((limit * 10))); do
        kill -0 "$RUN_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$RUN_PID" 2>/dev/null; then
        kill -KILL "$RUN_PID" 2>/dev/null || true
        echo "FAIL $VARIANT: ./run.sh did not end within $limit s of SIGTERM" >&2
        RUN_PID=""
        return 1
    fi
    wait "$RUN_PID" 2>/dev/null || true
    RUN_PID=""
    # Stopped, it says so, and not that its program failed.
    if ! grep -q 'The demo was stopped (SIGTERM)' "$TMP/$VARIANT.out" || grep -q 'ended with exit code' "$TMP/$VARIANT.out"; then
        echo "FAIL $VARIANT: ./run.sh did not say it was stopped: $(tail -n 3 "$TMP/$VARIANT.out")" >&2
        return 1
    fi
    left_behind
}

# left_behind: fails when the ended variant left a shared-memory block of its runtime folder in
# /dev/shm, or a window socket or property name in the folder itself.
left_behind() {
    local tag left
    tag="$(stat -c 'qv-%u-%D-%i' "$QV_RUNTIME_DIR" | awk -F- '{ printf "qv-%s-%s-%x-", $2, $3, $4 }')"
    left="$(ls /dev/shm | grep -F "$tag" || true) $(ls "$QV_RUNTIME_DIR" | grep -E '^(wnd-|prop\.|tmp\.)' || true)"
    [ -z "${left// /}" ] || { echo "FAIL $VARIANT: left behind: $left" >&2; return 1; }
}
# A second demo started beside the current one (the README's two demos).
SECOND_PID=""
stop_second() {
    [ -n "$SECOND_PID" ] || return 0
    kill -TERM "$SECOND_PID" 2>/dev/null || true
    wait "$SECOND_PID" 2>/dev/null || true
    SECOND_PID=""
}
trap 'stop_second; stop_variant || true; rm -rf "$TMP"' EXIT

fail() {
    echo "FAIL $VARIANT: $*" >&2
    for f in "$TMP/$VARIANT.out" "$QV_UI_PROBE"/*.txt "$QV_DEMO_WORK"/*.log; do
        [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
    done
    exit 1
}

start_variant() {
    VARIANT="$1"
    export QV_UI_PROBE="$TMP/probe-$VARIANT"
    mkdir -p "$QV_UI_PROBE"
    "$ROOT/run.sh" "$VARIANT" >"$TMP/$VARIANT.out" 2>&1 &
    RUN_PID=$!
    echo "== ./run.sh $VARIANT"
}

# shows PROGRAM REGEX: the program's window dump has a line matching REGEX.
shows() { grep -qE "$2" "$QV_UI_PROBE/$1.txt" 2>/dev/null; }

# wait_for SECONDS DESCRIPTION COMMAND...: until COMMAND succeeds, the seconds stretched.
wait_for() {
    local seconds what="$2"
    seconds="$(stretch "$1")"
    shift 2
    for _ in $(seq 1 $((seconds * 5))); do
        "$@" && { echo "   $what"; return 0; }
        kill -0 "$RUN_PID" 2>/dev/null || fail "./run.sh ended before: $what"
        sleep 0.2
    done
    fail "no $what within $seconds s"
}

# act PROGRAM LINE: one probe command (click TEXT, password TEXT, close TITLE).
act() { printf '%s\n' "$2" >>"$QV_UI_PROBE/$1.do"; }

echoes() {  # echoes PORT: a line sent to the local port comes back
    python3 - "$1" <<'EOF' 2>/dev/null
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=3)
s.settimeout(3)
s.sendall(b"through the mapped port\n")
got = b""
while not got.endswith(b"\n"):
    part = s.recv(100)
    if not part:
        break
    got += part
sys.exit(0 if got == b"through the mapped port\n" else 1)
EOF
}

# The console: logon with the printed password, the gateways in the tree, and the updater it
# starts at logon lists the simulated store's module.
start_variant console
wait_for 120 "the password printed" grep -q 'password: ' "$TMP/console.out"
act QVConsole "password $(sed -n 's/.*password: //p' "$TMP/console.out")"
act QVConsole "click 登录"
wait_for 60 "the demo gateways in the navigation tree" shows QVConsole '^row	一号泵站网关'
wait_for 60 "the console's updater lists the demo module" shows QVPatcher '^row	.*DemoNotes'
# A second demo of this program folder, with a work folder of its own, is refused at once and
# writes nothing there: the first one keeps its ports in the ini files and the updater's cache.
first_files() { md5sum "$QV_DEMO_BIN/QVConsole.ini" "$QV_DEMO_BIN/QVPatcher.ini" && ls -d "$QV_DEMO_BIN/QVStoreCache"; }
before="$(first_files)"
refused_at=$SECONDS
if QV_DEMO_WORK="$TMP/work3" "$ROOT/run.sh" console >"$TMP/second.out" 2>&1; then
    fail "a second demo of the same program folder ran"
fi
grep -q "A demo is already running with $QV_DEMO_BIN" "$TMP/second.out" ||
    fail "the second demo of the same program folder did not say why: $(cat "$TMP/second.out")"
[ $((SECONDS - refused_at)) -le "$(stretch 5)" ] || fail "the second demo took $((SECONDS - refused_at)) s to be refused"
[ "$(first_files 2>&1)" = "$before" ] || fail "the refused demo changed the first one's files: $(first_files 2>&1)"
echo "   a second demo of the same program folder refused, the first one's files untouched"
# The README's way to a second demo: a copy of the program folder and a work folder of its own.
# Without the copy, or in the first one's runtime folder (where its console ends at once), the
# script says why and fails; with them, its console and updater run beside the first ones.
mkdir -p "$TMP/empty"
if QV_DEMO_BIN="$TMP/empty" QV_DEMO_WORK="$TMP/work2" "$ROOT/run.sh" console >"$TMP/second.out" 2>&1; then
    fail "a demo with an empty QV_DEMO_BIN ran"
fi
grep -q 'lacks QVConsole' "$TMP/second.out" || fail "an empty QV_DEMO_BIN was not named: $(cat "$TMP/second.out")"
cp -a "$QV_BUILD/bin" "$TMP/bin2"
if QV_DEMO_BIN="$TMP/bin2" QV_DEMO_WORK="$TMP/work2" "$ROOT/run.sh" console >"$TMP/second.out" 2>&1; then
    fail "a second console in the first one's runtime folder ran"
fi
grep -q 'QVConsole ended at once (exit code 0' "$TMP/second.out" ||
    fail "the console that ended at once was not reported: $(cat "$TMP/second.out")"
# The running console is the first demo's, of another program folder: nothing came forward.
grep -q 'It is not the QVConsole of this program folder' "$TMP/second.out" ||
    fail "the console that ended at once was said to come to the front: $(cat "$TMP/second.out")"
echo "   an empty program folder and a console that ended at once reported"
SECOND_PROBE="$TMP/probe-second"
mkdir -p "$SECOND_PROBE"
env -u QV_RUNTIME_DIR QV_DEMO_BIN="$TMP/bin2" QV_DEMO_WORK="$TMP/work2" QV_UI_PROBE="$SECOND_PROBE" \
    "$ROOT/run.sh" console >"$TMP/second.out" 2>&1 &
SECOND_PID=$!
wait_for 120 "the second demo's password printed" grep -q 'password: ' "$TMP/second.out"
printf 'password %s\nclick 登录\n' "$(sed -n 's/.*password: //p' "$TMP/second.out")" >>"$SECOND_PROBE/QVConsole.do"
wait_for 60 "the second demo's gateways" grep -qsE '^row	一号泵站网关' "$SECOND_PROBE/QVConsole.txt"
wait_for 60 "the second demo's updater lists the module" grep -qsE '^row	.*DemoNotes' "$SECOND_PROBE/QVPatcher.txt"
shows QVConsole '^row	一号泵站网关' || fail "the first console lost its tree beside the second"
stop_second
stop_variant

# The port-mapping program: unattended logon, one TCP channel; started, it echoes through the
# simulated programming server.
start_variant porthub
wait_for 120 "the channel's port" grep -q 'nc 127.0.0.1 ' "$TMP/porthub.out"
PORT="$(sed -n 's/.*nc 127\.0\.0\.1 \([0-9]*\).*/\1/p' "$TMP/porthub.out")"
# The autorun file gives the channel's settings: no dialog asks for them.
wait_for 60 "the channel's run window" shows QVPortHub '^button	启动$'
if shows QVPortHub '^window	QDialog	TCP映射参数'; then
    fail "the unattended start asked for the TCP settings"
fi
act QVPortHub "click 启动"
wait_for 60 "the echo through the mapped port $PORT" echoes "$PORT"
# A second demo with the same folders says so at once and leaves the first alone.
if "$ROOT/run.sh" porthub >"$TMP/second.out" 2>&1; then
    fail "a second ./run.sh porthub with the same folders ran"
fi
grep -q 'A demo is already running' "$TMP/second.out" || fail "the second ./run.sh did not say why: $(cat "$TMP/second.out")"
echoes "$PORT" || fail "the first demo stopped echoing after the second ./run.sh"
echo "   a second demo with the same folders refused"
stop_variant

# The device bridge: unattended logon, the LAN gateway activated and relayed.
start_variant fieldgate
wait_for 120 "a relayed gateway in the bridge's tree" shows QVFieldGate '^row	127\.0\.0\.1:[0-9]+$'
wait_for 30 "the gateway's line echoed through the relay" \
    grep -q 'gateway line echoed through the bridge' "$QV_DEMO_WORK/bridge-peers.log"
stop_variant

# The updater: the demo module offered, then installed by 一键更新.
start_variant patcher
wait_for 120 "the demo module's update row" shows QVPatcher '^row	.*DemoNotes.*可以更新'
act QVPatcher "click 一键更新"
wait_for 60 "the module installed" shows QVPatcher '^row	.*DemoNotes.*安装完成'
[ -f "$QV_DEMO_BIN/DemoNotes/readme.txt" ] || fail "DemoNotes/readme.txt is not in the program folder"
stop_variant

# The account library: each dialog with the simulated server's answer.
start_variant accounts
wait_for 120 "the host's window" shows qv_demoaccounts '^button	用户管理 \(admin\)$'
act qv_demoaccounts "click 帐号设置 (operator)"
wait_for 30 "the account's binding codes from the server" shows qv_demoaccounts '^edit	QV-DEMO-0001;QV-DEMO-0002$'
act qv_demoaccounts "close 帐号配置"
act qv_demoaccounts "click 用户管理 (admin)"
wait_for 30 "the server's user list" shows qv_demoaccounts '^row	1 \| operator \|'
act qv_demoaccounts "close 用户管理"
act qv_demoaccounts "click 帐号注册"
wait_for 30 "the registration dialog linked to the server" shows qv_demoaccounts '^label	网络通讯准备就绪'
act qv_demoaccounts "close 用户注册"
stop_variant

echo "All five demo variants showed their data."
