#!/usr/bin/env bash
# Starts one program of the demo with the simulated peers it needs, all on loopback, and stops
# them all when the program ends (or this script is stopped). Called by ./run.sh after the
# build: demo.sh [console|porthub|fieldgate|patcher|accounts], holding the demo's locks on the
# program folder (descriptor 8) and the work folder (9). The demo's files are written into the
# program folder (build/bin, or QV_DEMO_BIN); logs and downloads go to build/demo (or
# QV_DEMO_WORK).
USAGE="usage: scripts/demo.sh [console|porthub|fieldgate|patcher|accounts]"
# The words first: a usage asked for, or a word refused, touches nothing of a running demo.
[ $# -le 1 ] || { echo "$USAGE" >&2; exit 2; }
# An empty word is a word: only no word at all means the console.
case "${1-console}" in
console | porthub | fieldgate | patcher | accounts) ;;
-h | --help)
    echo "$USAGE"
    echo "Started by ./run.sh after the build (./run.sh --help says what each variant shows)."
    exit 0
    ;;
*) echo "$USAGE" >&2; exit 2 ;;
esac
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
VARIANT="${1-console}"
BIN="${QV_DEMO_BIN:-$QV_BUILD/bin}"
WORK="${QV_DEMO_WORK:-$QV_BUILD/demo}"
PEERS="$QV_BUILD/testpeers"
mkdir -p "$WORK"

# The program folder must hold the programs the variant runs: a QV_DEMO_BIN of its own is a
# copy of build/bin (cp -a build/bin FOLDER), which the build does not fill.
case "$VARIANT" in
console) NEEDED=(QVConsole QVPatcher QVPatcherLink.so) ;;
porthub) NEEDED=(QVPortHub) ;;
fieldgate) NEEDED=(QVFieldGate) ;;
patcher) NEEDED=(QVPatcher QVPatcherLink.so) ;;
accounts) NEEDED=(QVAccounts.so) ;;
*) NEEDED=() ;;
esac
MISSING=()
for f in "${NEEDED[@]}"; do
    [ -f "$BIN/$f" ] || MISSING+=("$f")
done
if [ ${#MISSING[@]} -ne 0 ]; then
    echo "The program folder $BIN lacks ${MISSING[*]}: a QV_DEMO_BIN of its own needs a copy of" >&2
    echo "the built programs first (cp -a $QV_BUILD/bin FOLDER)." >&2
    exit 1
fi

# A stop (Ctrl-C, SIGTERM) is taken from here on, before anything is started or made. Once it is,
# this shell runs no command substitution ($(...), nor <(...)): bash 5.2 runs a trap that is
# pending when it begins to parse one in the middle of that parse, where the trap's action fails
# as a syntax error ("unexpected EOF while looking for matching `)'") instead of running, and the
# script goes on, or ends with 2. A stop that comes during one substitution meets the next one of
# the same command, and one that comes just before a substitution meets it. Functions set
# variables instead (into, since, wait_line, free_port); what runs in the processes they start
# (a pipeline's parts) takes no trap of this shell.
OWN_RUNTIME=""
SCRATCH="$WORK/.demo-output"
REMOVE_AT_EXIT=()
# Every process started here leads a process group of its own (setsid), so that what it starts
# in turn (influxd, http.server, the updater the console starts) stops with it. Each is this
# script's to stop from its fork on: a stop that comes before its pid is in the list takes it
# from $! (every background job here is such a process).
GROUPS_STARTED=()
# stopped HOW: the demo ends because it was asked to, and says so. A second stop while it ends
# changes nothing.
stopped() {
    trap '' INT TERM
    echo "The demo was stopped ($1); everything it started ends now." >&2
    exit 130
}

# into VAR COMMAND...: VAR gets what COMMAND prints, without its last newline; as VAR="$(COMMAND)"
# would, without the substitution.
into() {
    local into_var="$1"
    shift
    "$@" >"$SCRATCH"
    IFS= read -r -d '' "$into_var" <"$SCRATCH" || true
    printf -v "$into_var" '%s' "${!into_var%$'\n'}"
}

# leader_runs PID: the process runs (not ended, nor a zombie that was not yet waited for).
leader_runs() {
    local stat
    { IFS= read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat="${stat##*) }"  # the state follows the last ')': the name may hold one
    [ "${stat%% *}" != Z ]
}
# The functions below run only while the demo ends, with the stop signals ignored (stop_all):
# their substitutions meet no trap.
# running_groups: the started groups in which a process still runs, one pass over /proc for all
# of them. An ended process counts as gone before it is reaped: a leader is reaped at the end
# (its pid, and so its group's id, stays ours until then), a member by whoever reaps it (pid 1,
# which may take its time).
running_groups() {
    { cat /proc/[0-9]*/stat 2>/dev/null || true; } |
        awk -v groups="${GROUPS_STARTED[*]}" '
            BEGIN { n = split(groups, g, " "); for (i = 1; i <= n; i++) want[g[i]] = 1 }
            { sub(/^.*\) /, "") } ($3 in want) && $1 != "Z" && !seen[$3]++ { print $3 }'
}
# now_ms: the clock in milliseconds.
now_ms() {
    local t="${EPOCHREALTIME/[.,]/}"
    echo $((10#$t / 1000))
}
# wait_groups MS: waits up to MS milliseconds until no started group runs.
wait_groups() {
    local until=$(($(now_ms) + $1))
    while [ -n "$(running_groups)" ] && [ "$(now_ms)" -lt "$until" ]; do
        sleep 0.1
    done
}
stop_all() {
    trap '' INT TERM
    local i pid
    local -A asked=()
    if [ -n "${!-}" ] && [[ " ${GROUPS_STARTED[*]} " != *" $! "* ]]; then
        GROUPS_STARTED+=("$!")
    fi
    # A program that still runs is asked to end, with the group it leads. What a program that
    # ended has left in its group ends by itself first: the updater the console started has
    # the console's exit request, and a SIGTERM now would cut its own end short.
    for ((i = ${#GROUPS_STARTED[@]} - 1; i >= 0; i--)); do
        pid="${GROUPS_STARTED[i]}"
        if leader_runs "$pid"; then
            # A fork stopped before its setsid leads no group yet: it is reached by its pid. Never
            # both: the programs take a second stop as one to end at once, without their cleanup.
            kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
            asked[$pid]=1
        fi
    done
    [ ${#GROUPS_STARTED[@]} -eq 0 ] || wait_groups 1000
    for pid in $([ ${#GROUPS_STARTED[@]} -eq 0 ] || running_groups); do
        [ -n "${asked[$pid]:-}" ] || kill -TERM -- "-$pid" 2>/dev/null || true
    done
    [ ${#GROUPS_STARTED[@]} -eq 0 ] || wait_groups 5000
    for pid in "${GROUPS_STARTED[@]}"; do
        kill -KILL -- "-$pid" 2>/dev/null || true
    done
    # A killed process still runs until its core gets to it (seconds on a busy machine): the
    # demo ends after its groups, not before.
    [ ${#GROUPS_STARTED[@]} -eq 0 ] || wait_groups 5000
    for pid in "${GROUPS_STARTED[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [ ${#REMOVE_AT_EXIT[@]} -eq 0 ] || rm -f "${REMOVE_AT_EXIT[@]}"
    rm -f "$SCRATCH"
    [ -z "$OWN_RUNTIME" ] || rm -rf "$OWN_RUNTIME"
}
trap 'stopped Ctrl-C' INT
trap 'stopped SIGTERM' TERM
trap stop_all EXIT

# Each program runs once per user and runtime folder, whatever its program folder: its lock,
# its window's name and the updater's mailbox live there. A demo of another program folder
# gets a runtime folder of its own, so its programs run beside those of the first demo
# instead of ending at once (unless QV_RUNTIME_DIR names one).
if [ -z "${QV_RUNTIME_DIR:-}" ] && ! [ "$BIN" -ef "$QV_BUILD/bin" ]; then
    into OWN_RUNTIME mktemp -d /tmp/quorvex-demo.XXXXXX
    export QV_RUNTIME_DIR="$OWN_RUNTIME"
fi

# Without a desktop's session bus, D-Bus's library would start one on the X display
# (dbus-launch, which stays with its dbus-daemon after the program has ended, until the display
# ends, and leaves a file under ~/.dbus): the demo's programs get no bus instead, and work as
# they do without one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS="disabled:"
fi

# start_group LOG PROGRAM ARGS...: sets STARTED_PID. The demo's locks stay the script's.
start_group() {
    local log="$1"; shift
    : >"$log"  # before wait_line looks: an earlier run's lines would answer it
    "${QV_SPAWN[@]}" setsid "$@" >"$log" 2>&1 8<&- 9>&- &
    STARTED_PID=$!
    GROUPS_STARTED+=("$STARTED_PID")
}

# wait_line VAR LOG ERE: VAR gets the first group of the first line of LOG that matches the
# extended regular expression, waiting up to 30 s for it.
wait_line() {
    local i
    for ((i = 0; i < 300; i++)); do
        qv_log_match "$@" && return 0
        sleep 0.1
    done
    echo "Did not start; its log ($2):" >&2
    cat "$2" >&2
    return 1
}

# free_port VAR tcp|udp
free_port() { into "$1" qv_free_port "$2"; }

# The demo's platform password, new for each run.
into PASSWORD od -An -N4 -tx1 /dev/urandom
PASSWORD="${PASSWORD// /}"

# since VAR START: VAR gets the seconds since START ($EPOCHREALTIME), one decimal.
since() {
    local from="${2/[.,]/}" to="${EPOCHREALTIME/[.,]/}" tenths
    tenths=$(((10#$to - 10#$from + 50000) / 100000))
    printf -v "$1" '%d.%d' $((tenths / 10)) $((tenths % 10))
}

start_platform() {
    local history=() started="$EPOCHREALTIME" rc=0
    # With influxd installed, the console's history dialog gets a few days of the demo points.
    if [ "$VARIANT" = console ] && [ -x /usr/bin/influxd ] && [ "${QV_DEMO_HISTORY:-1}" != 0 ]; then
        history=(--influx 3)
        echo "Starting the simulated platform and its history database (influxd, filled with 3 days of"
        echo "the demo points): some seconds, half a minute on a busy machine..."
    else
        echo "Starting the simulated platform..."
    fi
    qv_start_fakeplatform "$WORK/fakeplatform.log" --password "$PASSWORD" --progserver "${history[@]}" 8<&- || rc=$?
    # Stopped with the rest even when it did not come up in time.
    GROUPS_STARTED+=("$FAKE_PID")
    [ "$rc" -eq 0 ] || exit 1
    PLATFORM_PORT="$FAKE_PORT"
    local took
    since took "$started"
    echo "Simulated platform on 127.0.0.1:$PLATFORM_PORT, up after $took s (its frames are logged to $WORK/fakeplatform.log)."
}

# The application store and its downloads; every updater of the demo reads QVPatcher.ini, so
# none of them reaches for the store's built-in address on the internet.
start_store() {
    echo "Starting the simulated application store..."
    start_group "$WORK/store.log" "$PEERS/qv_demopeers" --dir "$WORK" --store
    local store base
    wait_line store "$WORK/store.log" '^qv_demopeers: store on 127\.0\.0\.1:([0-9]+)$' || exit 1
    wait_line base "$WORK/store.log" '^qv_demopeers: packages on (http:.*)$' || exit 1
    printf '[Store]\nHost=127.0.0.1\nPort=%s\nDownloadBase=%s\n' "$store" "$base" >"$BIN/QVPatcher.ini"
    # Each run offers the demo module afresh: forget what an earlier run installed.
    rm -rf "$BIN/DemoNotes" "$BIN/QVStoreCache"
}

# Run the program in the foreground of this script, in a group of its own, and end as it ended:
# a program that a second start found running (it ends at once with 0 and says so) fails the
# demo, and so does one that ends with another exit code; one ended from outside by SIGTERM or
# SIGINT (130 or 143: the programs end with 0 on their own handler, so this is one killed before
# it, or the account host), or by the loss of its display, is a stop of the demo, as a SIGTERM
# to this script is. A program that ends with 0 by itself (closed, its logon cancelled) ends
# the demo with 0, however soon.
run_program() {
    local name="$1" log="$WORK/$1.log"; shift
    local started="$EPOCHREALTIME" rc=0
    start_group "$log" "$@"
    local pid="$STARTED_PID"
    wait "$pid" || rc=$?
    local ran
    since ran "$started"
    # Ctrl-C under xvfb-run ends the X server too, and the program may end of that (Qt's exit
    # code 1) before this script has taken its own Ctrl-C.
    if [ "$rc" -ne 0 ] && grep -q 'The X11 connection broke' "$log" 2>/dev/null; then
        stopped "$name lost its display: its X server ended, as Ctrl-C under xvfb-run ends it"
    fi
    case "$rc" in
    130) stopped "$name was ended by SIGINT from outside the demo" ;;
    143) stopped "$name was ended by SIGTERM from outside the demo" ;;
    esac
    # The log holds what the program starts, too (the console's updater): only its own line counts.
    if [ "$rc" -eq 0 ] && grep -q "^$name: already running " "$log" 2>/dev/null; then
        echo "$name ended at once (exit code 0 after $ran s); its log ($log):" >&2
        tail -n 20 "$log" >&2
        echo "Another $name runs in this runtime folder (${QV_RUNTIME_DIR:-the default one})," >&2
        echo "and one runs per user whatever its program folder." >&2
        if grep -q "^$name: already running from this program folder" "$log" 2>/dev/null; then
            echo "It is the $name of this program folder ($BIN): its window comes to the front instead." >&2
        else
            echo "It is not the $name of this program folder ($BIN), so nothing comes to the front." >&2
        fi
        echo "End it, or run this demo with a QV_DEMO_BIN of its own and no QV_RUNTIME_DIR." >&2
        exit 1
    fi
    [ "$rc" -eq 0 ] && return 0
    if [ "${ran%.*}" -lt 3 ]; then
        echo "$name ended at once (exit code $rc after $ran s); its log ($log):" >&2
        tail -n 20 "$log" >&2
    else
        echo "$name ended with exit code $rc after $ran s (its log: $log)." >&2
    fi
    exit "$rc"
}

# An autorun file left by the porthub variant would make the next start unattended.
rm -f "$BIN/QVPortHubAuto.xml" "$BIN/QVFieldGateStart.xml"

case "$VARIANT" in
console)
    start_platform
    start_store
    # The console reads its logon defaults from QVConsole.ini beside it (CR LF lines).
    printf '[Logon]\r\nIpAddr=127.0.0.1\r\nIpPort1=6180\r\nIpPort2=%s\r\nEnt=Root\r\nUser=admin\r\nRecent=0\r\nRegistMode=0\r\n' \
        "$PLATFORM_PORT" >"$BIN/QVConsole.ini"
    echo "Starting QVConsole. Log on as application group Root, account admin, password: $PASSWORD"
    run_program QVConsole "$BIN/QVConsole"
    ;;
porthub)
    start_platform
    TCP_PORT="${QV_DEMO_TCP_PORT:-15020}"
    python3 -c 'import socket, sys; socket.socket().bind(("127.0.0.1", int(sys.argv[1])))' "$TCP_PORT" 2>/dev/null ||
        free_port TCP_PORT tcp
    free_port DAEMON_PORT udp
    # Unattended start: the autorun file logs on and makes one TCP channel. Its password is
    # sealed as the program reads it (AES-128-CBC, zero chain block, check marker appended).
    seal() {
        printf '%s#QVPortHub.Autorun.Check.Marker#0F3A-77C2-19E4-B5D8-##' "$PASSWORD" |
            openssl enc -aes-128-cbc -K "$(printf 'tarnwick.hubnode' | od -An -tx1 | tr -d ' \n')" \
                -iv 00000000000000000000000000000000 | od -An -tx1 | tr -d ' \n' | tr 'a-f' 'A-F'
    }
    into ZCFG seal
    printf '<?xml version="1.0" encoding="GBK"?>\r\n<root platver="1" daemon_port="%s" quit_string="QUITDEMO">\r\n<zcfg addr="127.0.0.1" port="%s" eid="Root" user="admin" portkind="1" boxsn="QV10010001">%s</zcfg>\r\n<tcpclient listenport="%s" bindip="127.0.0.1" u_tarip="192.168.1.10" u_tarport="502"/>\r\n</root>\r\n' \
        "$DAEMON_PORT" "$PLATFORM_PORT" "$ZCFG" "$TCP_PORT" >"$BIN/QVPortHubAuto.xml"
    REMOVE_AT_EXIT+=("$BIN/QVPortHubAuto.xml")
    echo "QVPortHub logs on to the simulated platform (127.0.0.1:$PLATFORM_PORT) by itself and shows"
    echo "the run window of a TCP channel: local port $TCP_PORT to 192.168.1.10:502 behind gateway QV10010001."
    echo "Click 启动, wait for 编程链路: 1, then: nc 127.0.0.1 $TCP_PORT   (what you type comes back)"
    run_program QVPortHub "$BIN/QVPortHub"
    ;;
fieldgate)
    start_platform
    echo "Starting the simulated access server and LAN gateway..."
    start_group "$WORK/bridge-peers.log" "$PEERS/qv_demopeers" --dir "$WORK" --bridge
    wait_line ACCESS_PORT "$WORK/bridge-peers.log" '^qv_demopeers: access server on 127\.0\.0\.1:([0-9]+)$' || exit 1
    wait_line SEARCH_PORT "$WORK/bridge-peers.log" '^qv_demopeers: gateway .* answers the search on port ([0-9]+)$' || exit 1
    free_port LISTEN_PORT tcp
    free_port LAN_SEARCH_PORT udp
    printf '[Logon]\r\nPlat=0\r\nIpAddr=127.0.0.1\r\nIpPortRM=%s\r\nEnt=Root\r\nUser=admin\r\nIpAddrRx=127.0.0.1\r\nIpPortRx=%s\r\nLocalListenPort=%s\r\nLocalSearchPort=%s\r\n' \
        "$PLATFORM_PORT" "$ACCESS_PORT" "$LISTEN_PORT" "$LAN_SEARCH_PORT" >"$BIN/QVFieldGate.ini"
    # Unattended logon; the file holds the password, so it goes when the demo ends.
    printf '<root autohub="1" ent="Root" user="admin" psw="%s" starthide="0"/>\r\n' "$PASSWORD" >"$BIN/QVFieldGateStart.xml"
    REMOVE_AT_EXIT+=("$BIN/QVFieldGateStart.xml")
    # The LAN gateway as found by an earlier search, ready to be activated.
    mkdir -p "$BIN/FGProject"
    printf '<?xml version="1.0" encoding="GB2312"?>\r\n<root tarnet="127.255.255.255" bcodeall="">\r\n<device ip="127.0.0.2" autoactive="1" name="DemoGW" desc="LAN demo gateway" bcode="DEMO-BIND-01" extend="" />\r\n</root>\r\n' \
        >"$BIN/FGProject/search.xml"
    echo "QVFieldGate logs on to the simulated platform by itself; its search window polls the LAN"
    echo "gateway 127.0.0.2 and activates it, the gateway connects to the bridge port and its lines"
    echo "are relayed to the access server 127.0.0.1:$ACCESS_PORT, which echoes them ($WORK/bridge-peers.log)."
    run_program QVFieldGate "$BIN/QVFieldGate" --search-port "$SEARCH_PORT"
    ;;
patcher)
    start_store
    echo "QVPatcher lists the demo module DemoNotes 1.0.0.2 of the simulated store ($WORK/store.log);"
    echo "一键更新 downloads and installs it into $BIN/DemoNotes."
    run_program QVPatcher "$BIN/QVPatcher"
    ;;
accounts)
    echo "The host program opens each dialog of QVAccounts.so against a simulated account server."
    run_program qv_demoaccounts "$PEERS/qv_demoaccounts" "$BIN/QVAccounts.so"
    ;;
esac
