# Sourced by the top-level scripts: installs what is missing and builds.
set -euo pipefail

QV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QV_BUILD="${QV_BUILD:-$QV_ROOT/build}"

# qv_install_packages FILE...: apt-get install only the packages not yet installed.
qv_install_packages() {
    local want=() missing=() p
    for f in "$@"; do
        while read -r p; do
            p="${p%%#*}"; p="${p//[[:space:]]/}"
            [ -n "$p" ] && want+=("$p")
        done < "$f"
    done
    for p in "${want[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing Debian packages: ${missing[*]}. Installing them needs root, and sudo is not" \
                "installed: as root, run  apt-get install ${missing[*]}  then this again." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Each library and program compiles as one unit: the Qt and library headers are read once per
# target instead of once per file, which cuts a fresh build to a fraction. QV_UNITY=0 turns it off.
qv_unity_flags() {
    if [ "${QV_UNITY:-1}" != 0 ]; then
        echo "-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0"
    else
        echo "-DCMAKE_UNITY_BUILD=OFF"
    fi
}

# QV_WERROR=1 (CI sets it) makes compiler warnings in our own code errors; QV_WERROR=0 undoes it.
qv_werror_flag() {
    case "${QV_WERROR:-}" in
    "") ;;
    0 | OFF | off) echo "-DQV_WERROR=OFF" ;;
    *) echo "-DQV_WERROR=ON" ;;
    esac
}

# qv_cache_flags: compiles go through ccache, whose cache lives outside the checkout (ccache's
# own place, ~/.cache/ccache, or CCACHE_DIR), so a second build of the same sources (a fresh
# clone, the sanitizer build again, a developer's rebuild) takes its objects from there.
# A launcher of the developer's own (CMAKE_CXX_COMPILER_LAUNCHER in the environment) is left
# to CMake; QV_CCACHE=0 builds without.
# Its depend mode takes a compile's headers from the compiler's own list (-MD) instead of running
# the preprocessor once more on a miss: a cold build costs about 5 % less. CCACHE_DEPEND=0 in the
# environment keeps ccache's default.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
qv_cache_flags() {
    if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && [ "${QV_CCACHE:-1}" != 0 ] &&
        command -v ccache >/dev/null; then
        echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    fi
}

# qv_configure: makes the build folder once (the packages of packages.txt installed first).
qv_configure() {
    qv_install_packages "$QV_ROOT/scripts/packages.txt"
    if [ ! -f "$QV_BUILD/build.ninja" ]; then
        # -O1 without debug information: the test build compiles in half the time.
        cmake -S "$QV_ROOT" -B "$QV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="${QV_OPT_FLAGS:--O1 -DNDEBUG}" \
            -DCMAKE_C_FLAGS_RELWITHDEBINFO="${QV_OPT_FLAGS:--O1 -DNDEBUG}" $(qv_unity_flags) \
            $(qv_werror_flag) $(qv_cache_flags) "$@"
    elif [ -n "${QV_WERROR:-}" ]; then
        cmake "$QV_BUILD" $(qv_werror_flag) >/dev/null
    fi
}

# qv_test_jobs: how many tests ctest runs at once. Most tests spend their time waiting on
# sockets, timers and child processes (a run keeps about one core busy at eight jobs), so two
# per core keep the cores busy; QV_TEST_JOBS overrides it.
qv_test_jobs() {
    echo "${QV_TEST_JOBS:-$(($(nproc) * 2))}"
}

# qv_build: everything (programs, tests, benchmarks).
qv_build() {
    qv_configure "$@"
    cmake --build "$QV_BUILD" -j"$(nproc)"
}

# qv_build_demo: only what the demo runs (the programs and the simulated peers).
qv_build_demo() {
    qv_configure "$@"
    cmake --build "$QV_BUILD" -j"$(nproc)" --target qv_demo
}

# qv_refuse USAGE WHY: a word the script does not take, refused before it builds, runs or writes
# anything.
qv_refuse() {
    echo "$2" >&2
    echo "$1" >&2
    exit 2
}

# qv_ctest_words WORD...: fails, printing what is wrong, unless every word is a ctest option
# (with its value, where it takes one) that selects tests or shapes their run or output: ctest
# itself passes over a word it does not know and runs every test.
qv_ctest_words() {
    local word
    while [ $# -gt 0 ]; do
        word="$1"
        shift
        case "$word" in
        -R | --tests-regex | -E | --exclude-regex | -L | --label-regex | -LE | --label-exclude | \
            -FA | --fixture-exclude-any | -FS | --fixture-exclude-setup | -FC | --fixture-exclude-cleanup | \
            -I | --tests-information | -j | --parallel | --repeat | --repeat-until-fail | --timeout | \
            --stop-time | --test-load | -C | --build-config | -O | --output-log | --output-junit | \
            --max-width | --resource-spec-file | --test-output-size-passed | --test-output-size-failed | \
            --test-output-truncation)
            [ $# -gt 0 ] || { echo "ctest's $word takes a value after it"; return 1; }
            shift
            ;;
        -j[0-9]* | -V | --verbose | -VV | --extra-verbose | --debug | --progress | --output-on-failure | \
            --stop-on-failure | -F | -Q | --quiet | -N | --show-only | --show-only=* | -U | --union | \
            --rerun-failed | --schedule-random | --no-label-summary | --no-subproject-summary | \
            --print-labels | --no-tests=error | --no-tests=ignore) ;;
        *)
            echo "\"$word\" is no ctest option of a test run (-R NAME, -L LABEL, -j N...)"
            return 1
            ;;
        esac
    done
}

# qv_require_tests HOW N CTEST-ARGS...: fails, saying why, unless QV_BUILD holds tests for ctest
# to run with CTEST-ARGS: the folder is configured, a test matches (a misspelt filter would
# pass on nothing) and every test that matches has its program (ctest would report each missing
# one as a failed test). HOW says what builds them; the first N arguments are the script's own,
# the rest the user's, which a selection that matches nothing names.
qv_require_tests() {
    local how="$1" own="$2" why=""
    shift 2
    if [ ! -f "$QV_BUILD/CTestTestfile.cmake" ] || ! command -v ctest >/dev/null; then
        why="The tests are not built: $QV_BUILD is not configured. $how"
    elif ! why="$(cd "$QV_BUILD" && ctest --show-only=json-v1 "$@" 2>/dev/null | python3 -c '
import json, os, sys
tests = json.load(sys.stdin).get("tests", [])
missing = [t["name"].removesuffix("_NOT_BUILT") for t in tests if not t.get("command") or not os.path.exists(t["command"][0])]
if not tests:
    print("No test in %s matches %s." % (sys.argv[1], " ".join(sys.argv[4 + int(sys.argv[3]):]) or "the selection"))
elif missing:
    print("The tests are not built: %d of the %d tests in %s lack their programs (%s%s). %s"
          % (len(missing), len(tests), sys.argv[1], ", ".join(missing[:3]), ", ..." if len(missing) > 3 else "",
             sys.argv[2]))
' "$QV_BUILD" "$how" "$own" "$@")"; then
        why=""  # what ctest cannot list, it says itself when it runs
    fi
    [ -z "$why" ] || { echo "$why" >&2; return 1; }
}

# qv_free_port tcp|udp: a loopback port nothing holds now, from below the kernel's ephemeral
# range (where no bind(0) or outgoing connection of another program can take it before the
# caller binds it), walked from a random start, skipping ports a test process has claimed;
# as tests/support/FreePort.h does.
qv_free_port() {
    python3 - "$1" <<'PY'
import fcntl, os, random, socket, sys
kind = socket.SOCK_DGRAM if sys.argv[1] == "udp" else socket.SOCK_STREAM
try:
    low, high = map(int, open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
except (OSError, ValueError):
    low, high = 32768, 60999
first, last = (10000, low - 1) if low - 1 - 10000 >= 1000 else (high + 1, 65535)
span = last - first + 1
start = random.randrange(span)
claims = os.path.join(os.environ.get("TMPDIR") or "/tmp", "qv-test-ports-%d" % os.getuid())
def claimed(port):
    try:
        with open(os.path.join(claims, "%s-%d" % (sys.argv[1], port)), "rb") as f:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return True
    except OSError:
        pass
    return False
for i in range(span):
    port = first + (start + i) % span
    if claimed(port):
        continue
    s = socket.socket(socket.AF_INET, kind)
    try:
        s.bind(("0.0.0.0", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    sys.exit(0)
sys.exit(1)
PY
}

# qv_need_display: the programs show windows; say how to get a display when there is none.
qv_need_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        echo "No display: start ./run.sh from a desktop session (or try: xvfb-run -a ./run.sh)." >&2
        exit 1
    fi
}

# "${QV_SPAWN[@]}" CMD... &: starts CMD with SIGINT and SIGQUIT handled as a program expects. A
# background job of a script starts with them ignored, and a program keeps that through exec:
# Ctrl-C or a kill -INT would do nothing to it. CMD also gets a SIGTERM when the script ends,
# for when it ends without its own stop (a SIGKILL, as ctest sends a test it interrupts). A
# command, not a function, so that $! is CMD's own pid (bash would fork a function's job once
# more).
# shellcheck disable=SC2054  # one word: the list of signals
QV_SPAWN=(env --default-signal=INT,QUIT setpriv --pdeathsig TERM)

# qv_log_match VAR LOG ERE: VAR gets the first group of the first whole line of LOG that matches
# the extended regular expression; fails when none does (yet). Read by the shell itself, without
# a command substitution, so a script's stop traps can run while it waits (scripts/demo.sh).
qv_log_match() {
    local line
    [ -r "$2" ] || return 1
    while IFS= read -r line; do
        if [[ $line =~ $3 ]]; then
            printf -v "$1" '%s' "${BASH_REMATCH[1]}"
            return 0
        fi
    done <"$2"
    return 1
}

# qv_start_fakeplatform LOG ARGS...: starts the simulated platform on a free loopback port
# with ARGS, its frames logged to LOG; sets FAKE_PID and FAKE_PORT once it listens. It runs in a
# process group of its own (FAKE_PID), with the influxd it may start.
qv_start_fakeplatform() {
    local log="$1" i; shift
    # Emptied here, not by the job's own redirection, which may come after the first look
    # below: a log left by an earlier run in the same folder would give its port.
    : >"$log"
    # Not the demo's lock (descriptor 9): it is the script's alone.
    "${QV_SPAWN[@]}" setsid "$QV_BUILD/testpeers/qv_fakeplatform" --port 0 "$@" 2>"$log" 9>&- &
    FAKE_PID=$!
    # shellcheck disable=SC2034  # the caller's
    FAKE_PORT=""
    for ((i = 0; i < 300; i++)); do  # influxd may take some seconds to answer
        qv_log_match FAKE_PORT "$log" '^qv_fakeplatform: listening on 127\.0\.0\.1:([0-9]+)$' && return 0
        kill -0 "$FAKE_PID" 2>/dev/null || { cat "$log" >&2; return 1; }
        sleep 0.1
    done
    echo "The simulated platform did not start." >&2
    return 1
}

# qv_offline CMD...: runs CMD where only loopback exists, so that nothing it starts can reach
# another machine (a stray connection fails at once instead of leaving this one): a fresh
# network namespace with loopback up. It also gets a mount namespace with a /dev/shm of its own,
# so that two test runs on one machine never meet through a port, an abstract socket or a named
# shared-memory block (each test process has its own runtime folder besides: tests/support).
# That needs root; otherwise CMD runs as it is, with a note.
qv_offline() {
    if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null &&
        unshare -n -m true 2>/dev/null; then
        # The namespace gets the machine's ping group range, so ICMP tests run as they would here.
        QV_PING_GROUPS="$(cat /proc/sys/net/ipv4/ping_group_range 2>/dev/null || true)" \
            unshare -n -m --propagation private -- sh -c 'ip link set lo up &&
                { [ -z "$QV_PING_GROUPS" ] || echo "$QV_PING_GROUPS" >/proc/sys/net/ipv4/ping_group_range || true; } &&
                { mount -t tmpfs -o mode=1777,nosuid,nodev qv-shm /dev/shm ||
                    echo "Note: /dev/shm is the machine'"'"'s own here." >&2; } &&
                exec "$@"' qv_offline "$@"
    else
        echo "Note: not root or no network namespace here; the tests run with this machine's network." >&2
        "$@"
    fi
}
