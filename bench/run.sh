#!/usr/bin/env bash
# The whole benchmark suite in one command: builds the core benchmark programs and the extension
# module (Release) in build/bench, writes the shared corpus file once, then runs the core
# benchmarks (core_bench, memory_bench) and the Python surface benchmarks on the same bytes.
# Installs nothing.
#
#   bench/run.sh [--quick] [--repeat N]
#
# --quick     tiny sizes and one sample each: checks that every benchmark runs (CI smoke run);
#             its figures mean nothing.
# --repeat N  samples per figure (median reported), default 5.
# Environment: QW_BENCH_BUILD (build directory, default build/bench), PYTHON (default python3),
# QW_CORPORA (the corpora directory; tests/support/corpora.py says where they are by default).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=()
repeat=5
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick); repeat=1 ;;
    --repeat) repeat="$2"; shift ;;
    *) echo "usage: bench/run.sh [--quick] [--repeat N]" >&2; exit 2 ;;
  esac
  shift
done

build="${QW_BENCH_BUILD:-build/bench}"
python="${PYTHON:-python3}"
corpora="$("$python" tests/support/corpora.py)"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

echo "== building in $build"
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DQW_BENCH=ON \
  -DQW_TESTS=OFF -DPython_EXECUTABLE="$(command -v "$python")" >/dev/null
cmake --build "$build" --parallel 2 --target core_bench memory_bench _querywarden

echo "== machine"
echo "$(uname -srm); $(nproc) processors: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

"$python" bench/corpus.py "$build/corpus" --corpora "$corpora"

echo
echo "== core (C++)"
nice "$build/core_bench" "$build/corpus" --repeat "$repeat" "${quick[@]}"
echo
echo "== core memory"
nice "$build/memory_bench" "$build/corpus" "${quick[@]}"
echo
echo "== Python surface"
PYTHONPATH="$build:python${PYTHONPATH:+:$PYTHONPATH}" nice "$python" bench/bench_python.py \
  --corpora "$corpora" --repeat "$repeat" "${quick[@]}"
echo
echo "== validate() of a valid, a misspelt and a broken typical query"
PYTHONPATH="$build:python${PYTHONPATH:+:$PYTHONPATH}" nice "$python" bench/validate_kinds.py time \
  "$repeat"
