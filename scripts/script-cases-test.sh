#!/usr/bin/env bash
# The top-level scripts' own cases, without a build: how scripts/demo.sh ends as its program
# ended (a stand-in program in a stand-in build folder), and how ./test.sh reads its command
# line. ctest runs it as ScriptCases.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() {
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}

# A build folder whose account host is a shell script: QV_STUB says how it ends.
FAKE="$TMP/build"
mkdir -p "$FAKE/bin" "$FAKE/testpeers" "$TMP/run"
touch "$FAKE/bin/QVAccounts.so"
cat >"$FAKE/testpeers/qv_demoaccounts" <<'STUB'
#!/usr/bin/env bash
echo "$$" >"$QV_STUB_DIR/leader"
case "$QV_STUB" in
here) echo "qv_demoaccounts: already running from this program folder; its window comes to the front." >&2 ;;
elsewhere) echo "qv_demoaccounts: already running for this user, with no window of this program folder" \
    "(another folder's, or one still starting); nothing comes to the front." >&2 ;;
closed) ;;
updater) echo "QVPatcher: already running from this program folder; its window comes to the front." >&2 ;;
sigterm) kill -TERM $$ ;;
failed) echo "stand-in failure" >&2; exit 1 ;;
leftovers)
    # What a program leaves in its group when it ends (the console's updater): one that ends by
    # itself half a second later, and one that notes a SIGTERM and goes on.
    (sleep 0.5; echo ended >"$QV_STUB_DIR/late") &
    (trap 'echo term >>"$QV_STUB_DIR/stubborn"' TERM; while :; do sleep 0.1; done) &
    ;;
esac
exit 0
STUB
chmod +x "$FAKE/testpeers/qv_demoaccounts"

# demo_ends STUB RC MUST MUST-NOT: the demo of a program that ends as STUB says ends with RC,
# its output matching MUST and not MUST-NOT (extended regular expressions; - for none).
demo_ends() {
    local stub="$1" want="$2" must="$3" mustnot="$4" rc=0
    rm -rf "$TMP/stub" && mkdir -p "$TMP/stub"
    env -u QV_DEMO_BIN -u QV_DEMO_WORK QV_BUILD="$FAKE" QV_RUNTIME_DIR="$TMP/run" QV_STUB="$stub" \
        QV_STUB_DIR="$TMP/stub" timeout 60 "$ROOT/scripts/demo.sh" accounts >"$TMP/out" 2>&1 || rc=$?
    [ "$rc" = "$want" ] || fail "demo, $stub: exit code $rc, not $want: $(cat "$TMP/out")"
    [ "$must" = - ] || grep -qE "$must" "$TMP/out" || fail "demo, $stub: no '$must' in: $(cat "$TMP/out")"
    [ "$mustnot" = - ] || ! grep -qE "$mustnot" "$TMP/out" || fail "demo, $stub: '$mustnot' in: $(cat "$TMP/out")"
}
demo_ends here 1 'It is the qv_demoaccounts of this program folder' -
demo_ends elsewhere 1 'It is not the qv_demoaccounts of this program folder' -
# Ended by itself with 0, however soon: no other instance is blamed.
demo_ends closed 0 - 'Another|ended at once'
# Another program's line in the log (the console's updater found one running) is not its own.
demo_ends updater 0 - 'Another|ended at once'
demo_ends sigterm 130 'The demo was stopped \(qv_demoaccounts was ended by SIGTERM' 'exit code'
demo_ends failed 1 'ended at once \(exit code 1 after' -
grep -q 'stand-in failure' "$TMP/out" || fail "demo, failed: the program's log was not shown"

# What the program left in its group gets its time to end by itself, then SIGTERM, and SIGKILL
# only after that; nothing of the group is left running.
started=$SECONDS
demo_ends leftovers 0 - -
took=$((SECONDS - started))
[ "$(cat "$TMP/stub/late" 2>/dev/null)" = ended ] || fail "demo, leftovers: the late one did not end by itself"
grep -q term "$TMP/stub/stubborn" 2>/dev/null || fail "demo, leftovers: the stubborn one got no SIGTERM"
group="$(cat "$TMP/stub/leader")"
left="$({ cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v g="$group" '{ sub(/^.*\) /, "") } $3 == g && $1 != "Z"')"
[ -z "$left" ] || fail "demo, leftovers: processes of its group still run: $left"
[ "$took" -le 20 ] || fail "demo, leftovers: the demo took $took s to end"

# ./test.sh's command line: its usage on request, unknown words refused, the words after
# --tests-only handed to ctest, and a folder without the tests' programs refused before ctest.
EMPTY="$TMP/nobuild"
PARTIAL="$TMP/partial"
mkdir -p "$EMPTY" "$PARTIAL"
# A build folder in which one suite is built and another is not (as ./run.sh leaves the suites).
printf 'add_test(built_tests /bin/true)\nadd_test(unbuilt_tests_NOT_BUILT unbuilt_tests_NOT_BUILT)\n' \
    >"$PARTIAL/CTestTestfile.cmake"
# words | build folder | exit code | stdout or stderr must match
while IFS='|' read -r words build want must; do
    rc=0
    # shellcheck disable=SC2086  # the words are split on purpose
    QV_BUILD="$build" timeout 120 "$ROOT/test.sh" $words >"$TMP/out" 2>&1 || rc=$?
    [ "$rc" = "$want" ] || fail "./test.sh $words: exit code $rc, not $want: $(tail -n 5 "$TMP/out")"
    grep -qE -- "$must" "$TMP/out" || fail "./test.sh $words: no '$must' in: $(tail -n 5 "$TMP/out")"
done <<CASES
--help|$EMPTY|0|^usage: ./test.sh .*--tests-only
-h|$EMPTY|0|CTEST-ARGS go to ctest
--tests-only -R x --help|$EMPTY|0|^usage: ./test.sh
--bogus|$EMPTY|2|^usage: ./test.sh
--tests-only|$EMPTY|1|The tests are not built: $EMPTY is not configured\. \./test\.sh builds them
--tests-only|$PARTIAL|1|1 of the 2 tests in $PARTIAL lack their programs \(unbuilt_tests\)
--tests-only -R ^built_tests\$|$PARTIAL|0|100% tests passed, 0 tests failed out of 1
CASES

[ "$failures" -eq 0 ] || exit 1
echo "The scripts' cases hold."
