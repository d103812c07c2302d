// Shared by the core benchmark programs: reading the corpus file that bench/corpus.py writes,
// thread CPU time, medians and the result lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Query {
  std::string source;    // "tck", "text2cypher" or "direction"
  std::string database;  // schema name, or "-" when the query has none
  std::string text;
};

struct Corpus {
  std::vector<Query> queries;
  std::map<std::string, std::string> schema_json;  // database -> schema JSON text

  std::size_t bytes() const {
    std::size_t n = 0;
    for (const Query& q : queries) n += q.text.size();
    return n;
  }
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s (run bench/corpus.py DIR first)\n", path.c_str());
    std::exit(2);
  }
  in.seekg(0, std::ios::end);
  std::string data(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0, std::ios::beg);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// Reads DIR/queries.txt (records "<source> <database> <length>\n<bytes>\n") and the
// DIR/schema_<database>.json of every database the records name.
inline Corpus read_corpus(const std::string& dir) {
  Corpus corpus;
  const std::string data = read_file(dir + "/queries.txt");
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t eol = data.find('\n', at);
    if (eol == std::string::npos) break;
    // Header fields are separated by single spaces; the length is decimal.
    const std::string_view header(data.data() + at, eol - at);
    const std::size_t s1 = header.find(' ');
    const std::size_t s2 = header.find(' ', s1 + 1);
    Query q;
    q.source = std::string(header.substr(0, s1));
    q.database = std::string(header.substr(s1 + 1, s2 - s1 - 1));
    const std::string length_text(header.substr(s2 + 1));
    const std::size_t length = std::strtoull(length_text.c_str(), nullptr, 10);
    q.text = data.substr(eol + 1, length);
    at = eol + 1 + length + 1;
    if (q.database != "-" && !corpus.schema_json.count(q.database)) {
      corpus.schema_json[q.database] = read_file(dir + "/schema_" + q.database + ".json");
    }
    corpus.queries.push_back(std::move(q));
  }
  return corpus;
}

// CPU time of the calling thread, so that other load on the machine counts less.
inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median over `repeat` samples of the CPU seconds `run` takes.
template <class F>
double median_seconds(int repeat, F&& run) {
  std::vector<double> samples;
  for (int r = 0; r < repeat; ++r) {
    const double t0 = cpu_seconds();
    run();
    samples.push_back(cpu_seconds() - t0);
  }
  return median(samples);
}

// One result line: MB/s (when bytes > 0), ns per item and items per second.
inline void report(const char* name, double seconds, double items, double bytes) {
  if (bytes > 0) {
    std::printf("%-44s %9.1f MB/s %11.0f ns/query %12.0f /s\n", name, bytes / seconds / 1e6,
                seconds * 1e9 / items, items / seconds);
  } else {
    std::printf("%-44s %9s      %11.0f ns/item  %12.0f /s\n", name, "", seconds * 1e9 / items,
                items / seconds);
  }
}

// Keeps a value alive so that the optimiser cannot drop the work that produced it.
template <class T>
inline void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

}  // namespace bench
