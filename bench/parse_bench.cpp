// Parser throughput over the query corpora: reads the "query", "cypher" and "statement" strings
// of the JSON files given on the command line (or the default corpora), parses each text many
// times in each dialect (core, then Cypher 5), and prints MB/s, ns per query, the share of texts
// each dialect accepts and the ratio of the Cypher 5 dialect's time to the core's.
//   parse_bench [--plain] [--rounds N] [--dialect core|cypher5] [file.json ...]
//   parse_bench --pathological    (timings of deeply nested and re-parse-heavy inputs, both
//                                  dialects)
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"
#include "text/utf8.hpp"

namespace {

// Decodes the JSON string starting after its opening quote at text[i]; leaves i after the
// closing quote.
std::string read_json_string(const std::string& text, std::size_t& i) {
  std::string out;
  while (i < text.size() && text[i] != '"') {
    char c = text[i++];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = text[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        // Takes the next four characters as hex digits of the code point.
        unsigned cp = static_cast<unsigned>(std::stoul(text.substr(i, 4), nullptr, 16));
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && text.compare(i, 2, "\\u") == 0) {
          unsigned lo = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        querywarden::append_utf8(out, cp);
        break;
      }
      default: out += e; break;
    }
  }
  // Steps over the closing quote, so the caller resumes just after the string.
  ++i;
  return out;
}

// Every string value whose key is "query", "cypher" or "statement".
std::vector<std::string> extract_queries(const std::string& text) {
  // Each key is searched over the whole text in turn, so the result is grouped by key rather than
  // kept in document order.
  std::vector<std::string> out;
  for (const char* key : {"\"query\"", "\"cypher\"", "\"statement\""}) {
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
      at += std::strlen(key);
      std::size_t i = at;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
      // A key not followed by a colon (for example, the same word used as a value) is skipped and
      // the search goes on after it. Only space, newline and tab count as whitespace here.
      if (i >= text.size() || text[i] != ':') continue;
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
      // Only string values are taken; a key whose value is a number, object or null is passed
      // over.
      if (i >= text.size() || text[i] != '"') continue;
      ++i;
      out.push_back(read_json_string(text, i));
      // Resumes after the decoded string so that its contents are not searched again for the same
      // key.
      at = i;
    }
  }
  return out;
}

// Returns an empty string when n is zero or negative.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Inputs that make a naive engine re-parse text exponentially often or recurse very deeply.
void run_pathological(const querywarden::EngineOptions& options, querywarden::Dialect dialect) {
  std::vector<std::pair<std::string, std::string>> cases;
  std::string comp = "[1]";
  // Each pass wraps the previous expression in one more comprehension: after one pass it reads "[x
  // IN [1] WHERE true]".
  for (int i = 0; i < 25; ++i) comp = "[x IN " + comp + " WHERE true]";
  cases.emplace_back("25 nested list comprehensions", "RETURN " + comp);
  std::string count = "MATCH (a) RETURN a";
  // After one pass: "MATCH (a) WHERE COUNT { MATCH (a) RETURN a } > 0 RETURN a".
  for (int i = 0; i < 25; ++i) count = "MATCH (a) WHERE COUNT { " + count + " } > 0 RETURN a";
  cases.emplace_back("25 nested COUNT subqueries", count);
  // Dropping the last five characters leaves the outer query ending in "RET", so every nested part
  // is complete but the whole text must be rejected.
  cases.emplace_back("25 nested COUNT subqueries, cut short", count.substr(0, count.size() - 5));
  std::string slices = "1";
  for (int i = 0; i < 25; ++i) slices = "l[" + slices + " ..2]";
  cases.emplace_back("25 nested slices", "RETURN " + slices);
  cases.emplace_back("900 nested parentheses", "RETURN " + repeat("(", 900) + "1" + repeat(")", 900));
  cases.emplace_back("5000 nested parentheses", "RETURN " + repeat("(", 5000) + "1" + repeat(")", 5000));
  cases.emplace_back("5000 nested brackets, unclosed", "RETURN " + repeat("[", 5000));
  cases.emplace_back("2000 unclosed brackets and braces", "RETURN " + repeat("[{a:(", 2000));
  std::string chain = "RETURN 1";
  // The operators cycle through +, AND and < by i modulo 3, which mixes arithmetic, boolean and
  // comparison precedence levels in one flat chain.
  for (int i = 0; i < 20000; ++i) chain += i % 3 == 0 ? " + 1" : (i % 3 == 1 ? " AND x" : " < 2");
  cases.emplace_back("60000-operator chain", chain);
  std::string paths = "MATCH ";
  for (int i = 0; i < 400; ++i) paths += "((a)-[:R]->(b WHERE b.x > [1][0]) ";
  cases.emplace_back("400 nested parenthesized paths, unclosed", paths);
  std::string labels = "MATCH (n:";
  for (int i = 0; i < 900; ++i) labels += "(A|!";
  cases.emplace_back("900 nested label expressions, unclosed", labels);
  std::string nodes = "RETURN ";
  for (int i = 0; i < 900; ++i) nodes += "(n {a: ";
  cases.emplace_back("900 nested node-or-map openers, unclosed", nodes);
  std::printf("dialect: %s\n", dialect == querywarden::Dialect::Core ? "core" : "cypher5");
  for (const auto& [name, query] : cases) {
    // Wall-clock time of a single parse, unlike the thread CPU time of the corpus rounds in main.
    auto t0 = std::chrono::steady_clock::now();
    auto result = querywarden::parse_pairs(query, dialect, options);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // A rejection prints only the part of the error message after its last "= ".
    std::string outcome = result ? "accepted" : result.error().message.substr(result.error().message.rfind("= ") + 2);
    std::printf("%-42s %9.3f ms  %s\n", name.c_str(), ms, outcome.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  using querywarden::Dialect;
  querywarden::EngineOptions options;
  int rounds = 20;
  std::vector<Dialect> dialects = {Dialect::Core, Dialect::Cypher5};
  bool pathological = false;
  std::vector<std::string> files;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg == "--plain") {
      // Turns off the engine's memoization, which shows how the pathological cases and throughput
      // behave without it.
      options.memoize = false;
    } else if (arg == "--pathological") {
      pathological = true;
    } else if (arg == "--rounds" && a + 1 < argc) {
      rounds = std::atoi(argv[++a]);
    } else if (arg == "--dialect" && a + 1 < argc) {
      // Any value other than "cypher5" selects the core dialect.
      dialects = {std::string_view(argv[++a]) == "cypher5" ? Dialect::Cypher5 : Dialect::Core};
    } else {
      files.push_back(arg);
    }
  }
  if (pathological) {
    for (Dialect dialect : dialects) run_pathological(options, dialect);
    return 0;
  }
  if (files.empty()) {
    for (const char* f : {"direction_competition_examples.json", "opencypher_tck_queries.json",
                          "text2cypher_sample.json"}) {
      // QW_CORPORA_DIR must be defined by the build; the default corpora are looked up under it.
      files.push_back(std::string(QW_CORPORA_DIR) + "/" + f);  // tests/support/corpora.py's
    }
  }
  std::vector<std::string> queries;
  for (const std::string& file : files) {
    // A file that cannot be opened leaves the buffer empty and contributes no queries, without an
    // error.
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::vector<std::string> found = extract_queries(buffer.str());
    for (Dialect dialect : dialects) {
      std::size_t ok = 0;
      // Acceptance here is counted per file; the pooled count over all files follows after
      // reading.
      for (const std::string& q : found) ok += querywarden::build_pairs(q, dialect, options) ? 1 : 0;
      std::printf("%s (%s): %zu of %zu accepted (%.1f%%)\n", file.c_str(),
                  dialect == Dialect::Core ? "core" : "cypher5", ok, found.size(),
                  found.empty() ? 0.0 : 100.0 * static_cast<double>(ok) / static_cast<double>(found.size()));
    }
    // Queries from all files are pooled into one list for the timed rounds.
    queries.insert(queries.end(), found.begin(), found.end());
  }
  std::size_t bytes = 0;
  for (const std::string& q : queries) bytes += q.size();

  // Thread CPU time, so that other load on the machine does not count against the parser.
  auto cpu_seconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  };
  // Each round adds its results here, and the sum is printed, so the optimiser cannot drop the
  // parse calls.
  std::size_t sink = 0;
  // One round over all queries in one dialect; returns its CPU seconds.
  auto one_round = [&](Dialect dialect, bool failures_too) {
    double t0 = cpu_seconds();
    for (const std::string& q : queries) {
      if (failures_too) {
        auto res = querywarden::parse_pairs(q, dialect, options);
        // A rejection adds the length of its error message, so building that message counts as
        // work that is used.
        sink += res ? 1 : res.error().message.size();
      } else {
        auto res = querywarden::build_pairs(q, dialect, options);
        sink += res ? 1 : 0;
      }
    }
    return cpu_seconds() - t0;
  };
  std::printf("engine: %s; %zu queries, %zu bytes, %d rounds\n",
              options.memoize ? "default" : "plain", queries.size(), bytes, rounds);
  for (Dialect dialect : dialects) {
    std::size_t accepted = 0;
    for (const std::string& q : queries) accepted += querywarden::build_pairs(q, dialect, options) ? 1 : 0;
    std::printf("%s accepted: %zu of %zu (%.1f%%)\n", dialect == Dialect::Core ? "core" : "cypher5",
                accepted, queries.size(),
                100.0 * static_cast<double>(accepted) / static_cast<double>(queries.size()));
  }
  // The dialects alternate round by round, so that changing load on the machine affects both
  // alike.
  double build[2] = {0, 0};
  // Both arrays are indexed by whether the dialect is Cypher 5: slot 0 is core, slot 1 is Cypher
  // 5.
  double full[2] = {0, 0};
  for (int r = 0; r < rounds; ++r) {
    // Inside each round every chosen dialect runs once, so the dialects take turns instead of
    // running back to back.
    for (Dialect dialect : dialects) build[dialect == Dialect::Cypher5] += one_round(dialect, false);
  }
  for (int r = 0; r < rounds; ++r) {
    for (Dialect dialect : dialects) full[dialect == Dialect::Cypher5] += one_round(dialect, true);
  }
  // Bytes parsed per dialect over all rounds, for example 10 MB over 20 rounds gives 200 MB, and 2
  // seconds of CPU time then reports 100 MB/s.
  const double total = static_cast<double>(bytes) * rounds;
  for (bool failures_too : {false, true}) {
    for (Dialect dialect : dialects) {
      const double secs = (failures_too ? full : build)[dialect == Dialect::Cypher5];
      std::printf("%-8s %-38s %8.1f MB/s %8.0f ns/query\n",
                  dialect == Dialect::Core ? "core" : "cypher5",
                  failures_too ? "parse_pairs (with error texts):" : "build pass only:",
                  total / secs / 1e6, secs * 1e9 / (static_cast<double>(queries.size()) * rounds));
    }
  }
  std::printf("(sink %zu)\n", sink);
  // The ratio needs both dialects; a value above 1 means Cypher 5 took more time than core.
  if (dialects.size() == 2) {
    std::printf("cypher5 / core time: build pass %.2f, parse_pairs %.2f\n", build[1] / build[0],
                full[1] / full[0]);
  }
  return 0;
}
