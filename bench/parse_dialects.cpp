// Parses query texts in both dialects and reports each verdict, for measuring how the dialects'
// acceptance compares (eval/dialect_acceptance.py drives it over the corpora).
//   parse_dialects QUERY...            prints both verdicts and the Cypher 5 error text
//   parse_dialects --records FILE      FILE holds records "<length>\n<bytes>\n"; prints one line
//                                      per record: core verdict, Cypher 5 verdict, and the Cypher 5
//                                      message (verdicts: 1 accepted, 0 rejected, A administration
//                                      command; the message is the error's last line, escaped)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "parser/grammar.hpp"
#include "parser/grammar_testing.hpp"
#include "parser/pair_tree.hpp"

namespace {

using querywarden::Dialect;

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

char cypher5_verdict(const std::string& query, std::string& message) {
  auto result = querywarden::parse_pairs(query, Dialect::Cypher5);
  if (result) return '1';
  message = result.error().message;
  const bool admin = message.find("Administration and schema commands") != std::string::npos;
  return admin ? 'A' : '0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--records") {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t eol = data.find('\n', at);
      if (eol == std::string::npos) break;
      const std::size_t length = std::strtoull(data.c_str() + at, nullptr, 10);
      const std::string query = data.substr(eol + 1, length);
      at = eol + 1 + length + 1;
      const bool core = querywarden::build_pairs(query, Dialect::Core).has_value();
      std::string message;
      const char c5 = cypher5_verdict(query, message);
      const std::size_t last = message.rfind("\n = ");
      std::printf("%d %c %s\n", core ? 1 : 0, c5,
                  escaped(last == std::string::npos ? message : message.substr(last + 4)).c_str());
    }
    return 0;
  }
  for (int a = 1; a < argc; ++a) {
    const std::string query = argv[a];
    const bool core = querywarden::build_pairs(query, Dialect::Core).has_value();
    std::string message;
    const char c5 = cypher5_verdict(query, message);
    std::printf("core %s, cypher5 %s: %s\n%s\n", core ? "accepts" : "rejects",
                c5 == '1' ? "accepts" : "rejects", query.c_str(), message.c_str());
  }
  return 0;
}
