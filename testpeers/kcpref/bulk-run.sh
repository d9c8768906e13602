#!/bin/bash
# Counts what each KCP sends to carry one bulk transfer to the same kcp-go server: our KCP
# (pausepeer), kcp-go (kcpref) and, with OLD_PAUSEPEER=<a pausepeer built from an earlier
# tree>, that one too, alternated, at each loss and against a fast and a slow server.
#   bulk-run.sh [runs]        e.g. RUNS: 5; BYTES (16 MiB), LOSSES ("0 5"), SLOW_RATE
# Loss drops that percentage of each side's outgoing datagrams in the programs (seeded by the
# run's number); the slow server reads at most SLOW_RATE datagrams a second (3000) from its
# socket of the system's default size. Per cell: the median and [range] of the sender's
# datagrams, its data segments, the distinct ones, datagrams per delivered KiB and seconds.
# Reference runs only; not part of CI. Needs golang-go and golang-github-xtaci-kcp-dev.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${1:-3}
bytes=${BYTES:-16777216}
losses=${LOSSES:-0 5}
slow=${SLOW_RATE:-3000}
out=${TMPDIR:-/tmp}/kcpbulk.$$; mkdir -p "$out"
( cd "$here/kcpgo" && GOPATH=/usr/share/gocode GO111MODULE=off GOCACHE="$out/gocache" go build -o "$out/kcpref" . ) || exit 1
g++ -O2 -std=c++20 -I"$root" "$root"/common/kcp/Kcp.cpp "$root"/common/kcp/KcpFlush.cpp \
    "$root"/common/kcp/KcpSegment.cpp "$here/pausepeer.cpp" -o "$out/pausepeer" || exit 1
[ -n "${OLD_PAUSEPEER:-}" ] && cp "$OLD_PAUSEPEER" "$out/oldpeer"
port=$((20000 + RANDOM % 20000))
for loss in $losses; do
  for peer in fast slow; do
    rate=0; [ $peer = slow ] && rate=$slow
    for run in $(seq 1 "$runs"); do
      for impl in ${OLD_PAUSEPEER:+oldpeer} pausepeer kcpref; do
        port=$((port + 1))
        "$out/kcpref" -mode server -port $port -bytes "$bytes" -loss "$loss" -seed $((run + 100)) \
            -readrate $rate > "$out/srv.txt" 2>&1 &
        spid=$!
        sleep 0.3
        name=$(case $impl in kcpref) echo kcp-go;; oldpeer) echo old;; *) echo ours;; esac)
        timeout 150 "$out/$impl" -mode bulk -port $port -bytes "$bytes" -loss "$loss" -seed "$run" \
            | sed "s/^count/$name $loss $peer $run/" | tee -a "$out/runs.txt"
        kill $spid 2>/dev/null; wait $spid 2>/dev/null
        echo "$name $loss $peer $run $(grep '^repeat' "$out/srv.txt")" >> "$out/repeats.txt"
      done
    done
  done
done
# name loss peer run datagrams D dropped X data_segments S distinct U delivered B ms T
printf '\n%-7s %-5s %-5s %-22s %-22s %-20s %-18s %-16s\n' impl loss peer datagrams data_segments distinct dgram_per_KiB seconds
awk '{ printf "%s %s %s %d %d %d %.3f %.2f\n", $1, $2, $3, $6, $10, $12, ($14 > 0 ? $6 / ($14 / 1024) : -1), $16 / 1000 }' "$out/runs.txt" |
  sort -k1,3 -s | awk '
    function cell(i,   n, v, j, k, t, s) {
      n = split(vals[i], v, " ")
      for (j = 1; j <= n; ++j) for (k = j + 1; k <= n; ++k) if (v[k] + 0 < v[j] + 0) { t = v[j]; v[j] = v[k]; v[k] = t }
      s = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      return sprintf("%s [%s-%s]", s, v[1], v[n])
    }
    function flush() {
      if (key == "") return
      printf "%-22s %-22s %-22s %-20s %-18s %-16s\n", key, cell(1), cell(2), cell(3), cell(4), cell(5)
      for (i = 1; i <= 5; ++i) vals[i] = ""
    }
    { k = $1 " " $2 " " $3; if (k != key) { flush(); key = k }
      for (i = 1; i <= 5; ++i) vals[i] = vals[i] " " $(i + 3) }
    END { flush() }'
echo "runs in $out/runs.txt, segments the server received twice in $out/repeats.txt"
