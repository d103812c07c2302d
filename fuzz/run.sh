#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for a bounded time.
# usage: fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]   (default 60 s, all targets)
#
# Needs clang++ with libFuzzer and the sanitizer runtimes (Debian: clang libclang-rt-14-dev
# libfuzzer-14-dev), cmake and python3; installs nothing. Ninja is used when present.
# Environment:
#   QW_FUZZ_BUILD  build directory (default build/fuzz)
#   QW_CORPORA     query corpora for the seeds (default: tests/support/corpora.py's; skipped
#                  when absent)
#   QW_FUZZ_JOBS   parallel compile jobs (default 2)
#   QW_FUZZ_FLAGS  extra libFuzzer flags, e.g. "-fork=1 -ignore_timeouts=1 -ignore_ooms=1" to
#                  keep fuzzing past known slow or memory-hungry inputs
# Each target first replays every input of fuzz/regressions/<target>/ once, at full length,
# except those listed in fuzz/regressions/known_failing.txt (inputs whose fix has not landed);
# then it fuzzes from its grown corpus and the seeds. Crashes go to $QW_FUZZ_BUILD/artifacts; the
# log of each run is $QW_FUZZ_BUILD/<target>.log. The script exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse engines validate dialects schema_json generate schema_import)
corpora="$(python3 tests/support/corpora.py)"
build="${QW_FUZZ_BUILD:-build/fuzz}"
jobs="${QW_FUZZ_JOBS:-2}"

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ not found" \
    "(apt-get install clang libclang-rt-14-dev libfuzzer-14-dev)" >&2
  exit 2
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQW_PYTHON=OFF -DQW_TESTS=OFF -DQW_FUZZ=ON \
  -DQW_SANITIZE=address,undefined >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${targets[@]/#/fuzz_}"

seeds="$build/seeds"
if [ ! -d "$seeds" ] && [ -d "$corpora" ]; then
  python3 fuzz/make_seeds.py "$corpora" "$seeds"
fi
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  extra=()
  [ -d "$seeds/$target" ] && extra+=("$seeds/$target")
  replay=()
  for input in fuzz/regressions/"$target"/*; do
    [ -f "$input" ] || continue
    grep -qxF "$target/$(basename "$input")" fuzz/regressions/known_failing.txt 2>/dev/null &&
      continue
    replay+=("$input")
  done
  if [ ${#replay[@]} -gt 0 ]; then
    echo "=== fuzz_$target: replaying ${#replay[@]} regression inputs ==="
    if ! "$build/fuzz_$target" -timeout=30 -rss_limit_mb=4096 "${replay[@]}" \
        >"$build/$target.replay.log" 2>&1; then
      tail -60 "$build/$target.replay.log" >&2
      echo "fuzz_$target failed on a regression input" >&2
      exit 1
    fi
  fi
  read -r -a options <<<"${QW_FUZZ_FLAGS:-}"
  case "$target" in
    parse | validate | engines | dialects) options+=(-dict=fuzz/cypher.dict) ;;
    schema_json | generate) options+=(-dict=fuzz/schema_json.dict) ;;
    schema_import) options+=(-dict=fuzz/schema_import.dict) ;;
  esac
  echo "=== fuzz_$target for ${seconds}s ==="
  log="$build/$target.log"
  status=0
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "${options[@]}" "$corpus" "${extra[@]}" >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)' "$log" || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -60 "$log" >&2
    echo "fuzz_$target failed with status $status" >&2
    exit "$status"
  fi
done
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a finding"
