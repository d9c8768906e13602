#!/usr/bin/env bash
# The top-level scripts' own cases, without a build: how scripts/demo.sh ends as its program
# ended (a stand-in program in a stand-in build folder), and how ./test.sh reads its command
# line. ctest runs it as ScriptCases.
set -uo pipefail
USAGE="usage: scripts/script-cases-test.sh"
case "$#:${1:-}" in
0:) ;;
*:-h | *:--help)
    echo "$USAGE"
    echo "Runs the demo script with stand-in programs and the scripts with the words they take and"
    echo "refuse; needs no build (ctest runs it as ScriptCases)."
    exit 0
    ;;
*) echo "$USAGE (it takes no word)" >&2; exit 2 ;;
esac
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() {
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}

# A build folder whose account host is a shell script: QV_STUB says how it ends. It notes the
# signals it started with ignored and the session bus it was given.
FAKE="$TMP/build"
mkdir -p "$FAKE/bin" "$FAKE/testpeers" "$TMP/run"
touch "$FAKE/bin/QVAccounts.so" "$FAKE/bin/QVPortHub"
cat >"$FAKE/testpeers/qv_demoaccounts" <<'STUB'
#!/usr/bin/env bash
echo "$$" >"$QV_STUB_DIR/leader"
# Read by a child: bash ignores SIGQUIT itself, and hands its children what it was given.
sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status >"$QV_STUB_DIR/ignored"
echo "${DBUS_SESSION_BUS_ADDRESS-unset}" >"$QV_STUB_DIR/bus"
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

# A simulated platform that never says it listens (still starting, as influxd may keep it) unless
# QV_STUB_LISTENS is set, with a child of its own in its group, which it ends at its SIGTERM as
# the real one ends its influxd.
cat >"$FAKE/testpeers/qv_fakeplatform" <<'STUB'
#!/usr/bin/env bash
echo "$$" >"$QV_STUB_DIR/platform"
trap 'trap - TERM; kill 0' TERM
sleep 300 &
[ -z "${QV_STUB_LISTENS:-}" ] || echo "qv_fakeplatform: listening on 127.0.0.1:1" >&2
wait
STUB
# The bridge's peers, up at once; they note the demo script that started them.
cat >"$FAKE/testpeers/qv_demopeers" <<'STUB'
#!/usr/bin/env bash
echo "$PPID" >"$QV_STUB_DIR/script"
echo "$$" >"$QV_STUB_DIR/peers"
trap 'trap - TERM; kill 0' TERM
sleep 300 &
echo "qv_demopeers: access server on 127.0.0.1:2" >&2
echo "qv_demopeers: gateway 127.0.0.2 answers the search on port 3" >&2
wait
STUB
chmod +x "$FAKE/testpeers/qv_fakeplatform" "$FAKE/testpeers/qv_demopeers"
# A python3 first in PATH that stops that script (SIGTERM) as it starts, then runs: the demo is
# stopped while it picks the bridge's ports.
mkdir -p "$TMP/shim"
# shellcheck disable=SC2016  # the stand-in expands it
printf '#!/bin/sh\nkill -TERM "$(cat "$QV_STUB_DIR/script")"\nexec %s "$@"\n' "$(command -v python3)" >"$TMP/shim/python3"
chmod +x "$TMP/shim/python3"
# "${DEMO_ENV[@]}" CMD...: CMD with the stand-in build, no session bus of a desktop and Ctrl-C at
# its default, as from a terminal (a command, so that a background job's $! is CMD's pid).
DEMO_ENV=(env --default-signal=INT -u QV_DEMO_BIN -u QV_DEMO_WORK -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$TMP/xdg"
    QV_BUILD="$FAKE" QV_RUNTIME_DIR="$TMP/run" QV_STUB_DIR="$TMP/stub")
# group_left PID: the processes of the group PID leads that still run.
group_left() {
    { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v g="$1" '{ sub(/^.*\) /, "") } $3 == g && $1 != "Z"'
}

# demo_ends STUB RC MUST MUST-NOT: the demo of a program that ends as STUB says ends with RC,
# its output matching MUST and not MUST-NOT (extended regular expressions; - for none).
demo_ends() {
    local stub="$1" want="$2" must="$3" mustnot="$4" rc=0
    rm -rf "$TMP/stub" && mkdir -p "$TMP/stub"
    "${DEMO_ENV[@]}" QV_STUB="$stub" timeout 60 "$ROOT/scripts/demo.sh" accounts >"$TMP/out" 2>&1 || rc=$?
    [ "$rc" = "$want" ] || fail "demo, $stub: exit code $rc, not $want: $(cat "$TMP/out")"
    [ "$must" = - ] || grep -qE "$must" "$TMP/out" || fail "demo, $stub: no '$must' in: $(cat "$TMP/out")"
    [ "$mustnot" = - ] || ! grep -qE "$mustnot" "$TMP/out" || fail "demo, $stub: '$mustnot' in: $(cat "$TMP/out")"
}
demo_ends here 1 'It is the qv_demoaccounts of this program folder' -
demo_ends elsewhere 1 'It is not the qv_demoaccounts of this program folder' -
# Ended by itself with 0, however soon: no other instance is blamed.
demo_ends closed 0 - 'Another|ended at once'
# Started as a background job of the script, the program still takes Ctrl-C and SIGQUIT (mask
# bits 2 and 3), and without a desktop's bus it gets one that starts none.
ignored="$(cat "$TMP/stub/ignored" 2>/dev/null)"
[ -n "$ignored" ] && [ $((16#$ignored & 6)) -eq 0 ] || fail "demo: the program started with signals ignored: ${ignored:-?}"
[ "$(cat "$TMP/stub/bus" 2>/dev/null)" = disabled: ] || fail "demo: the program's session bus: $(cat "$TMP/stub/bus" 2>/dev/null)"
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
left="$(group_left "$(cat "$TMP/stub/leader")")"
[ -z "$left" ] || fail "demo, leftovers: processes of its group still run: $left"
[ "$took" -le 20 ] || fail "demo, leftovers: the demo took $took s to end"

# Ctrl-C while the platform starts: it is stopped, with what it started, though its start has
# not returned. A demo script killed outright leaves it a SIGTERM from the system.
for how in INT:130 KILL:137; do
    rm -rf "$TMP/stub" && mkdir -p "$TMP/stub"
    "${DEMO_ENV[@]}" "$ROOT/scripts/demo.sh" porthub >"$TMP/out" 2>&1 &
    demo=$!
    for _ in $(seq 1 100); do
        [ -s "$TMP/stub/platform" ] && grep -q 'Starting the simulated platform' "$TMP/out" && break
        sleep 0.1
    done
    kill -"${how%:*}" "$demo"
    rc=0
    { wait "$demo"; } 2>/dev/null || rc=$?
    [ "$rc" = "${how#*:}" ] || fail "demo, SIG${how%:*} while the platform starts: exit code $rc: $(cat "$TMP/out")"
    platform="$(cat "$TMP/stub/platform" 2>/dev/null)"
    for _ in $(seq 1 50); do
        left="$(group_left "${platform:-0}")"
        [ -z "$left" ] && break
        sleep 0.1
    done
    [ -n "$platform" ] && [ -z "$left" ] || fail "demo, SIG${how%:*} while the platform starts: its group still runs: $left"
done

# A stop that comes while the script waits for a command (one that picks a port for the bridge)
# ends the demo as a stop, and so does one while it runs the next: never a syntax error in the
# script's own stop.
rm -rf "$TMP/stub" && mkdir -p "$TMP/stub"
touch "$FAKE/bin/QVFieldGate"
rc=0
"${DEMO_ENV[@]}" QV_STUB_LISTENS=1 PATH="$TMP/shim:$PATH" timeout 60 "$ROOT/scripts/demo.sh" fieldgate >"$TMP/out" 2>&1 || rc=$?
if [ "$rc" != 130 ] || ! grep -q 'The demo was stopped (SIGTERM)' "$TMP/out" || grep -q 'unexpected EOF' "$TMP/out"; then
    fail "demo, SIGTERM while the bridge's ports are picked: exit code $rc: $(cat "$TMP/out")"
fi
for group in "$(cat "$TMP/stub/platform" 2>/dev/null)" "$(cat "$TMP/stub/peers" 2>/dev/null)"; do
    left="$(group_left "${group:-0}")"
    if [ -z "$group" ] || [ -n "$left" ]; then
        fail "demo, SIGTERM while the bridge's ports are picked: a group still runs: $left"
    fi
done

# The scripts' command lines: each answers --help and -h with its usage and 0, refuses a word it
# does not take with 2, and in both ways builds, runs and writes nothing; ./test.sh hands the
# words after --tests-only to ctest, refuses a folder without the tests' programs and a selection
# that matches no test before ctest runs, and so does ./test.sh --sanitize --tests-only.
EMPTY="$TMP/nobuild"
PARTIAL="$TMP/partial"
ASAN="$TMP/asan"
mkdir -p "$EMPTY" "$PARTIAL" "$ASAN"
# A build folder in which one suite is built and another is not (as ./run.sh leaves the suites),
# and a sanitizer build in which one of its suites is built.
printf 'add_test(built_tests /bin/true)\nadd_test(unbuilt_tests_NOT_BUILT unbuilt_tests_NOT_BUILT)\n' \
    >"$PARTIAL/CTestTestfile.cmake"
printf '%s\n' 'add_test(qv_text_tests /bin/true)' 'set_tests_properties(qv_text_tests PROPERTIES LABELS qv_text_tests)' \
    'add_test(qv_sys_tests_NOT_BUILT qv_sys_tests_NOT_BUILT)' \
    'set_tests_properties(qv_sys_tests_NOT_BUILT PROPERTIES LABELS qv_sys_tests)' >"$ASAN/CTestTestfile.cmake"
# The files a --help of the demo once removed from a running demo's program folder.
touch "$FAKE/bin/QVPortHubAuto.xml" "$FAKE/bin/QVFieldGateStart.xml"
# command and words | build folder (QV_BUILD, QV_SANITIZE_BUILD, QV_FUZZ_BUILD) | exit code |
# stdout or stderr must match
while IFS='|' read -r words build want must; do
    rc=0
    # shellcheck disable=SC2086  # the words are split on purpose
    QV_BUILD="$build" QV_SANITIZE_BUILD="$build" QV_FUZZ_BUILD="$build" timeout 120 "$ROOT"/$words \
        >"$TMP/out" 2>&1 </dev/null || rc=$?
    [ "$rc" = "$want" ] || fail "$words: exit code $rc, not $want: $(tail -n 5 "$TMP/out")"
    grep -qE -- "$must" "$TMP/out" || fail "$words: no '$must' in: $(tail -n 5 "$TMP/out")"
done <<CASES
test.sh --help|$EMPTY|0|^usage: ./test.sh .*--tests-only
test.sh -h|$EMPTY|0|CTEST-ARGS go to ctest
test.sh --tests-only -R x --help|$EMPTY|0|^usage: ./test.sh
test.sh --bogus|$EMPTY|2|^usage: ./test.sh
test.sh --tests-only --bogus|$PARTIAL|2|"--bogus" is no ctest option
test.sh --stress --bogus|$EMPTY|2|"--bogus" is no ctest option
test.sh --tests-only -R|$PARTIAL|2|ctest's -R takes a value
test.sh --sanitize --bogus|$EMPTY|2|^usage: ./test.sh
test.sh --sanitize --build-only --bogus|$EMPTY|2|--build-only takes no other word: "--bogus"
test.sh --sanitize --tests-only --bogus|$ASAN|2|"--bogus" is no ctest option
test.sh --tests-only|$EMPTY|1|The tests are not built: $EMPTY is not configured\. \./test\.sh builds them
test.sh --tests-only|$PARTIAL|1|1 of the 2 tests in $PARTIAL lack their programs \(unbuilt_tests\)
test.sh --tests-only -R ^built_tests\$|$PARTIAL|0|100% tests passed, 0 tests failed out of 1
test.sh --tests-only -R NoSuchTest|$PARTIAL|1|No test in $PARTIAL matches -R NoSuchTest\.
test.sh --tests-only -L nolabel -j 2|$PARTIAL|1|No test in $PARTIAL matches -L nolabel -j 2\.
test.sh --sanitize --tests-only|$ASAN|1|1 of the 2 tests in $ASAN lack their programs \(qv_sys_tests\)
test.sh --sanitize --tests-only -R ^qv_text|$ASAN|0|100% tests passed, 0 tests failed out of 1
test.sh --sanitize --tests-only -R NoSuchTest|$ASAN|1|No test in $ASAN matches -R NoSuchTest\.
scripts/sanitize.sh --help|$EMPTY|0|^usage: scripts/sanitize.sh
scripts/sanitize.sh --bogus|$EMPTY|2|^usage: scripts/sanitize.sh
run.sh --help|$EMPTY|0|^usage: ./run.sh
run.sh patcher extra|$EMPTY|2|takes one word
run.sh --bogus|$EMPTY|2|^usage: ./run.sh
scripts/demo.sh -h|$FAKE|0|^usage: scripts/demo.sh
scripts/demo.sh --bogus|$FAKE|2|^usage: scripts/demo.sh
scripts/demo.sh porthub extra|$FAKE|2|^usage: scripts/demo.sh
fuzz.sh --help|$EMPTY|0|^usage: .*fuzz.sh NAME SECONDS
fuzz.sh nosuch 5|$EMPTY|2|No fuzz target nosuch: NAME is one of: .*frame_assembler
fuzz.sh frame_assembler soon|$EMPTY|2|^usage: .*fuzz.sh NAME SECONDS
scripts/screenshots.sh --help|$EMPTY|0|^usage: scripts/screenshots.sh
scripts/screenshots.sh docs|$EMPTY|2|^usage: scripts/screenshots.sh
scripts/demo-test.sh -h|$EMPTY|0|^usage: scripts/demo-test.sh
scripts/demo-test.sh console|$EMPTY|2|^usage: scripts/demo-test.sh
scripts/script-cases-test.sh --bogus|$EMPTY|2|^usage: scripts/script-cases-test.sh
scripts/standalone.py --help|$EMPTY|0|^scripts/standalone.py BUILD
scripts/standalone.py $EMPTY --bogus|$EMPTY|2|^scripts/standalone.py BUILD
scripts/include-record.py -h|$EMPTY|0|^scripts/include-record.py ROOT
scripts/include-record.py $EMPTY|$EMPTY|2|^scripts/include-record.py ROOT
scripts/bench-compare.sh --help|$EMPTY|0|^usage: .*bench-compare.sh BEFORE_DIR
scripts/bench-compare.sh $EMPTY|$EMPTY|2|^usage: .*bench-compare.sh BEFORE_DIR
scripts/class-size.py --help|$EMPTY|0|^usage: scripts/class-size.py
scripts/class-size.py --bogus|$EMPTY|2|unknown option --bogus
CASES
# An empty word is a word, refused as any other: no word at all would build and run everything.
for words in run.sh scripts/demo.sh test.sh "test.sh --sanitize" scripts/sanitize.sh scripts/standalone.py; do
    rc=0
    # shellcheck disable=SC2086  # the words are split on purpose
    QV_BUILD="$EMPTY" QV_SANITIZE_BUILD="$EMPTY" timeout 120 "$ROOT"/$words "" >"$TMP/out" 2>&1 </dev/null || rc=$?
    [ "$rc" = 2 ] || fail "$words \"\": exit code $rc, not 2: $(tail -n 5 "$TMP/out")"
done
# None of them built, ran or wrote anything.
[ -z "$(ls -A "$EMPTY")" ] || fail "the command lines above wrote into $EMPTY: $(ls -A "$EMPTY")"
[ -f "$FAKE/bin/QVPortHubAuto.xml" ] && [ -f "$FAKE/bin/QVFieldGateStart.xml" ] ||
    fail "the demo's usage removed files from its program folder"

[ "$failures" -eq 0 ] || exit 1
echo "The scripts' cases hold."
