// The process-wide worker pool that batch validation runs on. It holds no Python state and
// knows nothing of validation: it runs a range of indices in chunks on its workers and on the
// calling thread, and returns when every chunk is done.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace querywarden {

// Runs `body(begin, end)` over [0, count) split into chunks of at most `grain` indices, on the
// shared pool (created on first use with one worker per processor the process may run on, less
// one for the calling thread) and on the calling thread, which claims chunks too. Returns when
// every chunk has returned. Chunks may run in any order and on any thread; `body` must not
// throw (an escaping exception terminates the process). Safe to call from several threads at
// once, and from a child process after fork (the caller then does all the work if the pool's
// workers did not survive the fork).
void parallel_for(std::size_t count, std::size_t grain, void (*body)(void*, std::size_t, std::size_t),
                  void* context);

template <class F>
void parallel_for(std::size_t count, std::size_t grain, F& body) {
  static_assert(std::is_invocable_v<F&, std::size_t, std::size_t>);
  parallel_for(
      count, grain,
      [](void* context, std::size_t begin, std::size_t end) {
        (*static_cast<F*>(context))(begin, end);
      },
      &body);
}

// Number of worker threads of the shared pool (one fewer than the processors the process may
// run on, so zero on one processor). Creates the pool when it does not exist yet.
std::size_t pool_worker_count();

}  // namespace querywarden
