#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console against a simulated platform.
source "$(dirname "$0")/scripts/common.sh"
qv_install_packages "$QV_ROOT/scripts/packages-run.txt"
qv_build
exec "$QV_ROOT/scripts/run-console.sh"
