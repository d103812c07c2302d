/*
 * Turns a schema into random query texts. The constructor stores each label, each label's
 * properties, and each relationship type with its endpoint pairs as ready-to-append strings, and
 * records whether all of them are ASCII. generate_into then builds one query shape by appending
 * fixed keywords around names and values picked through rng_. Every pick, value and LIMIT draws
 * from that one RandomState, so the order and number of draws in each shape decide which text a
 * seed gives. Moving or skipping a draw changes every later query of the same generator. picked_
 * is scratch space that gen_property_map reuses on every call.
 */
#include "generator/cypher_generator.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "text/names.hpp"

namespace querywarden {
namespace {

// String literals the values are drawn from, each with its own double quotes.
constexpr std::array<std::string_view, 5> kQuotedNames = {"\"Alice\"", "\"Bob\"", "\"Carol\"",
                                                          "\"Neo4j\"", "\"hello\""};
// Exactly four entries, so the top two bits of one output index it directly; gen_string_value uses
// only the first three.
constexpr std::array<std::string_view, 4> kParameters = {"$name", "$id", "$value", "$limit"};

void append_decimal(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

}  // namespace

// The enum's values are the positions in kQueryTypeNames, so a match at position i converts
// straight to QueryType.
Result<QueryType> query_type_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kQueryTypeNames.size(); ++i) {
    if (kQueryTypeNames[i] == name) return static_cast<QueryType>(i);
  }
  std::string message = "Unknown query type: ";
  message += name;
  return CypherError::generator(std::move(message));
}

CypherGenerator::CypherGenerator(const Schema& schema, std::uint64_t seed)
    : CypherGenerator(schema, RandomState::from_seed(seed)) {}

// When the OS source fails this gives nullopt instead of falling back to a fixed seed.
std::optional<CypherGenerator> CypherGenerator::from_os_random(const Schema& schema) {
  auto state = RandomState::from_os();
  if (!state) return std::nullopt;
  return CypherGenerator(schema, *state);
}

CypherGenerator::CypherGenerator(const Schema& schema, RandomState state) : rng_(state) {
  // Names are written once here, so generating a query only appends ready texts.
  for (const std::string& label : schema.node_labels()) {
    labels_.push_back(written_name(label));
    std::vector<std::string> props;
    for (const std::string& prop : schema.node_properties(label)) {
      props.push_back(written_name(prop));
    }
    label_props_.push_back(std::move(props));
  }
  for (const std::string& type : schema.rel_types()) {
    RelEntry entry{written_name(type), {}};
    for (const Endpoints& pair : schema.rel_endpoint_pairs(type)) {
      entry.pairs.push_back({written_name(pair.source), written_name(pair.target)});
    }
    types_.push_back(std::move(entry));
  }
  // A property map samples at most three indices, so this one reservation covers every later
  // gen_property_map call.
  picked_.reserve(3);
  auto ascii = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  // The check runs on the stored forms, so each name is tested exactly as it will appear in a
  // query; one byte at or above 0x80 clears the flag for good.
  for (const auto& label : labels_) ascii_only_ = ascii_only_ && ascii(label);
  for (const auto& props : label_props_) {
    for (const auto& prop : props) ascii_only_ = ascii_only_ && ascii(prop);
  }
  for (const auto& rel : types_) {
    ascii_only_ = ascii_only_ && ascii(rel.type);
    for (const auto& pair : rel.pairs) {
      ascii_only_ = ascii_only_ && ascii(pair.source) && ascii(pair.target);
    }
  }
}

Result<std::string> CypherGenerator::generate(std::string_view query_type) {
  auto type = query_type_from_name(query_type);
  if (!type) return std::move(type).error();
  std::string out;
  generate_into(*type, out);
  return out;
}

// count must be at least one. With count 1 the range is [0, 0], yet exactly one output is still
// drawn, because the biased-zone test can never pass for a range of one.
std::uint32_t CypherGenerator::choose(std::size_t count) {
  return rng_.uniform(0, static_cast<std::uint32_t>(count - 1));
}

// -1 stands for the "Node" fallback and makes pick_node_prop and gen_property_map do nothing; an
// empty schema draws nothing here.
std::ptrdiff_t CypherGenerator::pick_label() {
  if (labels_.empty()) return -1;
  return static_cast<std::ptrdiff_t>(choose(labels_.size()));
}

void CypherGenerator::append_label(std::string& out, std::ptrdiff_t label) const {
  if (label < 0) {
    out += "Node";
  } else {
    out += labels_[static_cast<std::size_t>(label)];
  }
}

const CypherGenerator::RelEntry::Pair& CypherGenerator::pick_pair(const RelEntry& rel) {
  if (rel.pairs.size() == 1) return rel.pairs.front();
  return rel.pairs[choose(rel.pairs.size())];
}

// Draws only when the label has properties, so a label with none leaves the stream untouched at
// this step.
const std::string* CypherGenerator::pick_node_prop(std::ptrdiff_t label) {
  if (label < 0) return nullptr;
  const auto& props = label_props_[static_cast<std::size_t>(label)];
  if (props.empty()) return nullptr;
  return &props[choose(props.size())];
}

// The top two bits of one output pick one of four kinds: a quoted name (one of five), an integer
// from 1 to 100, a boolean, or a parameter. Each kind then makes at least one more draw of its
// own.
void CypherGenerator::gen_scalar_value(std::string& out) {
  switch (rng_.top_two_bits()) {
    case 0:
      out += kQuotedNames[rng_.uniform(0, 4)];
      break;
    case 1:
      append_decimal(out, rng_.uniform_u64(1, 100));
      break;
    case 2:
      out += rng_.coin() ? "false" : "true";
      break;
    default:
      out += kParameters[rng_.top_two_bits()];
      break;
  }
}

// Two times in three this gives a quoted name from the first four entries (top_two_bits yields 0
// to 3); otherwise it gives one of the first three parameters.
void CypherGenerator::gen_string_value(std::string& out) {
  if (rng_.uniform(0, 2) != 0) {
    out += kQuotedNames[rng_.top_two_bits()];
  } else {
    out += kParameters[rng_.uniform(0, 2)];
  }
}

void CypherGenerator::gen_property_map(std::string& out, std::ptrdiff_t label) {
  if (label < 0) return;
  const auto& props = label_props_[static_cast<std::size_t>(label)];
  if (props.empty()) return;
  const auto g = static_cast<std::uint32_t>(props.size());
  // k runs from 1 to min(g, 3): a label with two properties gets one or two entries, a label with
  // seven gets one to three.
  const std::uint32_t k = rng_.uniform(1, std::min<std::uint32_t>(g, 3));
  // k distinct indices out of g by Floyd's method; the list order is the order written.
  picked_.clear();
  // Each round adds one new index, so picked_ ends with k distinct values. With g = 5 and k = 2: j
  // = 3 draws t = 1, giving [1]. Then j = 4 draws t = 1 again, finds it, turns it into 4 and
  // appends 1, giving [4, 1]. Every earlier entry is below j, so the replacement never makes a
  // duplicate.
  for (std::uint32_t j = g - k; j < g; ++j) {
    const std::uint32_t t = rng_.uniform(0, j);
    auto it = std::find(picked_.begin(), picked_.end(), t);
    if (it != picked_.end()) *it = j;
    picked_.push_back(t);
  }
  // The leading space gives "(n:Label {a: 1, b: $id})" once the caller closes the parenthesis.
  out += " {";
  for (std::size_t i = 0; i < picked_.size(); ++i) {
    if (i > 0) out += ", ";
    out += props[picked_[i]];
    out += ": ";
    gen_scalar_value(out);
  }
  out += '}';
}

void CypherGenerator::gen_limit(std::string& out) {
  // One call in three appends a LIMIT from 1 to 50; the first draw is made whether or not the
  // clause is written.
  if (rng_.uniform(0, 2) == 0) {
    out += " LIMIT ";
    append_decimal(out, rng_.uniform_u64(1, 50));
  }
}

void CypherGenerator::generate_into(QueryType type, std::string& out) {
  // Clearing keeps the caller's buffer capacity, and lets the Unwind branch treat out.size() as
  // the empty start.
  out.clear();
  // Every shape starting with a matched node writes this head.
  auto match_node = [&](std::ptrdiff_t label) {
    out += "MATCH (n:";
    append_label(out, label);
    out += ')';
  };
  switch (type) {
    case QueryType::MatchReturn: {
      // For example "MATCH (n:Node) RETURN n" on a schema without labels, sometimes followed by a
      // LIMIT.
      match_node(pick_label());
      out += " RETURN n";
      gen_limit(out);
      break;
    }
    case QueryType::MatchWhereReturn: {
      // The label and the property are drawn before anything is written; this draw order is part
      // of what a seed reproduces.
      const auto label = pick_label();
      const std::string* prop = pick_node_prop(label);
      match_node(label);
      if (prop != nullptr) {
        out += " WHERE n.";
        out += *prop;
        out += " = ";
        gen_string_value(out);
        out += " RETURN n.";
        out += *prop;
      } else {
        out += " RETURN n";
      }
      gen_limit(out);
      break;
    }
    case QueryType::Create:
    case QueryType::Merge: {
      const auto label = pick_label();
      // From the same state, Create and Merge make the same draws (label, then property map) and
      // differ only in the keyword.
      out += type == QueryType::Create ? "CREATE (n:" : "MERGE (n:";
      append_label(out, label);
      gen_property_map(out, label);
      out += ") RETURN n";
      break;
    }
    case QueryType::Aggregation: {
      const auto label = pick_label();
      const std::string* prop = pick_node_prop(label);
      match_node(label);
      if (prop != nullptr) {
        out += " RETURN count(n.";
        out += *prop;
        out += ") AS result";
      } else {
        out += " RETURN count(n) AS result";
      }
      break;
    }
    case QueryType::MatchRelationship: {
      // Without relationship types this falls back to a plain node match with no LIMIT, drawing
      // only the label.
      if (types_.empty()) {
        match_node(pick_label());
        out += " RETURN n";
        break;
      }
      const RelEntry& rel = types_[choose(types_.size())];
      const RelEntry::Pair& pair = pick_pair(rel);
      // One time in four the match is OPTIONAL; this draw comes after the type and pair picks.
      if (rng_.one_in_four()) out += "OPTIONAL ";
      out += "MATCH (a:";
      out += pair.source;
      out += ")-[r:";
      out += rel.type;
      out += "]->(b:";
      out += pair.target;
      out += ") RETURN a, r, b";
      break;
    }
    case QueryType::CreateRelationship: {
      // The fallback creates a labelled node without a property map, drawing only the label.
      if (types_.empty()) {
        out += "CREATE (n:";
        append_label(out, pick_label());
        out += ") RETURN n";
        break;
      }
      const RelEntry& rel = types_[choose(types_.size())];
      const RelEntry::Pair& pair = pick_pair(rel);
      out += "MATCH (a:";
      out += pair.source;
      out += "),(b:";
      out += pair.target;
      out += ") CREATE (a)-[r:";
      out += rel.type;
      out += "]->(b) RETURN r";
      break;
    }
    case QueryType::MatchSet: {
      const auto label = pick_label();
      const std::string* prop = pick_node_prop(label);
      match_node(label);
      // Without a property the SET is left out, giving MATCH (n:Label) RETURN n.
      if (prop != nullptr) {
        out += " SET n.";
        out += *prop;
        out += " = ";
        gen_string_value(out);
      }
      out += " RETURN n";
      break;
    }
    case QueryType::MatchDelete: {
      match_node(pick_label());
      out += " DETACH DELETE n";
      break;
    }
    case QueryType::WithChain: {
      const auto label = pick_label();
      const std::string* prop = pick_node_prop(label);
      match_node(label);
      if (prop != nullptr) {
        out += " WITH n.";
        out += *prop;
      } else {
        out += " WITH n";
      }
      // Both forms alias the carried value as val and return the row count.
      out += " AS val RETURN count(*)";
      break;
    }
    case QueryType::DistinctReturn: {
      const auto label = pick_label();
      const std::string* prop = pick_node_prop(label);
      match_node(label);
      out += " RETURN DISTINCT n";
      if (prop != nullptr) {
        out += '.';
        out += *prop;
      }
      gen_limit(out);
      break;
    }
    case QueryType::OrderBy: {
      const auto label = pick_label();
      const std::string* prop = pick_node_prop(label);
      const bool descending = rng_.coin();  // drawn even when there is no property to sort by
      match_node(label);
      // Without a property the sort key is n itself, and the descending draw goes unused.
      out += " RETURN n ORDER BY n";
      if (prop != nullptr) {
        out += '.';
        out += *prop;
        if (descending) out += " DESC";
      }
      gen_limit(out);
      break;
    }
    case QueryType::Unwind: {
      const auto label = pick_label();
      const std::string* prop = pick_node_prop(label);
      // Two to four values.
      const std::uint32_t count = 2 + rng_.uniform(0, 2);
      if (prop != nullptr) {
        // The values are drawn to keep the stream the same either way, then dropped.
        const std::size_t head = out.size();
        for (std::uint32_t i = 0; i < count; ++i) gen_scalar_value(out);
        out.resize(head);
        match_node(label);
        out += " UNWIND n.";
        out += *prop;
        out += " AS item RETURN item";
      } else {
        // Literal list form, e.g. UNWIND ["Bob", 17, $id] AS item RETURN item.
        out += "UNWIND [";
        for (std::uint32_t i = 0; i < count; ++i) {
          if (i > 0) out += ", ";
          gen_scalar_value(out);
        }
        out += "] AS item RETURN item";
      }
      break;
    }
  }
}

}  // namespace querywarden
