// Heap use of validation, measured by counting every allocation of the process: the peak heap
// one validation adds over what was live before it (as a multiple of the query's length), for
// the corpus and for one query grown from 120 bytes to 120 KB, and whether repeated calls leave
// anything behind.
//   memory_bench CORPUS_DIR [--quick]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"
#include "parser/parser.hpp"
#include "schema/schema.hpp"
#include "validator/validator.hpp"

namespace {

// Single-threaded accounting: the program validates on its own thread only.
std::size_t g_live = 0;   // bytes currently allocated
std::size_t g_peak = 0;   // highest g_live since the last reset
std::size_t g_calls = 0;  // allocations so far

// Every block carries its size in a 16-byte header, so that frees know what they release.
constexpr std::size_t kHeader = 16;

void* counted_alloc(std::size_t n) {
  void* raw = std::malloc(n + kHeader);
  if (raw == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(raw) = n;
  g_live += n;
  g_peak = std::max(g_peak, g_live);
  ++g_calls;
  return static_cast<char*>(raw) + kHeader;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  void* raw = static_cast<char*>(p) - kHeader;
  g_live -= *static_cast<std::size_t*>(raw);
  std::free(raw);
}

long max_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

// The program's own allocation functions (alignment above 16 is not used by the core).
void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

// Peak heap bytes `run` adds, and the allocations it makes.
template <class F>
std::pair<std::size_t, std::size_t> measure_run(F&& run) {
  const std::size_t base = g_live;
  const std::size_t calls = g_calls;
  g_peak = base;
  run();
  return {g_peak - base, g_calls - calls};
}

std::pair<std::size_t, std::size_t> measure(const querywarden::QueryWarden& warden,
                                            const std::string& query) {
  return measure_run([&] { bench::keep(warden.validate(query)); });
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool quick = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) quick = true; else dir = argv[a];
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: memory_bench CORPUS_DIR [--quick]\n");
    return 2;
  }
  bench::Corpus corpus = bench::read_corpus(dir);
  std::map<std::string, std::unique_ptr<querywarden::QueryWarden>> wardens;
  for (const auto& [name, json] : corpus.schema_json) {
    wardens[name] =
        std::make_unique<querywarden::QueryWarden>(*querywarden::Schema::from_json(json));
  }

  // Peak over query length, across the validation set.
  std::vector<double> ratios;
  std::vector<double> allocs;
  double worst = 0;
  std::string worst_query;
  for (const bench::Query& q : corpus.queries) {
    if (q.database == "-") continue;
    auto [peak, calls] = measure(*wardens.at(q.database), q.text);
    const double ratio = static_cast<double>(peak) /
                         static_cast<double>(std::max<std::size_t>(q.text.size(), 1));
    ratios.push_back(ratio);
    allocs.push_back(static_cast<double>(calls));
    if (ratio > worst) {
      worst = ratio;
      worst_query = q.text;
    }
    if (quick && ratios.size() >= 200) break;
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("peak heap of one validation / query bytes over %zu queries: median %.1f, 90th %.1f, "
              "max %.1f; allocations per validation: median %.0f\n",
              ratios.size(), bench::median(ratios), ratios[ratios.size() * 9 / 10], worst,
              bench::median(allocs));
  std::printf("  largest ratio for (%zu bytes): %.100s\n", worst_query.size(), worst_query.c_str());

  // One query grown by repetition of a UNION branch: 120 B to 120 KB.
  querywarden::Schema::NodeMap nodes;
  nodes["Person"].names = {"name", "age"};
  querywarden::Schema::RelationshipMap rels;
  rels["KNOWS"] = querywarden::RelationshipDef{{"Person", "Person"}, {}};
  const querywarden::QueryWarden movies(querywarden::Schema(std::move(nodes), std::move(rels)));
  const std::string branch =
      "MATCH (a:Person)-[:KNOWS]->(b:Person) WHERE a.age > 30 RETURN b.name AS name ";
  for (int copies : {1, 13, 100, 1000}) {
    std::string query = branch;
    for (int i = 1; i < copies; ++i) query += "UNION " + branch;
    const double len = static_cast<double>(query.size());
    auto [pairs, pair_calls] = measure_run([&] { bench::keep(querywarden::build_pairs(query)); });
    auto [tree, tree_calls] =
        measure_run([&] { bench::keep(querywarden::parse_with_detail(query)); });
    auto [peak, calls] = measure(movies, query);
    std::printf("  %7zu-byte query: peak x its length: grammar %5.1f, parse + tree %5.1f, "
                "validation %5.1f (%zu bytes, %zu allocations)\n",
                query.size(), static_cast<double>(pairs) / len, static_cast<double>(tree) / len,
                static_cast<double>(peak) / len, peak, calls);
    (void)pair_calls;
    (void)tree_calls;
  }

  // Per-call growth: live heap and resident size after warm-up vs after many more passes.
  const int passes = quick ? 2 : 20;
  auto one_pass = [&] {
    for (const bench::Query& q : corpus.queries)
      if (q.database != "-") bench::keep(wardens.at(q.database)->validate(q.text));
  };
  one_pass();
  const std::size_t live_before = g_live;
  const long rss_before = max_rss_kb();
  for (int i = 0; i < passes; ++i) one_pass();
  std::printf("after %d more passes over the validation set: live heap %+ld bytes, "
              "max resident size %+ld KB\n",
              passes, static_cast<long>(g_live) - static_cast<long>(live_before),
              max_rss_kb() - rss_before);
  return 0;
}
