// The schema as prompt text: an aligned plain-text listing, two Markdown tables and inline
// Cypher patterns. Names are inserted exactly as stored, lists in byte-wise sorted order.
#include <cstddef>

#include "schema/schema.hpp"

namespace querywarden {
namespace {

// Names in a rendering's column are padded to this many characters.
constexpr std::size_t kNameWidth = 26;

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// Number of code points of a UTF-8 text: every byte that does not continue a sequence.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The name left-aligned in a column of kNameWidth characters; a longer name is kept whole.
void append_padded(std::string& out, std::string_view name) {
  out += name;
  const std::size_t width = code_points(name);
  if (width < kNameWidth) out.append(kNameWidth - width, ' ');
}

}  // namespace

std::string Schema::to_prompt() const {
  std::string out = "Graph Schema\n============\n\nNodes\n-----\n";
  for (const std::string& label : node_labels()) {
    const std::vector<std::string> props = node_properties(label);
    out += "  :";
    if (props.empty()) {
      out += label;
    } else {
      append_padded(out, label);
      out += "  ";
      out += join(props);
    }
    out += '\n';
  }
  out += "\nRelationships\n-------------\n";
  for (const std::string& type : rel_types()) {
    const RelationshipDef& def = *find_rel(type);
    const std::vector<std::string> props = rel_properties(type);
    out += "  :";
    append_padded(out, type);
    out += "  (";
    out += def.first_endpoints().source;
    out += ")-->(";
    out += def.first_endpoints().target;
    out += ')';
    if (!props.empty()) {
      out += "   ";
      out += join(props);
    }
    out += '\n';
  }
  return out;
}

std::string Schema::to_markdown() const {
  static constexpr std::string_view kNone = "\u2014";  // em dash for an empty property list
  std::string out = "### Nodes\n\n| Label | Properties |\n|---|---|\n";
  for (const std::string& label : node_labels()) {
    const std::vector<std::string> props = node_properties(label);
    out += "| :";
    out += label;
    out += " | ";
    out += props.empty() ? std::string(kNone) : join(props);
    out += " |\n";
  }
  out +=
      "\n### Relationships\n\n| Type | Source \u2192 Target | Properties |\n|---|---|---|\n";
  for (const std::string& type : rel_types()) {
    const RelationshipDef& def = *find_rel(type);
    const std::vector<std::string> props = rel_properties(type);
    out += "| :";
    out += type;
    out += " | :";
    out += def.first_endpoints().source;
    out += " \u2192 :";
    out += def.first_endpoints().target;
    out += " | ";
    out += props.empty() ? std::string(kNone) : join(props);
    out += " |\n";
  }
  return out;
}

std::string Schema::to_cypher_context() const {
  std::string out = "// Node labels and their properties\n";
  for (const std::string& label : node_labels()) {
    const std::vector<std::string> props = node_properties(label);
    out += "(:";
    out += label;
    if (!props.empty()) {
      out += " {";
      out += join(props);
      out += '}';
    }
    out += ")\n";
  }
  out += "\n// Relationship types\n";
  for (const std::string& type : rel_types()) {
    const RelationshipDef& def = *find_rel(type);
    const std::vector<std::string> props = rel_properties(type);
    out += "(:";
    out += def.first_endpoints().source;
    out += ")-[:";
    out += type;
    if (!props.empty()) {
      out += " {";
      out += join(props);
      out += '}';
    }
    out += "]->(:";
    out += def.first_endpoints().target;
    out += ")\n";
  }
  return out;
}

}  // namespace querywarden
