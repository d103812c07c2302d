#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for a bounded time.
# usage: fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]   (default 60 s, all targets)
# Crashes are written to build/fuzz/artifacts; the grown corpora stay in build/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse validate schema_json generate)
corpora="${QW_CORPORA:-../shared/corpora}"

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQW_PYTHON=OFF -DQW_FUZZ=ON -DQW_SANITIZE=address,undefined >/dev/null
cmake --build build/fuzz --parallel 2 --target "${targets[@]/#/fuzz_}"

seeds=build/fuzz/seeds
if [ ! -d "$seeds" ] && [ -d "$corpora" ]; then
  python3 fuzz/make_seeds.py "$corpora" "$seeds"
fi
mkdir -p build/fuzz/artifacts
for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  extra=()
  [ -d "$seeds/$target" ] && extra+=("$seeds/$target")
  [ -d "fuzz/regressions/$target" ] && extra+=("fuzz/regressions/$target")
  echo "=== fuzz_$target for ${seconds}s ==="
  log="build/fuzz/$target.log"
  status=0
  "build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/"$target"- \
    "$corpus" "${extra[@]}" >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+ +(DONE|INITED)|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -60 "$log" >&2
    echo "fuzz_$target failed with status $status" >&2
    exit "$status"
  fi
done
