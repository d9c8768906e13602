#!/usr/bin/env bash
# ./fuzz.sh NAME SECONDS: builds the libFuzzer targets with clang and runs fuzz_NAME for a bounded time.
set -euo pipefail
USAGE="usage: $0 NAME SECONDS"
names() { ls "$(dirname "$0")/fuzz" | sed -n 's/^fuzz_\(.*\)\.cpp$/\1/p' | tr '\n' ' '; }
case "${1:-}" in
-h | --help)
    echo "$USAGE"
    echo "Builds the libFuzzer targets with clang in build-fuzz (QV_FUZZ_BUILD) and runs fuzz_NAME"
    echo "for SECONDS over its corpus and seeds. NAME is one of: $(names)"
    exit 0
    ;;
esac
if [ $# -ne 2 ] || [[ ! "$2" =~ ^[1-9][0-9]*$ ]]; then
    echo "$USAGE" >&2
    exit 2
fi
if [[ "$1" == */* ]] || [ ! -f "$(dirname "$0")/fuzz/fuzz_$1.cpp" ]; then
    echo "No fuzz target $1: NAME is one of: $(names)" >&2
    exit 2
fi
export QV_BUILD="${QV_FUZZ_BUILD:-$(cd "$(dirname "$0")" && pwd)/build-fuzz}"
source "$(dirname "$0")/scripts/common.sh"
qv_install_packages "$QV_ROOT/scripts/packages.txt" "$QV_ROOT/scripts/packages-fuzz.txt"
if [ ! -f "$QV_BUILD/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$QV_ROOT" -B "$QV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DQV_FUZZ=ON -DQV_TESTS=OFF -DQV_BENCH=OFF
fi
cmake --build "$QV_BUILD" -j"$(nproc)" --target "fuzz_$1"
corpus="$QV_BUILD/corpus/$1"
mkdir -p "$corpus"
seeds=()
[ -d "$QV_ROOT/fuzz/seeds/$1" ] && seeds=("$QV_ROOT/fuzz/seeds/$1")
"$QV_BUILD/fuzz/fuzz_$1" -max_total_time="$2" -timeout=10 "$corpus" "${seeds[@]}"
