// A fixed pool of worker threads shared by the process. Jobs are queued; every worker and the
// submitting thread pull chunk indices from the job's atomic counter, so uneven chunks balance
// themselves. The pool is created on first use and deliberately never destroyed: its threads
// are never joined, so no thread waits on a worker while the interpreter shuts down, and the
// mutex and condition variables they block on are never torn down under them.
#include "runtime/thread_pool.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace querywarden {
namespace {

struct Job {
  void (*body)(void*, std::size_t, std::size_t);
  void* context;
  std::size_t count;
  std::size_t grain;
  std::atomic<std::size_t> next{0};  // first index not yet claimed
  int active_workers = 0;            // workers inside the job; guarded by the pool mutex

  // Claims and runs chunks until none are left.
  void run_chunks() {
    for (;;) {
      const std::size_t begin = next.fetch_add(grain, std::memory_order_relaxed);
      if (begin >= count) return;
      body(context, begin, std::min(count, begin + grain));
    }
  }
  bool exhausted() const { return next.load(std::memory_order_relaxed) >= count; }
};

class Pool {
 public:
  // Starts up to `workers` threads. When the system refuses a thread, the pool keeps the ones
  // it has; callers always work on their own jobs, so even an empty pool finishes every job.
  explicit Pool(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) {
      try {
        std::thread([this] { work(); }).detach();
      } catch (const std::system_error&) {
        break;
      }
      ++workers_;
    }
  }

  std::size_t workers() const { return workers_; }

  void run(Job& job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&job);
    }
    work_ready_.notify_all();
    job.run_chunks();
    std::unique_lock lock(mutex_);
    remove(&job);
    // Workers still inside the job finish the chunks they claimed before leaving it.
    job_done_.wait(lock, [&] { return job.active_workers == 0; });
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [&] { return !queue_.empty(); });
      Job* job = queue_.front();
      ++job->active_workers;
      lock.unlock();
      job->run_chunks();
      lock.lock();
      // Every chunk is claimed: no other worker should pick the job up again.
      remove(job);
      if (--job->active_workers == 0) job_done_.notify_all();
    }
  }

  void remove(Job* job) {
    auto it = std::find(queue_.begin(), queue_.end(), job);
    if (it != queue_.end()) queue_.erase(it);
  }

  std::size_t workers_ = 0;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<Job*> queue_;
};

std::mutex g_pool_mutex;
Pool* g_pool = nullptr;  // leaked on purpose, see the file comment
pid_t g_pool_pid = 0;    // the process that started the pool's threads

// Processors this process may run on: its affinity mask when the system reports one (a process
// pinned to some processors, or a container limited to a cpuset, gets fewer than the machine
// has), otherwise the machine's count; at least one.
std::size_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

Pool& shared_pool() {
  std::lock_guard lock(g_pool_mutex);
  const pid_t pid = ::getpid();
  if (g_pool == nullptr || g_pool_pid != pid) {
    // After fork only the forking thread survives; the old pool's threads are gone, so a new
    // pool is started (the old record is left behind, its state possibly locked).
    // The submitting thread works on its own job, so one thread per processor in all takes one
    // worker fewer than there are processors; more threads would only take turns on them.
    g_pool = new Pool(available_processors() - 1);
    g_pool_pid = pid;
  }
  return *g_pool;
}

}  // namespace

void parallel_for(std::size_t count, std::size_t grain,
                  void (*body)(void*, std::size_t, std::size_t), void* context) {
  if (count == 0) return;
  if (grain == 0) grain = 1;
  if (count <= grain) {
    body(context, 0, count);
    return;
  }
  Job job;
  job.body = body;
  job.context = context;
  job.count = count;
  job.grain = grain;
  shared_pool().run(job);
}

std::size_t pool_worker_count() { return shared_pool().workers(); }

}  // namespace querywarden
