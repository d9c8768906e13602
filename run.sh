#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console against a simulated platform.
source "$(dirname "$0")/scripts/common.sh"
qv_build
if [ -x "$QV_BUILD/scripts/run-console.sh" ]; then
    exec "$QV_BUILD/scripts/run-console.sh"
fi
echo "The console is not built yet: nothing to start. ./test.sh builds and tests what exists."
exit 0
