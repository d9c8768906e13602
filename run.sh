#!/usr/bin/env bash
# Builds what the demo runs and starts one of its programs against simulated peers on
# loopback (see the README):  ./run.sh [console|porthub|fieldgate|patcher|accounts]
source "$(dirname "$0")/scripts/common.sh"
USAGE="usage: ./run.sh [console|porthub|fieldgate|patcher|accounts]"
[ $# -le 1 ] || [ "$1" = -h ] || [ "$1" = --help ] || qv_refuse "$USAGE" "./run.sh takes one word, not: $*"
# An empty word is a word: only no word at all means the console.
case "${1-console}" in
console | porthub | fieldgate | patcher | accounts) ;;
-h | --help)
    cat <<HELP
$USAGE
Builds the programs and the simulated peers, then starts one program against them, all on
loopback; closing the program (or Ctrl-C) stops everything the demo started.
  console    QVConsole against the simulated platform: log on as Root / admin with the printed
             password; three demo gateways, their windows and the administration windows, and
             the updater it starts at logon (default)
  porthub    QVPortHub started unattended: it logs on and shows the run window of one TCP
             channel (local port 15020 or a free one) that echoes through the simulated gateway
  fieldgate  QVFieldGate logged on by itself: its search window activates the LAN demo gateway,
             whose lines are relayed to a simulated access server that echoes them
  patcher    QVPatcher with the simulated application store: 一键更新 installs the demo module
  accounts   the account dialogs of QVAccounts.so against a simulated account server
Program files are written into build/bin (QV_DEMO_BIN), logs into build/demo (QV_DEMO_WORK);
one demo runs at a time with each of these folders. A second one needs folders of its own, its
QV_DEMO_BIN a copy of build/bin (cp -a build/bin FOLDER); it runs in a runtime folder of its own.
HELP
    exit 0
    ;;
*)
    echo "$USAGE" >&2
    exit 2
    ;;
esac
# A stop before the demo starts (while it installs or builds) is a stop too; scripts/demo.sh
# takes it from its own start on.
trap 'echo "The demo was stopped (Ctrl-C) before it started." >&2; exit 130' INT
trap 'echo "The demo was stopped (SIGTERM) before it started." >&2; exit 130' TERM
qv_need_display
# One demo per program folder and per work folder: a second one would rewrite the first one's
# files there (its ini files, the updater's cache) or share its ports and logs. Both locks are
# taken before anything is built or written, so a refused start changes nothing of the demo
# that runs.
DEMO_WORK="${QV_DEMO_WORK:-$QV_BUILD/demo}"
DEMO_BIN="${QV_DEMO_BIN:-$QV_BUILD/bin}"
mkdir -p "$DEMO_WORK"
[ -n "${QV_DEMO_BIN:-}" ] || mkdir -p "$DEMO_BIN"  # the build fills it below
exec 9>"$DEMO_WORK/.demo.lock"
busy=()
flock -n 9 || busy+=("$DEMO_WORK")
# The program folder itself is locked, so the lock adds no file to it. A QV_DEMO_BIN that is
# not there holds no demo; scripts/demo.sh refuses it.
if [ -d "$DEMO_BIN" ]; then
    exec 8<"$DEMO_BIN"
    flock -n 8 || busy+=("$DEMO_BIN")
fi
if [ ${#busy[@]} -ne 0 ]; then
    printf -v busy_names '%s and ' "${busy[@]}"
    echo "A demo is already running with ${busy_names% and }: end it first, or give this one a" \
        "program folder and a work folder of its own (./run.sh --help)." >&2
    exit 1
fi
qv_install_packages "$QV_ROOT/scripts/packages-run.txt"
qv_build_demo
exec "$QV_ROOT/scripts/demo.sh" "$@"
