#include "formwork/template_model/parser/parse.hpp"

#include <string>

#include <fmt/format.h>

#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/builder.hpp"
#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/json_span_scan.hpp"
#include "formwork/template_model/parser/json_tree.hpp"
#include "formwork/template_model/parser/sections.hpp"
#include "formwork/template_model/parser/utf8.hpp"
#include "formwork/template_model/parser/yaml_loader.hpp"

namespace formwork::template_model::parser {
namespace {

constexpr std::string_view kParserTarget = "template_model::parser";
constexpr std::string_view kJsonTarget = "template_model::parser::json";

// A quoted text in the style of a debug rendering.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string debug_optional(const std::optional<std::string>& s) {
  return s ? "Some(" + debug_quoted(*s) + ")" : std::string("None");
}

// The first `limit` bytes, shortened further to a character boundary.
std::string_view cut_at_char_boundary(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

ParseError json_read_error(const JsonReadError& e) {
  return ParseError{fmt::format("JSON parse error: {}", e.message), e.line, e.column};
}

// Reads the text into a tree, builds the tree and scans the text for spans and repeated keys:
// the reading for texts that the one-pass reader declines.
Result<NodeId, ParseError> read_json_in_two_steps(std::string_view text, Builder& builder) {
  // The tree refuses texts of 4 GiB and more, far beyond the template size limit.
  auto read = read_json_tree(text);
  if (!read.ok()) return make_err(json_read_error(read.error()));
  JsonTree tree = std::move(read).value();
  if (tree.root().type != JsonNode::Type::Object)
    return make_err(ParseError{"Template root must be a JSON object", 1u, 1u});
  // Every node of the IR stands for one value of the text, and nearly every value has a path
  // of its own: room for them all spares the regrowth of both tables.
  builder.arena.reserve(tree.value_count());
  builder.paths->reserve(tree.value_count() + 1);
  const NodeId root = builder.build_json_tree(tree.root(), ROOT_PATH);
  const std::size_t span_count = tree.span_count();
  // The IR holds everything the tree told; its memory goes before the span index takes its own.
  tree = JsonTree();
  for (const auto& entry : builder.node_ids) builder.spans.insert_if_absent(entry.first, SourceSpan::none());
  builder.spans.reserve(builder.spans.size() + span_count);
  builder.finding_bound_reached = scan_json_spans(text, builder.spans, builder.defects);
  return root;
}

}  // namespace

Result<TemplateIR, ParseError> parse_json(std::string_view text) {
  if (auto bad = utf8_error(text))
    return make_err(ParseError{fmt::format("Invalid UTF-8: {}", *bad), {}, {}});
  Builder builder;
  NodeId root = NO_NODE;
  JsonIrRead read = read_json_ir(text, builder);
  if (read.outcome == JsonIrRead::Outcome::Failed) return make_err(json_read_error(read.error));
  if (read.outcome == JsonIrRead::Outcome::Built) {
    root = read.root;
  } else {
    builder = Builder();
    auto two_steps = read_json_in_two_steps(text, builder);
    if (!two_steps.ok()) return make_err(std::move(two_steps).error());
    root = *two_steps;
  }
  log::info(kJsonTarget, "JSON span assignment complete: {} entries", builder.spans.size());
  TemplateSections sections = TemplateSections::extract(builder.arena, root);
  log::debug(kJsonTarget,
             "JSON IR built: {} resources, {} parameters, {} mappings, {} conditions, {} outputs, {} "
             "span index entries",
             section_size(builder.arena, sections.resources),
             section_size(builder.arena, sections.parameters),
             section_size(builder.arena, sections.mappings),
             section_size(builder.arena, sections.conditions),
             section_size(builder.arena, sections.outputs), builder.spans.size());
  if (!builder.defects.empty())
    log::warn(kJsonTarget, "{} parse diagnostics from JSON (duplicate keys, malformed intrinsics)",
              builder.defects.size());
  return TemplateSections::into_ir(std::move(sections), std::move(builder));
}

Result<TemplateIR, ParseError> parse(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size()) {
    const char c = text[first];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') break;
    ++first;
  }
  const bool is_json = first < text.size() && text[first] == '{';
  const char* label = is_json ? "JSON" : "YAML";
  auto result = is_json ? parse_json(text) : parse_yaml(text);
  if (is_json && !result.ok() && result.error().message.find(JSON_NESTING_MESSAGE) == std::string::npos) {
    // CloudFormation reads a template that is not JSON as YAML, where a text that opens with
    // "{" is a flow mapping (keys need no quotes there). The JSON error stands only when YAML
    // refuses the text too, or when the text is nested past the JSON limit.
    auto as_yaml = parse_yaml(text);
    if (as_yaml.ok()) {
      log::info(kParserTarget, "Text opening with a brace is not JSON; read as YAML ({} bytes)", text.size());
      label = "YAML";
      result = std::move(as_yaml);
    }
  }
  if (!result.ok()) {
    log::error(kParserTarget, "Parse failed on {} byte input: {}", text.size(),
               result.error().display());
    return result;
  }
  const TemplateIR& ir = *result;
  log::info(kParserTarget, "Parsed {} template ({} bytes): {} arena nodes, {} global index paths, {} diagnostics",
            label, text.size(), ir.arena.size(), ir.node_ids.size(), ir.defects.size());
  if (log::enabled(log::Level::Debug)) {
    std::string transforms = "[";
    for (std::size_t i = 0; i < ir.transforms.size(); ++i) {
      if (i > 0) transforms += ", ";
      transforms += debug_quoted(ir.transforms[i]);
    }
    transforms += "]";
    std::optional<std::string> description;
    if (ir.description) description = std::string(cut_at_char_boundary(*ir.description, 60));
    log::debug(kParserTarget, "Template sections: format={} transforms={} description={}",
               debug_optional(ir.format_version), transforms, debug_optional(description));
  }
  return result;
}

}  // namespace formwork::template_model::parser
