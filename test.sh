#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, inside a network namespace
# with loopback alone when run as root (scripts/common.sh: qv_offline).
if [ "${1:-}" = "--sanitize" ]; then
    shift
    exec "$(dirname "$0")/scripts/sanitize.sh" "$@"
fi
source "$(dirname "$0")/scripts/common.sh"
qv_install_packages "$QV_ROOT/scripts/packages-run.txt"  # the demo test starts ./run.sh
qv_build
cd "$QV_BUILD"
export QT_QPA_PLATFORM=offscreen
qv_offline ctest --output-on-failure -j"$(nproc)" --timeout 600
