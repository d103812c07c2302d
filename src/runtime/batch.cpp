#include "runtime/batch.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/thread_pool.hpp"

namespace querywarden {
namespace {

// Shared by the chunks of one batch: inputs, output slots and the first failure, if any.
// `Validate` turns one entry into its output slot's value.
template <class Out, class Validate>
struct Batch {
  Batch(Validate v, std::span<const BatchEntry> e) : validate(std::move(v)), entries(e) {}

  Validate validate;
  std::span<const BatchEntry> entries;
  std::vector<Out>* outputs = nullptr;
  std::atomic<bool> failed{false};
  std::mutex failure_mutex;
  BatchFailure failure;

  void fail(bool memory, const char* message) noexcept {
    std::lock_guard lock(failure_mutex);
    if (failed.load(std::memory_order_relaxed)) return;
    failure.out_of_memory = memory;
    try {
      failure.message = message;
    } catch (...) {
      failure.out_of_memory = true;
    }
    failed.store(true, std::memory_order_relaxed);
  }

  // Runs on pool workers and the calling thread.
  void run(std::size_t begin, std::size_t end) noexcept {
    try {
      for (std::size_t i = begin; i < end; ++i) {
        if (failed.load(std::memory_order_relaxed)) return;  // the batch is lost anyway
        (*outputs)[i] = validate(entries[i]);
      }
    } catch (const std::bad_alloc&) {
      fail(true, "out of memory");
    } catch (const std::exception& e) {
      fail(false, e.what());
    } catch (...) {
      fail(false, "unknown internal failure");
    }
  }
};

// Chunk size: enough chunks for balancing across the pool, few enough to keep claiming cheap.
std::size_t batch_grain(std::size_t count) {
  // One query runs on the calling thread whatever the pool holds; asking for the pool would
  // only cost a lock and a system call (and start the pool on a first call).
  if (count <= 1) return 1;
  const std::size_t threads = pool_worker_count() + 1;
  std::size_t grain = count / (threads * 8);
  if (grain < 1) grain = 1;
  if (grain > 32) grain = 32;
  return grain;
}

// Fills one output per entry with `validate` on the pool.
template <class Out, class Validate>
Result<std::vector<Out>, BatchFailure> run_batch(std::span<const BatchEntry> entries,
                                                 Validate validate) noexcept {
  Batch<Out, Validate> batch(std::move(validate), entries);
  try {
    std::vector<Out> outputs(entries.size());
    batch.outputs = &outputs;
    if (!entries.empty()) {
      auto body = [&batch](std::size_t begin, std::size_t end) { batch.run(begin, end); };
      parallel_for(entries.size(), batch_grain(entries.size()), body);
    }
    if (!batch.failed.load()) return outputs;
  } catch (const std::bad_alloc&) {
    batch.fail(true, "out of memory");
  } catch (const std::exception& e) {
    batch.fail(false, e.what());
  } catch (...) {
    batch.fail(false, "unknown internal failure");
  }
  return std::move(batch.failure);
}

}  // namespace

ValidationRow to_row(ValidationResult&& result) {
  ValidationRow row;
  row.is_valid = result.is_valid();
  row.codes.reserve(result.diagnostics.size());
  row.messages.reserve(result.diagnostics.size());
  for (ValidationDiagnostic& diagnostic : result.diagnostics) {
    row.codes.push_back(diagnostic.code);
    row.messages.push_back(std::move(diagnostic.message));
  }
  row.fixed_query = std::move(result.fixed_query);
  return row;
}

namespace {

ValidationResult validate_entry(const QueryWarden& warden, const BatchEntry& entry) {
  return entry.is_query ? warden.validate(entry.text) : not_query_text(entry.text);
}

}  // namespace

Result<std::vector<ValidationResult>, BatchFailure> validate_all(
    const QueryWarden& warden, std::span<const BatchEntry> entries) noexcept {
  return run_batch<ValidationResult>(
      entries, [&warden](const BatchEntry& entry) { return validate_entry(warden, entry); });
}

Result<std::vector<ValidationRow>, BatchFailure> validate_rows(
    const QueryWarden& warden, std::span<const BatchEntry> entries) noexcept {
  return run_batch<ValidationRow>(entries, [&warden](const BatchEntry& entry) {
    return to_row(validate_entry(warden, entry));
  });
}

}  // namespace querywarden
