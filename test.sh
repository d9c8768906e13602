#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, inside a network namespace
# with loopback alone and a /dev/shm of its own when run as root (scripts/common.sh: qv_offline).
#   ./test.sh                    every test once
#   ./test.sh --sanitize         the ASan + UBSan build (scripts/sanitize.sh)
#   ./test.sh --tests-only       every test once, on the build as it stands (CI builds first)
#   ./test.sh --stress [ARGS]    every test repeated (QV_STRESS_REPEAT times, 3 unless set) with
#                                QV_STRESS_JOBS parallel jobs (4 per core unless set), to shake out
#                                tests that pass only on a quiet machine, with CI's time factor
#                                (3 unless set); ARGS go to ctest (-R NAME, -L LABEL...). Run it
#                                under load, or pinned to two cores: taskset -c 0,1 ./test.sh --stress
# Waits in the tests are stretched by QV_TEST_TIME_FACTOR (tests/support/TestTime.h).
if [ "${1:-}" = "--sanitize" ]; then
    shift
    exec "$(dirname "$0")/scripts/sanitize.sh" "$@"
fi
stress=0
build=1
if [ "${1:-}" = "--stress" ]; then
    shift
    stress=1
elif [ "${1:-}" = "--tests-only" ]; then
    shift
    build=0
fi
source "$(dirname "$0")/scripts/common.sh"
qv_install_packages "$QV_ROOT/scripts/packages-run.txt"  # the demo test starts ./run.sh
if [ "$build" = 1 ]; then
    qv_build
fi
cd "$QV_BUILD"
export QT_QPA_PLATFORM=offscreen
if [ "$stress" = 1 ]; then
    # The load is the point: waits and response limits stretch as much as CI's (.ci/run).
    export QV_TEST_TIME_FACTOR="${QV_TEST_TIME_FACTOR:-3}"
    jobs="${QV_STRESS_JOBS:-$(($(nproc) * 4))}"
    repeat="${QV_STRESS_REPEAT:-3}"
    echo "Stress: $jobs parallel jobs on $(nproc) cores, each test up to $repeat times until it fails" \
        "(QV_TEST_TIME_FACTOR=$QV_TEST_TIME_FACTOR)."
    qv_offline ctest --output-on-failure -j"$jobs" --repeat until-fail:"$repeat" --timeout 600 "$@"
else
    qv_offline ctest --output-on-failure -j"$(qv_test_jobs)" --timeout 600
fi
