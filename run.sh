#!/usr/bin/env bash
# Builds what the demo runs and starts one of its programs against simulated peers on
# loopback (see the README):  ./run.sh [console|porthub|fieldgate|patcher|accounts]
source "$(dirname "$0")/scripts/common.sh"
case "${1:-console}" in
console | porthub | fieldgate | patcher | accounts) ;;
*)
    echo "usage: ./run.sh [console|porthub|fieldgate|patcher|accounts]" >&2
    exit 2
    ;;
esac
qv_need_display
qv_install_packages "$QV_ROOT/scripts/packages-run.txt"
qv_build_demo
exec "$QV_ROOT/scripts/demo.sh" "$@"
