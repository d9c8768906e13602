#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
if [ "${1:-}" = "--sanitize" ]; then
    shift
    exec "$(dirname "$0")/scripts/sanitize.sh" "$@"
fi
source "$(dirname "$0")/scripts/common.sh"
qv_build
cd "$QV_BUILD"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j"$(nproc)" --timeout 600
