#!/usr/bin/env bash
# Compares the port-data benchmarks of two builds in one run:
#   scripts/bench-compare.sh BEFORE_DIR AFTER_DIR [ROUNDS]
# Each DIR is a build tree (its bench/bench_* and bin/QVFieldGate) or a plain folder holding
# copies of those programs. Every bench row already measures our path against socat in the
# same moment and reports the ratio (ours_over_socat / relay_over_socat), so the load of the
# machine falls on both and the ratios of two builds can be compared across runs. The two
# builds run in turns, ROUNDS times (default 5), the one going first swapped every round, so
# a change of load over the run favours neither. Prints a markdown table of the rounds'
# ratios and the load; the benchmarks' JSON stays in $BENCH_OUT (default: a new /tmp folder).
# QV_BENCH_ROUNDS (default 3) sets the rounds inside each bench run, to keep the whole
# comparison short; both builds' benchmarks must know it (a warning says when one does not).
set -euo pipefail

USAGE="usage: $0 BEFORE_DIR AFTER_DIR [ROUNDS]"
case "${1:-}" in
-h | --help)
    echo "$USAGE"
    echo "Runs the port-data benchmarks of two builds in turns, ROUNDS times (5 unless given), and"
    echo "prints their ratios against socat side by side."
    exit 0
    ;;
esac
if [[ $# -lt 2 || $# -gt 3 || "$1" == -* || "$2" == -* || ! -d "$1" || ! -d "$2" ||
    ( $# -eq 3 && ! "$3" =~ ^[1-9][0-9]*$ ) ]]; then
    echo "$USAGE" >&2
    exit 2
fi
declare -A DIR=([before]=$(realpath "$1") [after]=$(realpath "$2"))
ROUNDS=${3:-5}
export QV_BENCH_ROUNDS=${QV_BENCH_ROUNDS:-3}
export QT_QPA_PLATFORM=offscreen
OUT=${BENCH_OUT:-$(mktemp -d /tmp/bench-compare-XXXXXX)}
mkdir -p "$OUT"

# The rows of the port-data path: kind 0, kinds 1 and 4, kind 7, the tunnel, the bridge.
# The filters leave out the memory and packing rows, which no ratio to socat carries.
# QV_BENCHES (names, space-separated) runs a part of them again, say the rows that moved most.
read -ra BENCHES <<< "${QV_BENCHES:-bench_serial bench_tcpchannel bench_pprelay bench_tunnel bench_relay}"
declare -A FILTER=(
    [bench_serial]='BM_Serial(EchoThroughput|RoundTrip64)'
    [bench_tcpchannel]='BM_TcpChannel(EchoThroughput|RoundTrip64)'
    [bench_pprelay]='BM_PPPath(Throughput|RoundTrip64)'
    [bench_tunnel]='BM_Tunnel(EchoThroughput|RoundTrip64)'
    [bench_relay]='BM_Relay(OneStream|50Streams|RoundTrip64)'
)

# A program of a build: in a build tree's sub-folder, or flat in a folder of copies.
program() {
    local dir=$1 name=$2 sub
    for sub in bench bin .; do
        [[ -x $dir/$sub/$name ]] && { echo "$dir/$sub/$name"; return; }
    done
    echo "missing: $name in $dir" >&2
    exit 1
}

for side in before after; do
    for b in "${BENCHES[@]}" QVFieldGate; do
        bin=$(program "${DIR[$side]}" "$b")
        [[ $b == QVFieldGate ]] || grep -qa QV_BENCH_ROUNDS "$bin" ||
            echo "warning: $side's $b ignores QV_BENCH_ROUNDS: its runs take its own rounds" >&2
    done
done

LOAD_START=$(cut -d' ' -f1-3 /proc/loadavg)
for ((r = 1; r <= ROUNDS; r++)); do
    order=(before after)
    ((r % 2 == 0)) && order=(after before)
    for b in "${BENCHES[@]}"; do
        for side in "${order[@]}"; do
            echo "round $r/$ROUNDS: $b ($side) load $(cut -d' ' -f1 /proc/loadavg)" >&2
            # bench_relay runs the bridge program of the same build, wherever that lies now.
            # A run that hangs or fails is noted and left out; the others still count.
            QV_FIELDGATE_EXE=$(program "${DIR[$side]}" QVFieldGate) \
                timeout 600 "$(program "${DIR[$side]}" "$b")" --benchmark_filter="${FILTER[$b]}" \
                --benchmark_format=json >"$OUT/$side.$b.$r.json" 2>>"$OUT/$side.$b.log" ||
                echo "  $b ($side) round $r failed: see $OUT/$side.$b.log" >&2
        done
    done
done
LOAD_END=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$OUT" "$ROUNDS" "$(nproc)" "$LOAD_START" "$LOAD_END" "$QV_BENCH_ROUNDS" <<'EOF'
import glob, json, os, re, statistics, sys
out, rounds, cpus, start, end, inner = sys.argv[1:]
ratios = {}   # (bench, row) -> side -> [ratio per run]
order, loads, lower = [], [], set()
for path in sorted(glob.glob(os.path.join(out, "*.json"))):
    side, bench, _ = os.path.basename(path).split(".", 2)
    try:
        rows = json.load(open(path))["benchmarks"]
    except (ValueError, KeyError):
        continue
    for row in rows:
        key = next((k for k in row if k.endswith("_over_socat")), None)
        if row.get("error_occurred") or key is None:
            continue
        name = re.sub(r"/(iterations:\d+|real_time)", "", row["name"])
        label = f"{bench[6:]}: {name[3:]}" + (f" ({row['label']})" if row.get("label") else "")
        # Round trips are times: their ratio is better below 1.
        if any(k.endswith("_us") for k in row):
            lower.add(label)
        if label not in ratios:
            ratios[label] = {"before": [], "after": []}
            order.append((bench, label))
        ratios[label][side].append(row[key])
        loads.append(row.get("load_1min", 0))

def cell(v):
    if not v:
        return "no run"
    return f"{statistics.median(v):.3f} ({min(v):.3f}–{max(v):.3f})" + ("" if len(v) == int(rounds) else f" n={len(v)}")

benches = ["serial", "tcpchannel", "pprelay", "tunnel", "relay"]
print("| bench row (ratio to socat) | before median (min–max) | after median (min–max) | after ÷ before |")
print("|---|---|---|---|")
for bench, label in sorted(order, key=lambda o: benches.index(o[0][6:]) if o[0][6:] in benches else 99):
    b, a = ratios[label]["before"], ratios[label]["after"]
    change = f"{statistics.median(a) / statistics.median(b):.3f}" if a and b else "–"
    hint = " ↓ better" if label in lower else ""
    print(f"| {label}{hint} | {cell(b)} | {cell(a)} | {change} |")
print()
print(f"{rounds} rounds, before and after in turns (first swapped each round), {inner} rounds inside "
      f"each run; nproc {cpus}; load average (1/5/15 min) at start {start}, at end {end}"
      + (f"; 1-min load seen by the rows {min(loads):.1f}–{max(loads):.1f}" if loads else "") + ".")
print("Throughput ratios: above 1 is faster than socat; round trips (↓ better): below 1 is faster. "
      f"Raw JSON: {out}")
EOF
