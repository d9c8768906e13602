#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, inside a network namespace
# with loopback alone and a /dev/shm of its own when run as root (scripts/common.sh: qv_offline).
# ./test.sh --help says how it is called.
# Waits in the tests are stretched by QV_TEST_TIME_FACTOR (tests/support/TestTime.h).
USAGE="usage: ./test.sh [--tests-only [CTEST-ARGS...] | --stress [CTEST-ARGS...] | --sanitize [--build-only | --tests-only [CTEST-ARGS...]]]"
usage() {
    cat <<HELP
$USAGE
Installs the Debian packages that are missing, builds everything (programs, tests, benchmarks)
and runs every test once with ctest; run as root, the tests run where only loopback exists.
  (no word)      build, then every test once
  --tests-only   every test once on the build as it stands, without building (CI builds first);
                 CTEST-ARGS go to ctest (-R NAME, -L LABEL, -j N...). A build that lacks the
                 tests (one that only ./run.sh made) is refused: ./test.sh builds them
  --stress       build, then every test repeated (QV_STRESS_REPEAT times, 3 unless set) with
                 QV_STRESS_JOBS parallel jobs (4 per core unless set) and CI's time factor (3
                 unless set), to shake out tests that pass only on a quiet machine; CTEST-ARGS go
                 to ctest. Run it under load, or pinned to two cores: taskset -c 0,1 ./test.sh --stress
  --sanitize     the ASan + UBSan build and its suites (scripts/sanitize.sh); --build-only or
                 --tests-only does one half (CI runs them apart), CTEST-ARGS narrow the suites
  -h, --help     this text
CTEST-ARGS are ctest's options that select tests or shape their run and output; a selection
that matches no test fails, and so does any other word (exit code 2).
Waits in the tests are stretched by QV_TEST_TIME_FACTOR (1 unless set); QV_TEST_JOBS sets how
many tests run at once (two per core unless set).
HELP
}
for word in "$@"; do
    case "$word" in
    -h | --help) usage; exit 0 ;;
    esac
done
source "$(dirname "$0")/scripts/common.sh"
refuse() { qv_refuse "$USAGE" "./test.sh: $1"; }
mode=all
# No word at all builds and runs everything; an empty word is refused like any other.
[ $# -eq 0 ] || case "$1" in
--sanitize)
    shift
    [ $# -eq 0 ] || case "$1" in
    --build-only) [ $# -eq 1 ] || refuse "--sanitize --build-only takes no other word: \"$2\"" ;;
    --tests-only) why="$(qv_ctest_words "${@:2}")" || refuse "$why" ;;
    *) refuse "--sanitize takes --build-only or --tests-only, not \"$1\"" ;;
    esac
    exec "$QV_ROOT/scripts/sanitize.sh" "$@"
    ;;
--stress | --tests-only)
    mode="${1#--}"
    shift
    why="$(qv_ctest_words "$@")" || refuse "$why"
    ;;
*) refuse "no such word: \"$1\"" ;;
esac
if [ "$mode" = tests-only ]; then
    qv_require_tests "./test.sh builds them (./run.sh builds only what the demo runs)." 0 "$@" || exit 1
fi
qv_install_packages "$QV_ROOT/scripts/packages-run.txt"  # the demo test starts ./run.sh
if [ "$mode" != tests-only ]; then
    qv_build
fi
cd "$QV_BUILD"
export QT_QPA_PLATFORM=offscreen
if [ "$mode" = stress ]; then
    # The load is the point: waits and response limits stretch as much as CI's (.ci/run).
    export QV_TEST_TIME_FACTOR="${QV_TEST_TIME_FACTOR:-3}"
    jobs="${QV_STRESS_JOBS:-$(($(nproc) * 4))}"
    repeat="${QV_STRESS_REPEAT:-3}"
    echo "Stress: $jobs parallel jobs on $(nproc) cores, each test up to $repeat times until it fails" \
        "(QV_TEST_TIME_FACTOR=$QV_TEST_TIME_FACTOR)."
    qv_offline ctest --output-on-failure --no-tests=error -j"$jobs" --repeat until-fail:"$repeat" --timeout 600 "$@"
else
    qv_offline ctest --output-on-failure --no-tests=error -j"$(qv_test_jobs)" --timeout 600 "$@"
fi
