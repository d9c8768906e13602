#!/usr/bin/env bash
# ./test.sh --sanitize: a second build folder with AddressSanitizer + UndefinedBehaviorSanitizer,
# running the suites of the code that reads outside bytes or runs threads (the port-mapping
# channels, the bridge, the account link, the updater's core among them), the whole-program
# tests of every program, the window suites of every program (their teardown sweeps open each
# window and dialog and close it every way a user can), the account library as a host loads it,
# and every fuzz target over its seed corpus. The test peers' own suite and the programs' shared
# process tests (tests/programs) run in the plain build only.
#   scripts/sanitize.sh [--build-only | --tests-only [CTEST-ARGS...]]   (CI runs the build and the
# suites apart; CTEST-ARGS narrow the suites, as ./test.sh --tests-only takes them)
USAGE="usage: scripts/sanitize.sh [--build-only | --tests-only [CTEST-ARGS...]]"
for word in "$@"; do
    case "$word" in
    -h | --help)
        echo "$USAGE"
        echo "The ASan + UBSan build in build-asan (QV_SANITIZE_BUILD) and its suites; ./test.sh --sanitize runs it."
        exit 0
        ;;
    esac
done
source "$(dirname "$0")/common.sh"
stage="${1-}"
# No word at all builds and runs the suites; an empty word is refused like any other.
[ $# -eq 0 ] || case "$stage" in
--build-only) [ $# -eq 1 ] || qv_refuse "$USAGE" "$0: --build-only takes no other word: \"$2\"" ;;
--tests-only) why="$(qv_ctest_words "${@:2}")" || qv_refuse "$USAGE" "$0: $why" ;;
*) qv_refuse "$USAGE" "$0: no such word: \"$stage\"" ;;
esac
[ $# -eq 0 ] || shift
QV_BUILD="${QV_SANITIZE_BUILD:-$QV_ROOT/build-asan}"
suites=(
    qv_text_tests qv_text_qt_tests qv_sys_tests qv_wire_tests qv_link_tests qv_kcp_tests qv_ui_tests
    qv_console_platform_tests qv_console_model_tests
    qv_porthub_codec_tests qv_porthub_model_tests qv_porthub_links_tests
    qv_mailbox_tests
    qv_console_app_tests qv_porthub_app_tests
    qv_console_devicewnd_tests qv_console_fleet_tests qv_console_shell_tests
    qv_porthub_shell_tests qv_porthub_channels_tests qv_porthub_net_tests qv_porthub_serial_tests
    qv_porthub_remote_tests qv_porthub_monitor_tests qv_porthub_customer_tests qv_porthub_frame_tests
    qv_fieldgate_shell_tests qv_fieldgate_relay_tests qv_fieldgate_bridge_tests qv_fieldgate_app_tests
    qv_patcher_core_tests qv_patcher_shell_tests qv_patcher_app_tests
    qv_accounts_link_tests qv_accounts_ui_tests QVAccounts_tests
)
run_suites() {
    cd "$QV_BUILD"
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0"
    export LSAN_OPTIONS="suppressions=$QV_ROOT/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # Sanitized code runs a few times slower: every wait of the tests for an event gets longer.
    export QV_TEST_TIME_FACTOR="${QV_TEST_TIME_FACTOR:-3}"
    qv_offline ctest --output-on-failure --no-tests=error -j"$(qv_test_jobs)" --timeout 900 -L "^($labels)\$" "$@"
}
list=$(IFS=';'; echo "${suites[*]}")
# Only the suites built here (other test definitions may exist without their programs).
labels=$(IFS='|'; echo "${suites[*]}|seeds")
if [ "$stage" = --tests-only ]; then
    qv_require_tests "./test.sh --sanitize (or --sanitize --build-only) builds them." 2 -L "^($labels)\$" "$@" || exit 1
    run_suites "$@"
    exit
fi
qv_install_packages "$QV_ROOT/scripts/packages.txt"
# Configured every time, so a changed list of suites takes effect. The build type's flags are the
# plain build's (scripts/common.sh): the test files compile alike in both and come from the
# compiler cache; the instrumented code takes QV_SANITIZE_OPT on top (CMakeLists.txt).
cmake -S "$QV_ROOT" -B "$QV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="${QV_OPT_FLAGS:--O1 -DNDEBUG}" -DCMAKE_C_FLAGS_RELWITHDEBINFO="${QV_OPT_FLAGS:--O1 -DNDEBUG}" \
    "-DQV_SANITIZE_OPT=${QV_SANITIZE_OPT:--O0}" \
    -DQV_SANITIZE=ON -DQV_BENCH=OFF "-DQV_SANITIZE_TESTS=$list" $(qv_unity_flags) $(qv_werror_flag) \
    $(qv_cache_flags) >/dev/null
# Only what these suites need (the programs the whole-program tests start come with them).
targets=("${suites[@]}")
for f in "$QV_ROOT"/fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    targets+=("seed_${n#fuzz_}")
done
cmake --build "$QV_BUILD" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}"
[ "$stage" = --build-only ] || run_suites
