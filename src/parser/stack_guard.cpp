// Finds the calling thread's stack bounds once per thread.
#include "parser/stack_guard.hpp"

#include <algorithm>
#include <cstddef>

#if defined(__linux__) && defined(__GLIBC__)
#include <pthread.h>
#endif

namespace querywarden {
namespace {

// Room kept free below the point where nesting is refused: the parser descends a few dozen
// frames between two nesting checks, and the failure is formatted afterwards. Sanitizers make
// frames several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uintptr_t kReserve = std::uintptr_t{1} << 20;
#else
constexpr std::uintptr_t kReserve = std::uintptr_t{256} << 10;
#endif

std::uintptr_t find_stack_floor() {
#if defined(__linux__) && defined(__GLIBC__)
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || low == nullptr || size == 0) return 0;
  return reinterpret_cast<std::uintptr_t>(low) + std::min<std::uintptr_t>(kReserve, size / 4);
#else
  return 0;
#endif
}

}  // namespace

std::uintptr_t parser_stack_floor() {
  thread_local const std::uintptr_t floor = find_stack_floor();
  return floor;
}

}  // namespace querywarden
