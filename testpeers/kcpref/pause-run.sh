#!/bin/bash
# Runs kcpref (kcp-go) and pausepeer (our KCP) through the same server pauses, alternated, and
# prints for each the time from the resume to the first and the last byte of 1 MiB.
#   pause-run.sh [after|across] [pauses...]      e.g. pause-run.sh after 5 10 17
# OLD_PAUSEPEER=<a pausepeer built from an earlier tree> adds its runs as "old", in turn.
# Reference runs only; not part of CI. Needs golang-go and golang-github-xtaci-kcp-dev.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
start=${1:-after}; shift || true
pauses=${*:-5 10 17}
# The link's own traffic: the tunnel's keep-alive every 11 s (TICK_MS to change it).
tick=${TICK_MS:-11000}
extra=${RCVBUF:+-rcvbuf $RCVBUF}
out=${TMPDIR:-/tmp}/kcpref.$$; mkdir -p "$out"
( cd "$here/kcpgo" && GOPATH=/usr/share/gocode GO111MODULE=off GOCACHE="$out/gocache" go build -o "$out/kcpref" . ) || exit 1
g++ -O2 -std=c++20 -I"$root" "$root"/common/kcp/Kcp.cpp "$root"/common/kcp/KcpFlush.cpp \
    "$root"/common/kcp/KcpSegment.cpp "$here/pausepeer.cpp" -o "$out/pausepeer" || exit 1
port=$((20000 + RANDOM % 20000))
printf '%-8s %-6s %-7s %10s %10s\n' impl start pause first_s last_s
for p in $pauses; do
  [ -n "${OLD_PAUSEPEER:-}" ] && cp "$OLD_PAUSEPEER" "$out/oldpeer"
  for impl in ${OLD_PAUSEPEER:+oldpeer} pausepeer kcpref; do
    port=$((port + 1))
    "$out/$impl" -mode server -port $port $extra > "$out/srv.txt" 2>&1 &
    spid=$!
    sleep 0.3
    timeout 120 "$out/$impl" -mode client -port $port -server-pid $spid -pause "$p" -start "$start" -tick $tick $extra > "$out/cli-$impl-$p.txt" 2>&1
    kill -CONT $spid 2>/dev/null; kill $spid 2>/dev/null; wait $spid 2>/dev/null
    cp "$out/srv.txt" "$out/srv-$impl-$p.txt"
    resume=$(awk '/^resume/{print $2}' "$out/cli-$impl-$p.txt")
    first=$(awk '/^first/{print $2}' "$out/srv.txt"); last=$(awk '/^last/{print $2}' "$out/srv.txt")
    f=$( [ -n "$first" ] && echo "scale=2; ($first - $resume)/1000" | bc || echo none)
    l=$( [ -n "$last" ] && echo "scale=2; ($last - $resume)/1000" | bc || echo none)
    printf '%-8s %-6s %-7s %10s %10s\n' "$(case $impl in kcpref) echo kcp-go;; oldpeer) echo old;; *) echo ours;; esac)" "$start" "$p" "$f" "$l"
  done
done
echo "logs in $out"
