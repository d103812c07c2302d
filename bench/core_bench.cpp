// Core throughput over the benchmark corpus (written by bench/corpus.py), without Python:
// grammar only, grammar plus syntax tree, full validation against each query's own schema,
// schema JSON reading and the query generator. Times are thread CPU time, the median of
// repeated samples.
//   core_bench CORPUS_DIR [--repeat N] [--quick] [--only SECTION]
// SECTION is part of a section name: pairs, errors, tree, copy, validation, typical, json,
// generator.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "generator/cypher_generator.hpp"
#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"
#include "parser/parser.hpp"
#include "schema/schema.hpp"
#include "validator/validator.hpp"

namespace {

using querywarden::QueryWarden;
using querywarden::Schema;

struct Options {
  std::string corpus_dir;
  int repeat = 5;
  bool quick = false;
  std::string only;  // run only the sections whose name contains this text (for profiling)

  bool want(const char* section) const {
    return only.empty() || std::string(section).find(only) != std::string::npos;
  }
};

// A query's text and the warden of its schema.
struct Validation {
  const std::string* text;
  const QueryWarden* warden;
};

// The valid text-to-query row whose length is closest to 120 bytes: the "typical query".
const Validation* typical_query(const std::vector<Validation>& work) {
  const Validation* best = nullptr;
  std::size_t best_distance = SIZE_MAX;
  for (const Validation& v : work) {
    const std::size_t n = v.text->size();
    const std::size_t distance = n > 120 ? n - 120 : 120 - n;
    if (distance < best_distance && v.warden->validate(*v.text).is_valid()) {
      best = &v;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--repeat") == 0 && a + 1 < argc) {
      opt.repeat = std::atoi(argv[++a]);
    } else if (std::strcmp(argv[a], "--only") == 0 && a + 1 < argc) {
      opt.only = argv[++a];
    } else if (std::strcmp(argv[a], "--quick") == 0) {
      opt.quick = true;
    } else {
      opt.corpus_dir = argv[a];
    }
  }
  if (opt.corpus_dir.empty()) {
    std::fprintf(stderr, "usage: core_bench CORPUS_DIR [--repeat N] [--quick] [--only SECTION]\n");
    return 2;
  }
  if (opt.quick) opt.repeat = 1;
  const int rounds = opt.quick ? 1 : 5;  // passes over the corpus per sample

  bench::Corpus corpus = bench::read_corpus(opt.corpus_dir);
  if (opt.quick) {
    // Every 20th query, so that the smoke run still covers every corpus.
    std::vector<bench::Query> sample;
    for (std::size_t i = 0; i < corpus.queries.size(); i += 20) sample.push_back(corpus.queries[i]);
    corpus.queries = std::move(sample);
  }
  const double bytes = static_cast<double>(corpus.bytes());
  const double count = static_cast<double>(corpus.queries.size());

  std::map<std::string, std::unique_ptr<QueryWarden>> wardens;
  for (const auto& [name, json] : corpus.schema_json) {
    auto schema = Schema::from_json(json);
    if (!schema) {
      std::fprintf(stderr, "schema %s: %s\n", name.c_str(), schema.error().c_str());
      return 1;
    }
    wardens[name] = std::make_unique<QueryWarden>(std::move(*schema));
  }
  std::vector<Validation> work;
  double work_bytes = 0;
  for (const bench::Query& q : corpus.queries) {
    if (q.database == "-") continue;
    work.push_back({&q.text, wardens.at(q.database).get()});
    work_bytes += static_cast<double>(q.text.size());
  }

  std::size_t accepted = 0;
  std::size_t valid = 0;
  for (const bench::Query& q : corpus.queries) accepted += querywarden::parse(q.text) ? 1 : 0;
  for (const Validation& v : work) valid += v.warden->validate(*v.text).is_valid() ? 1 : 0;
  std::printf("corpus: %.0f queries, %.0f bytes (%.0f bytes on average), %zu parse; "
              "validation set: %zu queries over %zu schemas, %zu valid\n",
              count, bytes, bytes / count, accepted, work.size(), wardens.size(), valid);
  std::printf("median of %d samples of %d passes each; thread CPU time\n\n", opt.repeat, rounds);

  double s = 0;
  if (opt.want("pairs")) {
    // Grammar: the pair-building pass alone (a rejected text stops there).
    s = bench::median_seconds(opt.repeat, [&] {
      for (int r = 0; r < rounds; ++r)
        for (const bench::Query& q : corpus.queries) bench::keep(querywarden::build_pairs(q.text));
    });
    bench::report("parse only (pair pass)", s, count * rounds, bytes * rounds);
  }
  if (opt.want("errors")) {
    // Grammar with the failure pass and error text for rejected texts.
    s = bench::median_seconds(opt.repeat, [&] {
      for (int r = 0; r < rounds; ++r)
        for (const bench::Query& q : corpus.queries)
          bench::keep(querywarden::parse_pairs(q.text, {}));
    });
    bench::report("parse only (with syntax-error texts)", s, count * rounds, bytes * rounds);
  }
  if (opt.want("tree")) {
    s = bench::median_seconds(opt.repeat, [&] {
      for (int r = 0; r < rounds; ++r)
        for (const bench::Query& q : corpus.queries)
          bench::keep(querywarden::parse_with_detail(q.text));
    });
    bench::report("parse + tree", s, count * rounds, bytes * rounds);
  }
  if (opt.want("copy")) {
    // Copying and freeing each accepted text's tree: the allocation and construction any
    // builder of this tree pays, a floor under the builder's share of "parse + tree".
    std::vector<querywarden::ast::CypherQuery> trees;
    for (const bench::Query& q : corpus.queries)
      if (auto tree = querywarden::parse(q.text)) trees.push_back(std::move(*tree));
    s = bench::median_seconds(opt.repeat, [&] {
      for (int r = 0; r < rounds; ++r)
        for (const querywarden::ast::CypherQuery& tree : trees) {
          querywarden::ast::CypherQuery copy = tree;
          bench::keep(copy);
        }
    });
    bench::report("tree copy (allocate, build, free)", s, count * rounds, bytes * rounds);
  }

  if (opt.want("validation")) {
    s = bench::median_seconds(opt.repeat, [&] {
      for (int r = 0; r < rounds; ++r)
        for (const Validation& v : work) bench::keep(v.warden->validate(*v.text));
    });
    bench::report("full validation (text-to-query rows)", s,
                  static_cast<double>(work.size()) * rounds, work_bytes * rounds);
  }

  const Validation* typical = opt.want("typical") ? typical_query(work) : nullptr;
  if (typical != nullptr) {
    const int n = opt.quick ? 100 : 20000;
    const double len = static_cast<double>(typical->text->size());
    std::printf("\ntypical query (%zu bytes): %s\n", typical->text->size(), typical->text->c_str());
    s = bench::median_seconds(opt.repeat, [&] {
      for (int i = 0; i < n; ++i) bench::keep(querywarden::build_pairs(*typical->text));
    });
    bench::report("  parse only", s, n, len * n);
    s = bench::median_seconds(opt.repeat, [&] {
      for (int i = 0; i < n; ++i) bench::keep(querywarden::parse_with_detail(*typical->text));
    });
    bench::report("  parse + tree", s, n, len * n);
    s = bench::median_seconds(opt.repeat, [&] {
      for (int i = 0; i < n; ++i) bench::keep(typical->warden->validate(*typical->text));
    });
    bench::report("  full validation", s, n, len * n);
  }

  if (opt.want("json")) {
    // Schema JSON reading, every schema of the corpus.
    double json_bytes = 0;
    for (const auto& entry : corpus.schema_json) {
      json_bytes += static_cast<double>(entry.second.size());
    }
    const int json_rounds = opt.quick ? 10 : 2000;
    s = bench::median_seconds(opt.repeat, [&] {
      for (int r = 0; r < json_rounds; ++r)
        for (const auto& entry : corpus.schema_json) bench::keep(Schema::from_json(entry.second));
    });
    std::printf("\n");
    bench::report("Schema::from_json (per schema)", s,
                  static_cast<double>(corpus.schema_json.size()) * json_rounds,
                  json_bytes * json_rounds);
  }

  // Generator over the largest schema.
  const QueryWarden* largest = nullptr;
  for (const auto& entry : wardens) {
    if (!largest || entry.second->schema().nodes.size() > largest->schema().nodes.size())
      largest = entry.second.get();
  }
  if (largest != nullptr && opt.want("generator")) {
    const int n = opt.quick ? 10000 : 1000000;
    querywarden::CypherGenerator gen(largest->schema(), 1);
    std::string out;
    double total = 0;
    std::printf("generator (%zu labels, %zu types), %d queries per type:\n",
                largest->schema().nodes.size(), largest->schema().relationships.size(), n);
    for (std::size_t t = 0; t < querywarden::kQueryTypeNames.size(); ++t) {
      const auto type = static_cast<querywarden::QueryType>(t);
      s = bench::median_seconds(opt.repeat, [&] {
        for (int i = 0; i < n; ++i) {
          gen.generate_into(type, out);
          bench::keep(out);
        }
      });
      total += s;
      const std::string name = "  generate " + std::string(querywarden::kQueryTypeNames[t]);
      bench::report(name.c_str(), s, n, 0);
    }
    bench::report("  generate, all types", total,
                  static_cast<double>(n) * querywarden::kQueryTypeNames.size(), 0);
  }
  return 0;
}
