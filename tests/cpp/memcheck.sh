#!/usr/bin/env bash
# Builds the core's C++ test programs without sanitizers and runs each under valgrind memcheck:
# any invalid read or write, use of uninitialised memory, or definitely or indirectly lost block
# fails the run.
# usage: tests/cpp/memcheck.sh [TEST_NAME...]   (default: every tests/cpp/*_test.cpp)
# Environment: QW_MEMCHECK_BUILD (default build/memcheck), QW_MEMCHECK_JOBS (default 2).
# Needs valgrind, cmake, a C++ compiler and GoogleTest; installs nothing. Logs go to
# $QW_MEMCHECK_BUILD/<test>.memcheck.log.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${QW_MEMCHECK_BUILD:-build/memcheck}"
jobs="${QW_MEMCHECK_JOBS:-2}"
if ! command -v valgrind >/dev/null; then
  echo "tests/cpp/memcheck.sh: valgrind not found" >&2
  exit 2
fi

tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
  for source in tests/cpp/*_test.cpp; do tests+=("$(basename "$source" .cpp)"); done
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# -O1 keeps the run fast enough while leaving valgrind accurate stack traces.
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DQW_PYTHON=OFF -DQW_TESTS=ON -DQW_SANITIZE= >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${tests[@]}"

failed=()
for test in "${tests[@]}"; do
  log="$build/$test.memcheck.log"
  echo "=== valgrind memcheck: $test ==="
  status=0
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --track-origins=yes --log-file="$log" "$build/$test" --gtest_brief=1 >"$build/$test.out" 2>&1 ||
    status=$?
  grep -E 'ERROR SUMMARY|definitely lost|indirectly lost' "$log" || true
  tail -n 3 "$build/$test.out"
  if [ "$status" -ne 0 ]; then
    failed+=("$test (exit $status)")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  printf 'memcheck failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "memcheck: ${#tests[@]} test programs clean"
