#include "formwork/template_model/parser/yaml_loader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/yaml11.hpp"
#include "formwork/template_model/parser/yaml_events.hpp"

namespace formwork::template_model::parser {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kTagTable = {{
    {"Ref", "Ref"},
    {"GetAtt", "Fn::GetAtt"},
    {"Sub", "Fn::Sub"},
    {"Join", "Fn::Join"},
    {"Select", "Fn::Select"},
    {"If", "Fn::If"},
    {"FindInMap", "Fn::FindInMap"},
    {"Split", "Fn::Split"},
    {"Base64", "Fn::Base64"},
    {"Cidr", "Fn::Cidr"},
    {"GetAZs", "Fn::GetAZs"},
    {"GetStackOutput", "Fn::GetStackOutput"},
    {"ImportValue", "Fn::ImportValue"},
    {"Transform", "Fn::Transform"},
    {"And", "Fn::And"},
    {"Or", "Fn::Or"},
    {"Not", "Fn::Not"},
    {"Equals", "Fn::Equals"},
    {"Condition", "Condition"},
    {"ToJsonString", "Fn::ToJsonString"},
    {"Length", "Fn::Length"},
    {"ForEach", "Fn::ForEach"},
    {"ValueOf", "Fn::ValueOf"},
    {"ValueOfAll", "Fn::ValueOfAll"},
    {"RefAll", "Fn::RefAll"},
    {"Contains", "Fn::Contains"},
    {"EachMemberEquals", "Fn::EachMemberEquals"},
    {"EachMemberIn", "Fn::EachMemberIn"},
}};


// TEMPORARY until the name suggestions land.
std::optional<std::string> suggest_function_name(const std::string&) { return std::nullopt; }

// ---------------------------------------------------------------------------------------------
// The loader's own tree. Finished nodes never change, so an alias shares the anchored node
// instead of copying it; the copies are made when the tree is handed over, and their number,
// text and depth are bounded while loading.

enum class NKind : std::uint8_t { Null, Bool, Int, Float, String, Sequence, Mapping, MergeMarker, Invalid };
using NIdx = std::uint32_t;
constexpr NIdx kNoIdx = std::numeric_limits<NIdx>::max();

struct LNode {
  NKind kind = NKind::Null;
  bool boolean = false;
  std::uint16_t depth = 0;   // collections on the deepest branch once expanded (0 for scalars)
  std::int64_t integer = 0;  // Int; MergeMarker: the marker bits
  std::uint64_t size = 1;    // nodes once expanded
  std::uint64_t bytes = 0;   // text bytes once expanded
  std::string text;          // Float, String
  // Sequence: items. Mapping: key and value indexes in turn; a replaced entry has kNoIdx as key.
  std::vector<NIdx> children;
};

struct Pos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;  // 1-based, in characters
};

// The current template path, kept as text; each open collection owns one frame.
struct PathFrame {
  enum class Kind : std::uint8_t { Empty, Key, Index };
  Kind kind = Kind::Empty;
  std::uint64_t index = 0;
  std::size_t base = 0;      // path length before this frame's components
  std::size_t own_base = 0;  // path length after the frame's tag key, before its own component
};

struct FirstOccurrence {
  std::optional<Pos> position;
  bool reported = false;
};

// State of one open mapping.
struct OpenMapping {
  NIdx pending_key = kNoIdx;            // the key waiting for its value
  std::optional<Pos> key_position;
  // key identity -> (position of the entry's key in `children`, index into `first`)
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> index;
  std::vector<FirstOccurrence> first;
  std::vector<ParseDefect> defects;
  bool has_merge = false;
};

struct PendingTag {
  std::string suffix;
  std::size_t depth;  // doc_stack length when the collection opened
};

class CfnYamlLoader : public YamlEventReceiver {
 public:
  explicit CfnYamlLoader(std::string_view text) : text_(text) {}

  void on_event(const YamlEvent& ev) override {
    if (aborted_) return;
    ++events_;
    switch (ev.kind) {
      case YamlEventKind::StreamStart:
      case YamlEventKind::StreamEnd:
        break;
      case YamlEventKind::DocumentStart:
        if (!docs_.empty() && !second_document_) second_document_ = pos_of(ev.mark);
        break;
      case YamlEventKind::DocumentEnd:
        if (doc_stack_.empty()) {
          docs_.push_back(new_node(NKind::Invalid));
        } else if (doc_stack_.size() == 1) {
          docs_.push_back(doc_stack_.back().node);
          doc_stack_.pop_back();
        }
        break;
      case YamlEventKind::MappingStart:
      case YamlEventKind::SequenceStart:
        open_collection(ev);
        break;
      case YamlEventKind::MappingEnd:
        close_mapping(ev);
        break;
      case YamlEventKind::SequenceEnd: {
        pop_frame();
        NIdx node = doc_stack_.back().node;
        std::uint32_t anchor = doc_stack_.back().anchor;
        doc_stack_.pop_back();
        finish_collection(node);
        insert_new_node(node, anchor, pos_of(ev.mark));
        advance_parent_frame();
        break;
      }
      case YamlEventKind::Alias:
        on_alias(ev);
        break;
      case YamlEventKind::Scalar:
        on_scalar(ev);
        break;
    }
  }

  // ---- results -------------------------------------------------------------------------------
  const std::optional<ParseError>& error() const { return error_; }
  const std::optional<Pos>& second_document() const { return second_document_; }
  const std::vector<NIdx>& docs() const { return docs_; }
  const LNode& node(NIdx i) const { return nodes_[i]; }
  std::vector<ParseDefect>& defects() { return defects_; }
  const std::vector<SourceSpan>& merge_key_spans() const { return merge_key_spans_; }
  std::unordered_map<std::string, Pos>& spans() { return spans_; }

 private:
  struct Open {
    NIdx node;
    std::uint32_t anchor;
  };

  static Pos pos_of(const YamlMark& m) { return Pos{m.line, m.column + 1}; }

  NIdx new_node(NKind kind) {
    nodes_.emplace_back();
    nodes_.back().kind = kind;
    return static_cast<NIdx>(nodes_.size() - 1);
  }

  void set_error(std::string message, Pos at) {
    if (error_) return;
    error_ = ParseError{std::move(message), at.line, at.column};
  }

  // ---- paths ---------------------------------------------------------------------------------
  void append_component(std::string_view component) {
    if (!path_.empty()) path_.push_back('/');
    path_.append(component);
  }

  // Opens a frame; a collection with a short-form tag contributes the tag's key first, so its
  // contents are recorded under the paths the wrapped node will have.
  void push_frame(PathFrame::Kind kind, const std::string* tag_key) {
    PathFrame f;
    f.kind = kind;
    f.base = path_.size();
    if (tag_key) append_component(*tag_key);
    f.own_base = path_.size();
    frames_.push_back(f);
    if (kind == PathFrame::Kind::Index) append_component("0");
  }

  void pop_frame() {
    if (frames_.empty()) return;
    path_.resize(frames_.back().base);
    frames_.pop_back();
  }

  void set_key_frame(std::string_view key) {
    PathFrame& f = frames_.back();
    f.kind = PathFrame::Kind::Key;
    path_.resize(f.own_base);
    append_component(key);
  }

  void advance_parent_frame() {
    if (frames_.empty()) return;
    PathFrame& f = frames_.back();
    if (f.kind == PathFrame::Kind::Index) {
      ++f.index;
      path_.resize(f.own_base);
      append_component(std::to_string(f.index));
    } else if (f.kind == PathFrame::Kind::Key) {
      f.kind = PathFrame::Kind::Empty;
      path_.resize(f.own_base);
    }
  }

  void record_value_span(Pos at) {
    if (path_.empty()) return;
    spans_.try_emplace(path_, at);
  }

  // The wrapped node's own path (P/K) takes the position recorded for P.
  void record_tagged_spans(const std::string& tag_key) {
    if (path_.empty()) return;
    auto it = spans_.find(path_);
    if (it == spans_.end()) return;
    Pos at = it->second;
    spans_.try_emplace(path_ + "/" + tag_key, at);
  }

  void warn_unknown_tag(std::string_view suffix) {
    if (is_known_tag(suffix)) return;
    if (suggest_function_name(cfn_tag_key(suffix))) return;
    ParseDefect d;
    d.rule_id = "W1103";
    d.message = fmt::format("'!{}' is not a supported function", suffix);
    d.phase = DefectPhase::Parse;
    defects_.push_back(std::move(d));
  }

  // ---- nodes ---------------------------------------------------------------------------------
  NIdx make_scalar(ScalarResolution r) {
    NIdx i = kNoIdx;
    switch (r.kind) {
      case ScalarResolution::Kind::Null: i = new_node(NKind::Null); break;
      case ScalarResolution::Kind::Bool:
        i = new_node(NKind::Bool);
        nodes_[i].boolean = r.boolean;
        break;
      case ScalarResolution::Kind::Int:
        i = new_node(NKind::Int);
        nodes_[i].integer = r.integer;
        break;
      case ScalarResolution::Kind::Float:
        i = new_node(NKind::Float);
        nodes_[i].bytes = r.text.size();
        nodes_[i].text = std::move(r.text);
        break;
      case ScalarResolution::Kind::String:
        i = new_node(NKind::String);
        nodes_[i].bytes = r.text.size();
        nodes_[i].text = std::move(r.text);
        break;
    }
    return i;
  }

  NIdx wrap_with_tag(const std::string& tag_key, NIdx inner) {
    NIdx key = new_node(NKind::String);
    nodes_[key].text = tag_key;
    nodes_[key].bytes = tag_key.size();
    NIdx map = new_node(NKind::Mapping);
    nodes_[map].children = {key, inner};
    finish_collection(map);
    return map;
  }

  // Computes the expanded size, text and depth of a finished collection.
  void finish_collection(NIdx i) {
    LNode& n = nodes_[i];
    std::uint64_t size = 1, bytes = 0;
    std::uint16_t depth = 0;
    for (NIdx c : n.children) {
      if (c == kNoIdx) continue;
      const LNode& child = nodes_[c];
      size += child.size;
      bytes += child.bytes;
      depth = std::max(depth, child.depth);
    }
    n.size = size;
    n.bytes = bytes;
    n.depth = static_cast<std::uint16_t>(depth + 1);
  }

  // Identity of a key for duplicate detection: kinds and contents must both agree.
  std::string key_identity(NIdx k) const {
    const LNode& n = nodes_[k];
    std::string id(1, static_cast<char>('0' + static_cast<int>(n.kind)));
    switch (n.kind) {
      case NKind::Null:
      case NKind::Invalid: break;
      case NKind::Bool: id += n.boolean ? '1' : '0'; break;
      case NKind::Int:
      case NKind::MergeMarker: id += std::to_string(n.integer); break;
      case NKind::Float:
      case NKind::String: id += n.text; break;
      case NKind::Sequence:
      case NKind::Mapping: id += std::to_string(k); break;  // reported as complex keys anyway
    }
    return id;
  }

  // The path text of a key: its rendering, or none for other kinds.
  std::optional<std::string> key_text(NIdx k) const {
    const LNode& n = nodes_[k];
    switch (n.kind) {
      case NKind::Int: return std::to_string(n.integer);
      case NKind::Bool: return std::string(n.boolean ? "true" : "false");
      case NKind::Float:
      case NKind::String: return n.text;
      default: return std::nullopt;
    }
  }

  // ---- events --------------------------------------------------------------------------------
  void open_collection(const YamlEvent& ev) {
    const Pos at = pos_of(ev.mark);
    if (doc_stack_.size() >= YAML_MAX_NESTING) {
      set_error(fmt::format("Template exceeds the maximum structural nesting depth of {} at line {}",
                            YAML_MAX_NESTING, at.line),
                at);
      aborted_ = true;
      return;
    }
    std::optional<std::string> tag_key;
    if (ev.has_tag && ev.tag_handle == "!") {
      pending_tags_.push_back(PendingTag{std::string(ev.tag_suffix), doc_stack_.size()});
      tag_key = cfn_tag_key(ev.tag_suffix);
    }
    record_value_span(at);
    const bool is_mapping = ev.kind == YamlEventKind::MappingStart;
    NIdx n = new_node(is_mapping ? NKind::Mapping : NKind::Sequence);
    doc_stack_.push_back(Open{n, ev.anchor_id});
    if (is_mapping) {
      mappings_.emplace_back();
      push_frame(PathFrame::Kind::Empty, tag_key ? &*tag_key : nullptr);
    } else {
      push_frame(PathFrame::Kind::Index, tag_key ? &*tag_key : nullptr);
    }
  }

  void close_mapping(const YamlEvent& ev) {
    OpenMapping& m = mappings_.back();
    if (!m.has_merge)
      for (auto& d : m.defects) defects_.push_back(std::move(d));
    mappings_.pop_back();
    pop_frame();
    NIdx node = doc_stack_.back().node;
    std::uint32_t anchor = doc_stack_.back().anchor;
    doc_stack_.pop_back();
    finish_collection(node);
    insert_new_node(node, anchor, pos_of(ev.mark));
    advance_parent_frame();
  }

  bool parent_is(NKind kind) const {
    return !doc_stack_.empty() && nodes_[doc_stack_.back().node].kind == kind;
  }

  void on_alias(const YamlEvent& ev) {
    const Pos at = pos_of(ev.mark);
    NIdx node;
    auto it = anchors_.find(ev.anchor_id);
    if (it == anchors_.end()) {
      node = new_node(NKind::Invalid);
    } else {
      node = it->second;
      const LNode& target = nodes_[node];
      alias_nodes_ += target.size;
      alias_bytes_ += target.bytes;
      const std::uint64_t node_limit =
          std::min<std::uint64_t>(YAML_MAX_ALIAS_NODES, YAML_ALIAS_EVENT_FACTOR * events_);
      std::optional<std::string> problem;
      if (alias_nodes_ > node_limit)
        problem = fmt::format("aliases expand to more than {} nodes", node_limit);
      else if (alias_bytes_ > YAML_MAX_ALIAS_TEXT)
        problem = fmt::format("aliases expand to more than {} bytes of text", YAML_MAX_ALIAS_TEXT);
      else if (doc_stack_.size() + target.depth > YAML_MAX_NESTING)
        problem = fmt::format("alias expansion exceeds the maximum structural nesting depth of {}",
                              YAML_MAX_NESTING);
      if (problem) {
        set_error(fmt::format("YAML parse error: {} at line {} column {}", *problem, at.line,
                              at.column),
                  at);
        aborted_ = true;
        return;
      }
    }
    if (parent_is(NKind::Sequence)) record_value_span(at);
    insert_new_node(node, 0, at);
    advance_parent_frame();
  }

  void on_scalar(const YamlEvent& ev) {
    const Pos at = pos_of(ev.mark);
    NIdx node;
    if (ev.has_tag && ev.tag_handle == YAML_CORE_TAG_HANDLE) {
      auto r = resolve_core_tagged(ev.tag_suffix, ev.text, ev.style);
      if (r) {
        node = make_scalar(*r);
      } else {
        set_error(fmt::format("YAML parse error: '{}' is not a valid value for !!{}", ev.text,
                              ev.tag_suffix),
                  at);
        node = new_node(NKind::Invalid);
      }
    } else if (ev.style == ScalarStyle::Plain) {
      node = make_scalar(resolve_plain_scalar_text(ev.text));
    } else {
      node = make_scalar(ScalarResolution::of_string(std::string(ev.text)));
    }

    const bool is_key = parent_is(NKind::Mapping) && mappings_.back().pending_key == kNoIdx;
    if (is_key && ev.style == ScalarStyle::Plain && !ev.has_tag && ev.text == "<<") {
      LNode& n = nodes_[node];
      n = LNode{};
      n.kind = NKind::MergeMarker;
      n.integer = static_cast<std::int64_t>(merge_counter_ | (std::uint64_t{1} << 63));
      ++merge_counter_;
    }
    if (is_key) {
      auto text = key_text(node);
      std::string k = text ? std::move(*text) : std::string(ev.text);
      set_key_frame(k);
      spans_.insert_or_assign(path_, at);
      mappings_.back().key_position = at;
    } else if (parent_is(NKind::Sequence)) {
      record_value_span(at);
    }
    if (ev.has_tag && ev.tag_handle == "!") {
      warn_unknown_tag(ev.tag_suffix);
      std::string tag_key = cfn_tag_key(ev.tag_suffix);
      record_tagged_spans(tag_key);
      node = wrap_with_tag(tag_key, node);
    }
    insert_new_node(node, ev.anchor_id, at);
    if (!is_key) advance_parent_frame();
  }

  void insert_new_node(NIdx node, std::uint32_t anchor, Pos at) {
    if (!pending_tags_.empty() && pending_tags_.back().depth == doc_stack_.size()) {
      std::string suffix = std::move(pending_tags_.back().suffix);
      pending_tags_.pop_back();
      warn_unknown_tag(suffix);
      std::string tag_key = cfn_tag_key(suffix);
      record_tagged_spans(tag_key);
      node = wrap_with_tag(tag_key, node);
    }
    if (anchor != 0) anchors_[anchor] = node;
    if (doc_stack_.empty()) {
      doc_stack_.push_back(Open{node, 0});
      return;
    }
    LNode& parent = nodes_[doc_stack_.back().node];
    if (parent.kind == NKind::Sequence) {
      parent.children.push_back(node);
      return;
    }
    OpenMapping& m = mappings_.back();
    if (m.pending_key == kNoIdx) {
      const NKind k = nodes_[node].kind;
      if (k == NKind::Sequence || k == NKind::Mapping)
        set_error(fmt::format("Complex key not supported (line {})", at.line), at);
      else if (k == NKind::Null || k == NKind::Invalid)
        set_error(fmt::format("Null key not supported (line {})", at.line), at);
      m.pending_key = node;
      return;
    }
    NIdx key = m.pending_key;
    m.pending_key = kNoIdx;
    std::optional<Pos> key_pos = m.key_position;
    m.key_position.reset();
    if (nodes_[key].kind == NKind::MergeMarker) {
      m.has_merge = true;
      if (key_pos)
        merge_key_spans_.push_back(SourceSpan{key_pos->line, key_pos->column, key_pos->line,
                                              key_pos->column + 2});
    }
    std::string identity = key_identity(key);
    auto found = m.index.find(identity);
    if (found == m.index.end()) {
      m.index.emplace(std::move(identity),
                      std::make_pair(parent.children.size(), m.first.size()));
      parent.children.push_back(key);
      parent.children.push_back(node);
      m.first.push_back(FirstOccurrence{key_pos, false});
      return;
    }
    // A repeated key: the entry moves to the end with the new value.
    auto& [slot, first_index] = found->second;
    parent.children[slot] = kNoIdx;
    parent.children[slot + 1] = kNoIdx;
    slot = parent.children.size();
    parent.children.push_back(key);
    parent.children.push_back(node);
    auto name = key_text(key);
    if (!name) return;
    auto span_of = [&](const std::optional<Pos>& p) {
      if (!p) return SourceSpan::none();
      return SourceSpan{p->line, p->column, p->line,
                        p->column + static_cast<std::uint32_t>(name->size())};
    };
    const std::string message = fmt::format("Duplicate key '{}'", *name);
    FirstOccurrence& first = m.first[first_index];
    if (!first.reported) {
      first.reported = true;
      m.defects.push_back(make_parse_defect_at("F0000", message, span_of(first.position), path_));
    }
    m.defects.push_back(make_parse_defect_at("F0000", message, span_of(key_pos), path_));
  }

  std::string_view text_;
  std::vector<LNode> nodes_;
  std::vector<NIdx> docs_;
  std::vector<Open> doc_stack_;
  std::vector<OpenMapping> mappings_;
  std::vector<PendingTag> pending_tags_;
  std::vector<PathFrame> frames_;
  std::string path_;
  std::vector<ParseDefect> defects_;
  std::vector<SourceSpan> merge_key_spans_;
  std::optional<ParseError> error_;
  std::unordered_map<std::string, Pos> spans_;
  std::unordered_map<std::uint32_t, NIdx> anchors_;
  std::uint64_t merge_counter_ = 0;
  std::optional<Pos> second_document_;
  bool aborted_ = false;
  std::uint64_t events_ = 0;
  std::uint64_t alias_nodes_ = 0;
  std::uint64_t alias_bytes_ = 0;
};

}  // namespace

bool is_known_tag(std::string_view suffix) {
  for (const auto& row : kTagTable)
    if (row.first == suffix) return true;
  return false;
}

std::string cfn_tag_key(std::string_view suffix) {
  for (const auto& row : kTagTable)
    if (row.first == suffix) return std::string(row.second);
  return "Fn::" + std::string(suffix);
}

}  // namespace formwork::template_model::parser
