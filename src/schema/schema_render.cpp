// The schema as prompt text: an aligned plain-text listing, two Markdown tables and inline
// Cypher patterns. Names are inserted exactly as stored, lists in byte-wise sorted order; a
// typed property is shown as "name: TYPE", and a type with several pairs gets one line or row
// per pair, in declaration order.
#include <cstddef>

#include "schema/schema.hpp"

namespace querywarden {
namespace {

// Names in a rendering's column are padded to this many characters.
constexpr std::size_t kNameWidth = 26;

// The sorted names joined with ", ", each typed one followed by ": " and its type.
std::string join(const std::vector<std::string>& names, const Properties& props) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
    if (const std::string* type = props.type_of(names[i])) {
      out += ": ";
      out += *type;
    }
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
      out += join(props, *find_node(label));
    }
    out += '\n';
  }
  out += "\nRelationships\n-------------\n";
  for (const std::string& type : rel_types()) {
    const RelationshipDef& def = *find_rel(type);
    const std::vector<std::string> names = rel_properties(type);
    const std::string props = join(names, def.properties);
    for (const Endpoints& pair : def.endpoints()) {
      out += "  :";
      append_padded(out, type);
      out += "  (";
      out += pair.source;
      out += ")-->(";
      out += pair.target;
      out += ')';
      if (!names.empty()) {
        out += "   ";
        out += props;
      }
      out += '\n';
    }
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
    out += props.empty() ? std::string(kNone) : join(props, *find_node(label));
    out += " |\n";
  }
  out +=
      "\n### Relationships\n\n| Type | Source \u2192 Target | Properties |\n|---|---|---|\n";
  for (const std::string& type : rel_types()) {
    const RelationshipDef& def = *find_rel(type);
    const std::vector<std::string> names = rel_properties(type);
    const std::string props = names.empty() ? std::string(kNone) : join(names, def.properties);
    for (const Endpoints& pair : def.endpoints()) {
      out += "| :";
      out += type;
      out += " | :";
      out += pair.source;
      out += " \u2192 :";
      out += pair.target;
      out += " | ";
      out += props;
      out += " |\n";
    }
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
      out += join(props, *find_node(label));
      out += '}';
    }
    out += ")\n";
  }
  out += "\n// Relationship types\n";
  for (const std::string& type : rel_types()) {
    const RelationshipDef& def = *find_rel(type);
    const std::vector<std::string> names = rel_properties(type);
    const std::string props = join(names, def.properties);
    for (const Endpoints& pair : def.endpoints()) {
      out += "(:";
      out += pair.source;
      out += ")-[:";
      out += type;
      if (!names.empty()) {
        out += " {";
        out += props;
        out += '}';
      }
      out += "]->(:";
      out += pair.target;
      out += ")\n";
    }
  }
  return out;
}

}  // namespace querywarden
