// Fuzzes the importers' readers (the structured-schema map and the triples) over a tree of values
// decoded from the input, read through a source that, like the Python binding's, may fail to
// give a text. Every input is read both ways. A read fails exactly when the source failed (with
// no message) or with a message of its own form; a schema read is whole (every relationship type
// has a pair, every endpoint label is a node label) and its JSON text reads back to itself.
//
// The input is JSON-like and forgiving: "text" (a backslash takes the next byte as it is),
// [list], (tuple), {map of key value pairs}, null, ? for a text the source cannot give, and any
// other run of bytes for a value of another type ("int"). ',' and ':' only separate; a closing
// bracket ends the innermost container, and the end of the input ends them all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/schema.hpp"
#include "schema/schema_import.hpp"

namespace {

using querywarden::ImportFailure;
using querywarden::ImportKind;
using querywarden::ImportSource;
using querywarden::ImportValue;
using querywarden::Result;
using querywarden::Schema;

struct Node {
  ImportKind kind = ImportKind::Null;
  std::string text;          // a Text's bytes, an Other's token
  bool unreadable = false;   // a Text the source cannot give
  bool tuple = false;        // a Sequence written with ( )
  std::vector<Node> items;   // a Sequence's items; a Map's keys and values, alternating
};

class Decoder {
 public:
  explicit Decoder(std::string_view input) : input_(input) {}

  Node value(int depth = 0) {
    skip_separators();
    Node node;
    if (at_end()) return node;
    const char c = input_[pos_];
    if (c == '"') {
      ++pos_;
      node.kind = ImportKind::Text;
      while (!at_end() && input_[pos_] != '"') {
        if (input_[pos_] == '\\' && pos_ + 1 < input_.size()) ++pos_;
        node.text += input_[pos_++];
      }
      if (!at_end()) ++pos_;
    } else if ((c == '[' || c == '(' || c == '{') && depth < kMaxDepth) {
      ++pos_;
      node.kind = c == '{' ? ImportKind::Map : ImportKind::Sequence;
      node.tuple = c == '(';
      for (;;) {
        skip_separators();
        if (at_end()) break;
        if (closes(input_[pos_])) {
          ++pos_;
          break;
        }
        Node first = value(depth + 1);
        if (node.kind == ImportKind::Sequence) {
          node.items.push_back(std::move(first));
          continue;
        }
        skip_separators();
        if (at_end() || closes(input_[pos_])) continue;  // a key without a value is dropped
        node.items.push_back(std::move(first));
        node.items.push_back(value(depth + 1));
      }
    } else if (input_.substr(pos_, 4) == "null") {
      pos_ += 4;
    } else if (c == '?') {
      ++pos_;
      node.kind = ImportKind::Text;
      node.unreadable = true;
    } else {
      node.kind = ImportKind::Other;
      do {
        node.text += input_[pos_++];
      } while (!at_end() && !structural(input_[pos_]));
    }
    return node;
  }

 private:
  static constexpr int kMaxDepth = 64;

  static bool closes(char c) { return c == ']' || c == ')' || c == '}'; }
  static bool structural(char c) {
    return closes(c) || c == '[' || c == '(' || c == '{' || c == '"' || c == '?' || c == ',' ||
           c == ':' || c == ' ' || c == '\n';
  }
  bool at_end() const { return pos_ >= input_.size(); }
  void skip_separators() {
    while (!at_end() && (input_[pos_] == ',' || input_[pos_] == ':' || input_[pos_] == ' ' ||
                         input_[pos_] == '\n')) {
      ++pos_;
    }
  }

  std::string_view input_;
  std::size_t pos_ = 0;
};

class TreeSource final : public ImportSource {
 public:
  static ImportValue value(const Node& node) { return ImportValue{&node}; }
  bool failed() const { return failed_; }

  ImportKind kind(ImportValue value) override { return get(value).kind; }

  std::string type_name(ImportValue value) override {
    const Node& node = get(value);
    switch (node.kind) {
      case ImportKind::Text: return "str";
      case ImportKind::Sequence: return node.tuple ? "tuple" : "list";
      case ImportKind::Map: return "dict";
      case ImportKind::Null: return "NoneType";
      case ImportKind::Other: return "int";
    }
    std::abort();
  }

  std::string display(ImportValue value) override {
    std::string out;
    show(get(value), out);
    if (out.size() > 60) out = out.substr(0, 57) + "...";
    return out;
  }

  bool text(ImportValue value, std::string& out) override {
    const Node& node = get(value);
    if (node.kind != ImportKind::Text) std::abort();  // the readers ask only Texts for text
    if (node.unreadable) {
      failed_ = true;
      return false;
    }
    out = node.text;
    return true;
  }

  bool items(ImportValue value, std::vector<ImportValue>& out) override {
    const Node& node = get(value);
    if (node.kind != ImportKind::Sequence) std::abort();
    for (const Node& item : node.items) out.push_back(ImportValue{&item});
    return true;
  }

  bool entries(ImportValue value, std::vector<std::pair<ImportValue, ImportValue>>& out) override {
    const Node& node = get(value);
    if (node.kind != ImportKind::Map) std::abort();
    for (std::size_t i = 0; i < node.items.size(); i += 2) {
      out.emplace_back(ImportValue{&node.items[i]}, ImportValue{&node.items[i + 1]});
    }
    return true;
  }

  // The last entry under a readable text key equal to `key`, as a dict keeps the last.
  bool member(ImportValue value, std::string_view key, std::optional<ImportValue>& out) override {
    const Node& node = get(value);
    if (node.kind != ImportKind::Map) std::abort();
    for (std::size_t i = 0; i < node.items.size(); i += 2) {
      const Node& name = node.items[i];
      if (name.kind == ImportKind::Text && !name.unreadable && name.text == key) {
        out = ImportValue{&node.items[i + 1]};
      }
    }
    return true;
  }

 private:
  static const Node& get(ImportValue value) { return *static_cast<const Node*>(value.handle); }

  // The node written out, stopping soon after 60 bytes.
  static void show(const Node& node, std::string& out) {
    if (out.size() > 60) return;
    switch (node.kind) {
      case ImportKind::Text:
        out += node.unreadable ? "'?'" : "'" + node.text + "'";
        return;
      case ImportKind::Null:
        out += "None";
        return;
      case ImportKind::Other:
        out += node.text;
        return;
      case ImportKind::Sequence:
        out += node.tuple ? '(' : '[';
        for (const Node& item : node.items) {
          show(item, out);
          out += ", ";
          if (out.size() > 60) return;
        }
        out += node.tuple ? ')' : ']';
        return;
      case ImportKind::Map:
        out += '{';
        for (std::size_t i = 0; i < node.items.size(); i += 2) {
          show(node.items[i], out);
          out += ": ";
          show(node.items[i + 1], out);
          out += ", ";
          if (out.size() > 60) return;
        }
        out += '}';
        return;
    }
  }

  bool failed_ = false;
};

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF), as every text the binding hands over is.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                      : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
    }
    if (len == 3 && ((c == 0xE0 && byte(i + 1) < 0xA0) || (c == 0xED && byte(i + 1) >= 0xA0))) {
      return false;
    }
    if (len == 4 && ((c == 0xF0 && byte(i + 1) < 0x90) || (c == 0xF4 && byte(i + 1) >= 0x90))) {
      return false;
    }
    i += len;
  }
  return true;
}

// Checks one read of `input`: `prefix` starts every message of its own.
void check(std::string_view input, const Result<Schema, ImportFailure>& read,
           const TreeSource& source, std::string_view prefix) {
  if (!read) {
    const ImportFailure& failure = read.error();
    if (failure.source_failed != source.failed()) std::abort();
    if (failure.source_failed != failure.message.empty()) std::abort();
    if (!failure.source_failed && failure.message.compare(0, prefix.size(), prefix) != 0) {
      std::abort();
    }
    return;
  }
  if (source.failed()) std::abort();
  const Schema& schema = *read;
  for (const auto& [type, def] : schema.relationships) {
    if (def.endpoints().empty()) std::abort();
    for (const auto& pair : def.endpoints()) {
      if (!schema.has_node_label(pair.source) || !schema.has_node_label(pair.target)) {
        std::abort();
      }
    }
  }
  if (!valid_utf8(input)) return;  // then so is every name, and the JSON reader takes them
  const std::string written = schema.to_json();
  auto again = Schema::from_json(written);
  if (!again || again->to_json() != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Node root = Decoder(input).value();
  {
    TreeSource source;
    check(input, querywarden::read_structured_schema(source, TreeSource::value(root)), source,
          "Invalid structured schema");
  }
  {
    TreeSource source;
    Schema::NodeMap nodes;
    nodes["A"].set("x", "STRING");
    auto read = querywarden::read_triples(source, TreeSource::value(root), std::move(nodes));
    check(input, read, source, "Invalid triples");
    if (read && read->find_node("A") == nullptr) std::abort();
  }
  return 0;
}
