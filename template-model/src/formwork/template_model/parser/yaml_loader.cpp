#include "formwork/template_model/parser/yaml_loader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/builder.hpp"
#include "formwork/template_model/parser/finding_bound.hpp"
#include "formwork/template_model/parser/path_table.hpp"
#include "formwork/template_model/parser/sections.hpp"
#include "formwork/template_model/parser/suggestions.hpp"
#include "formwork/template_model/parser/utf8.hpp"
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


// ---------------------------------------------------------------------------------------------
// The loader's own tree. Finished nodes never change, so an alias shares the anchored node
// instead of copying it; the copies are made when the tree is handed over, and their number,
// text and depth are bounded while loading.

enum class NKind : std::uint8_t { Null, Bool, Int, Float, String, Sequence, Mapping, MergeMarker, Invalid };
using NIdx = std::uint32_t;
constexpr NIdx kNoIdx = std::numeric_limits<NIdx>::max();

// Most nodes of a large document are scalars without text, so a node is kept small: its text
// and its children live in side lists, reached by index.
struct LNode {
  NKind kind = NKind::Null;
  bool boolean = false;
  std::uint16_t depth = 0;     // collections on the deepest branch once expanded (0 for scalars)
  NIdx text_at = kNoIdx;       // Float, String: index in LTree::texts
  std::int64_t integer = 0;    // Int; MergeMarker: the marker bits
  std::uint64_t size = 1;      // nodes once expanded
  std::uint64_t bytes = 0;     // text bytes once expanded
  NIdx children_at = kNoIdx;   // Sequence, Mapping: index in LTree::children_lists
};

struct LTree {
  std::vector<LNode> nodes;
  std::vector<std::string> texts;
  // Sequence: items. Mapping: key and value indexes in turn; a replaced entry has kNoIdx as key.
  std::vector<std::vector<NIdx>> children_lists;

  LNode& operator[](NIdx i) { return nodes[i]; }
  const LNode& operator[](NIdx i) const { return nodes[i]; }
  std::size_t size() const { return nodes.size(); }

  std::string& text(NIdx i) {
    LNode& n = nodes[i];
    if (n.text_at == kNoIdx) {
      n.text_at = static_cast<NIdx>(texts.size());
      texts.emplace_back();
    }
    return texts[n.text_at];
  }
  const std::string& text(NIdx i) const {
    static const std::string empty;
    return nodes[i].text_at == kNoIdx ? empty : texts[nodes[i].text_at];
  }
  std::vector<NIdx>& children(NIdx i) {
    LNode& n = nodes[i];
    if (n.children_at == kNoIdx) {
      n.children_at = static_cast<NIdx>(children_lists.size());
      children_lists.emplace_back();
    }
    return children_lists[n.children_at];
  }
  const std::vector<NIdx>& children(NIdx i) const {
    static const std::vector<NIdx> none;
    return nodes[i].children_at == kNoIdx ? none : children_lists[nodes[i].children_at];
  }
  void release() {
    std::vector<LNode>().swap(nodes);
    std::vector<std::string>().swap(texts);
    std::vector<std::vector<NIdx>>().swap(children_lists);
  }
};

struct Pos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;  // 1-based, in characters
};

// A recorded start position with the byte length of the path's last component, which becomes
// the width of the span.
struct PathPos {
  Pos at;
  std::uint32_t width = 0;
};

// One frame per open collection: the collection's path, the path its members hang from (the
// same, or followed by the tag's key for a collection with a short-form tag) and the path of
// the current member.
struct PathFrame {
  enum class Kind : std::uint8_t { Empty, Key, Index };
  Kind kind = Kind::Empty;
  std::uint64_t index = 0;
  PathId base = ROOT_PATH;
  PathId own_base = ROOT_PATH;
  PathId current = ROOT_PATH;
  std::uint32_t width = 0;  // byte length of the current path's last component
};

// Byte length of the text after the last '/' of a component.
std::uint32_t tail_width(std::string_view component) {
  auto slash = component.rfind('/');
  return static_cast<std::uint32_t>(slash == std::string_view::npos ? component.size()
                                                                    : component.size() - slash - 1);
}

struct FirstOccurrence {
  std::optional<Pos> position;
  bool reported = false;
};

// One distinct key of an open mapping: the key node first met and where the entry's key now
// stands in the mapping's children.
struct OpenKey {
  NIdx key;
  std::size_t slot;
};

// State of one open mapping. The records of closed mappings are reused, so that their lists
// keep their room for the next mapping at the same depth.
struct OpenMapping {
  // Mappings with at most this many distinct keys find a repeated key by comparing it with
  // each; a larger one indexes its keys by identity.
  static constexpr std::size_t kLinearKeys = 16;

  NIdx pending_key = kNoIdx;            // the key waiting for its value
  std::optional<Pos> key_position;
  std::vector<OpenKey> keys;            // distinct keys in first-occurrence order
  // key identity -> index into `keys` and `first`, once there are more than kLinearKeys
  std::unordered_map<std::string, std::size_t> index;
  std::vector<FirstOccurrence> first;
  std::vector<ParseDefect> defects;
  bool has_merge = false;

  void reset() {
    pending_key = kNoIdx;
    key_position.reset();
    keys.clear();
    index.clear();
    first.clear();
    defects.clear();
    has_merge = false;
  }
};

struct PendingTag {
  std::string suffix;
  std::size_t depth;  // doc_stack length when the collection opened
};

class CfnYamlLoader : public YamlEventReceiver {
 public:
  explicit CfnYamlLoader(const std::shared_ptr<PathTable>& paths)
      : paths_(*paths), spans_(paths) {}

  // Once a limit stopped loading, the rest of the text is not parsed: the event parser's cost
  // grows with the flow nesting depth of every token, so a text far past the nesting limit would
  // take quadratic time to finish.
  bool wants_more() const override { return !aborted_; }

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
  // Checks, once every event is in, that alias copies stay within a multiple of the events.
  void check_alias_growth() {
    const std::uint64_t limit = YAML_ALIAS_EVENT_FACTOR * events_;
    if (alias_nodes_ <= limit) return;
    set_error(fmt::format("YAML parse error: aliases expand to more than {} nodes ({} times the "
                          "{} events of the text) at line {} column {}",
                          limit, YAML_ALIAS_EVENT_FACTOR, events_, last_alias_.line,
                          last_alias_.column),
              last_alias_);
  }
  const std::optional<Pos>& second_document() const { return second_document_; }
  const std::vector<NIdx>& docs() const { return docs_; }
  const LNode& node(NIdx i) const { return nodes_[i]; }
  std::vector<ParseDefect>& defects() { return defects_; }
  // Whether a duplicate-key finding was dropped past the bound on one rule's findings.
  bool finding_bound_reached() const { return duplicate_findings_.reached(); }
  const std::vector<SourceSpan>& merge_key_spans() const { return merge_key_spans_; }
  LTree& nodes() { return nodes_; }
  // Drops the loader's tree once it has been converted.
  void release_nodes() { nodes_.release(); }
  std::vector<bool> shared_flags() const {
    std::vector<bool> flags = shared_;
    flags.resize(nodes_.size(), false);
    return flags;
  }
  const PathMap<PathPos>& spans() const { return spans_; }

 private:
  struct Open {
    NIdx node;
    std::uint32_t anchor;
  };

  static Pos pos_of(const YamlMark& m) { return Pos{m.line, m.column + 1}; }

  NIdx new_node(NKind kind) {
    nodes_.nodes.emplace_back();
    nodes_.nodes.back().kind = kind;
    return static_cast<NIdx>(nodes_.size() - 1);
  }

  void set_error(std::string message, Pos at) {
    if (error_) return;
    error_ = ParseError{std::move(message), at.line, at.column};
  }

  // ---- paths ---------------------------------------------------------------------------------
  PathId current_path() const { return frames_.empty() ? ROOT_PATH : frames_.back().current; }
  std::uint32_t current_width() const {
    if (frames_.empty()) return 0;
    const PathFrame& f = frames_.back();
    if (f.kind != PathFrame::Kind::Empty) return f.width;
    return tail_width(paths_.last_component(f.current));
  }

  void set_component(PathFrame& f, std::string_view component) {
    f.current = paths_.member(f.own_base, component);
    f.width = tail_width(component);
  }

  // Opens a frame; a collection with a short-form tag contributes the tag's key first, so its
  // contents are recorded under the paths the wrapped node will have.
  void push_frame(PathFrame::Kind kind, const std::string* tag_key) {
    PathFrame f;
    f.kind = kind;
    f.base = current_path();
    f.own_base = tag_key ? paths_.member(f.base, *tag_key) : f.base;
    f.current = f.own_base;
    if (kind == PathFrame::Kind::Index) set_component(f, "0");
    frames_.push_back(f);
  }

  void pop_frame() {
    if (!frames_.empty()) frames_.pop_back();
  }

  void set_key_frame(std::string_view key) {
    PathFrame& f = frames_.back();
    f.kind = PathFrame::Kind::Key;
    set_component(f, key);
  }

  void advance_parent_frame() {
    if (frames_.empty()) return;
    PathFrame& f = frames_.back();
    if (f.kind == PathFrame::Kind::Index) {
      ++f.index;
      set_component(f, std::to_string(f.index));
    } else if (f.kind == PathFrame::Kind::Key) {
      f.kind = PathFrame::Kind::Empty;
      f.current = f.own_base;
    }
  }

  void record_value_span(Pos at) {
    PathId p = current_path();
    if (paths_.empty_path(p)) return;
    spans_.insert_if_absent(p, PathPos{at, current_width()});
  }

  // The wrapped node's own path (P/K) takes the position recorded for P. (What lies under P
  // was recorded under P/K from the start, see push_frame.)
  void record_tagged_spans(const std::string& tag_key) {
    PathId p = current_path();
    if (paths_.empty_path(p)) return;
    const PathPos* known = spans_.find(p);
    if (known == nullptr) return;
    spans_.insert_if_absent(paths_.member(p, tag_key), PathPos{known->at, tail_width(tag_key)});
  }

  void warn_unknown_tag(std::string_view suffix) {
    if (is_known_tag(suffix)) return;
    if (closest_function_name(cfn_tag_key(suffix))) return;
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
        nodes_.text(i) = std::move(r.text);
        break;
      case ScalarResolution::Kind::String:
        i = new_node(NKind::String);
        nodes_[i].bytes = r.text.size();
        nodes_.text(i) = std::move(r.text);
        break;
    }
    return i;
  }

  NIdx wrap_with_tag(const std::string& tag_key, NIdx inner) {
    NIdx key = new_node(NKind::String);
    nodes_.text(key) = tag_key;
    nodes_[key].bytes = tag_key.size();
    NIdx map = new_node(NKind::Mapping);
    nodes_.children(map) = {key, inner};
    finish_collection(map);
    return map;
  }

  // Computes the expanded size, text and depth of a finished collection.
  void finish_collection(NIdx i) {
    LNode& n = nodes_[i];
    std::uint64_t size = 1, bytes = 0;
    std::uint16_t depth = 0;
    for (NIdx c : std::as_const(nodes_).children(i)) {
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
      case NKind::String: id += nodes_.text(k); break;
      case NKind::Sequence:
      case NKind::Mapping: id += std::to_string(k); break;  // reported as complex keys anyway
    }
    return id;
  }

  // Whether two keys have the same identity (what `key_identity` renders).
  bool same_key(NIdx a, NIdx b) const {
    const LNode& x = nodes_[a];
    const LNode& y = nodes_[b];
    if (x.kind != y.kind) return false;
    switch (x.kind) {
      case NKind::Null:
      case NKind::Invalid: return true;
      case NKind::Bool: return x.boolean == y.boolean;
      case NKind::Int:
      case NKind::MergeMarker: return x.integer == y.integer;
      case NKind::Float:
      case NKind::String: return nodes_.text(a) == nodes_.text(b);
      case NKind::Sequence:
      case NKind::Mapping: return a == b;
    }
    return false;
  }

  // The position in `m.keys` of the key with the identity of `key`, or `m.keys.size()`.
  std::size_t find_key(const OpenMapping& m, NIdx key) const {
    if (m.keys.size() > OpenMapping::kLinearKeys) {
      auto it = m.index.find(key_identity(key));
      return it == m.index.end() ? m.keys.size() : it->second;
    }
    for (std::size_t i = 0; i < m.keys.size(); ++i)
      if (same_key(m.keys[i].key, key)) return i;
    return m.keys.size();
  }

  OpenMapping& open_mapping() { return mappings_[open_mappings_ - 1]; }
  const OpenMapping& open_mapping() const { return mappings_[open_mappings_ - 1]; }

  // The path text of a key: its rendering, or none for other kinds.
  std::optional<std::string> key_text(NIdx k) const {
    const LNode& n = nodes_[k];
    switch (n.kind) {
      case NKind::Int: return std::to_string(n.integer);
      case NKind::Bool: return std::string(n.boolean ? "true" : "false");
      case NKind::Float:
      case NKind::String: return nodes_.text(k);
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
      if (open_mappings_ == mappings_.size()) mappings_.emplace_back();
      else mappings_[open_mappings_].reset();
      ++open_mappings_;
      push_frame(PathFrame::Kind::Empty, tag_key ? &*tag_key : nullptr);
    } else {
      push_frame(PathFrame::Kind::Index, tag_key ? &*tag_key : nullptr);
    }
  }

  void close_mapping(const YamlEvent& ev) {
    OpenMapping& m = open_mapping();
    if (!m.has_merge)
      for (auto& d : m.defects) defects_.push_back(std::move(d));
    --open_mappings_;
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
      if (shared_.size() <= node) shared_.resize(nodes_.size(), false);
      shared_[node] = true;
      const LNode& target = nodes_[node];
      alias_nodes_ += target.size;
      alias_bytes_ += target.bytes;
      last_alias_ = at;
      std::optional<std::string> problem;
      if (alias_nodes_ > YAML_MAX_ALIAS_NODES)
        problem = fmt::format("aliases expand to more than {} nodes", YAML_MAX_ALIAS_NODES);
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

    const bool is_key = parent_is(NKind::Mapping) && open_mapping().pending_key == kNoIdx;
    if (is_key && ev.style == ScalarStyle::Plain && !ev.has_tag && ev.text == "<<") {
      LNode& n = nodes_[node];
      n = LNode{};
      n.kind = NKind::MergeMarker;
      n.integer = static_cast<std::int64_t>(merge_counter_ | (std::uint64_t{1} << 63));
      ++merge_counter_;
    }
    if (is_key) {
      // The key's text as stored, or rendered into `rendered` (numbers, booleans).
      std::string rendered;
      std::string_view k = ev.text;
      const NKind kind = nodes_[node].kind;
      if (kind == NKind::String || kind == NKind::Float) {
        k = std::as_const(nodes_).text(node);
      } else if (auto text = key_text(node)) {
        rendered = std::move(*text);
        k = rendered;
      }
      set_key_frame(k);
      spans_.insert_or_assign(current_path(), PathPos{at, frames_.back().width});
      open_mapping().key_position = at;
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
    const NIdx parent_node = doc_stack_.back().node;
    std::vector<NIdx>& parent_children = nodes_.children(parent_node);
    if (nodes_[parent_node].kind == NKind::Sequence) {
      parent_children.push_back(node);
      return;
    }
    OpenMapping& m = open_mapping();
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
    const std::size_t found = find_key(m, key);
    if (found == m.keys.size()) {
      m.keys.push_back(OpenKey{key, parent_children.size()});
      if (m.keys.size() > OpenMapping::kLinearKeys) {
        if (m.index.empty())
          for (std::size_t i = 0; i < m.keys.size(); ++i) m.index.emplace(key_identity(m.keys[i].key), i);
        else
          m.index.emplace(key_identity(key), found);
      }
      parent_children.push_back(key);
      parent_children.push_back(node);
      m.first.push_back(FirstOccurrence{key_pos, false});
      return;
    }
    // A repeated key: the entry moves to the end with the new value.
    const std::size_t first_index = found;
    std::size_t& slot = m.keys[found].slot;
    parent_children[slot] = kNoIdx;
    parent_children[slot + 1] = kNoIdx;
    slot = parent_children.size();
    parent_children.push_back(key);
    parent_children.push_back(node);
    auto name = key_text(key);
    if (!name) return;
    auto span_of = [&](const std::optional<Pos>& p) {
      if (!p) return SourceSpan::none();
      return SourceSpan{p->line, p->column, p->line,
                        p->column + static_cast<std::uint32_t>(name->size())};
    };
    // Each finding holds its message and path: the bound is checked before either is built.
    const std::size_t text_bytes = name->size() + paths_.length(current_path()) + 16;
    FirstOccurrence& first = m.first[first_index];
    const bool first_too = !first.reported;
    if (!duplicate_findings_.admit(first_too ? 2 : 1, text_bytes)) return;
    const std::string message = fmt::format("Duplicate key '{}'", *name);
    const std::string path = paths_.render(current_path());
    if (first_too) {
      first.reported = true;
      m.defects.push_back(make_parse_defect_at("F0000", message, span_of(first.position), path));
    }
    m.defects.push_back(make_parse_defect_at("F0000", message, span_of(key_pos), path));
  }

  PathTable& paths_;
  LTree nodes_;
  std::vector<NIdx> docs_;
  std::vector<Open> doc_stack_;
  std::vector<OpenMapping> mappings_;
  std::size_t open_mappings_ = 0;  // the open mappings are the first ones of `mappings_`
  std::vector<PendingTag> pending_tags_;
  std::vector<PathFrame> frames_;
  std::vector<ParseDefect> defects_;
  std::vector<SourceSpan> merge_key_spans_;
  std::optional<ParseError> error_;
  PathMap<PathPos> spans_;
  std::unordered_map<std::uint32_t, NIdx> anchors_;
  std::uint64_t merge_counter_ = 0;
  std::optional<Pos> second_document_;
  bool aborted_ = false;
  std::uint64_t events_ = 0;
  std::uint64_t alias_nodes_ = 0;
  std::uint64_t alias_bytes_ = 0;
  std::vector<bool> shared_;  // nodes an alias refers to
  Pos last_alias_;
  FindingBound duplicate_findings_;
};


// Builds the YamlValue tree of a loaded document: aliases are expanded into copies (their size
// was bounded while loading) and merge keys are resolved bottom-up, which is the order in which
// merge resolution needs them. The walk keeps its own stack.
class TreeConverter {
 public:
  explicit TreeConverter(LTree& nodes, const std::vector<bool>& shared)
      : nodes_(nodes), shared_(shared) {}

  // The members and items of the collections converted so far (a merged-in member counts
  // again in the mapping it joins).
  std::size_t values() const { return values_; }

  YamlValue convert(NIdx root) {
    if (!is_collection(root)) return scalar(root, false);
    push(root, false);
    YamlValue done;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const LNode& n = nodes_[f.node];
      const bool is_map = n.kind == NKind::Mapping;
      const std::size_t step = is_map ? 2 : 1;
      const std::vector<NIdx>& kids = std::as_const(nodes_).children(f.node);
      if (f.next < kids.size()) {
        const std::size_t at = f.next;
        f.next += step;
        if (is_map && kids[at] == kNoIdx) continue;  // a replaced entry
        const NIdx child = is_map ? kids[at + 1] : kids[at];
        if (is_map) f.key = scalar(kids[at], f.shared);
        if (is_collection(child)) {
          push(child, f.shared);  // `f` is not used after this
          continue;
        }
        place(stack_.back(), scalar(child, f.shared));
        continue;
      }
      YamlValue value = finish(f);
      stack_.pop_back();
      if (stack_.empty()) {
        done = std::move(value);
        break;
      }
      place(stack_.back(), std::move(value));
    }
    return done;
  }

 private:
  struct Frame {
    NIdx node;
    bool shared;  // reached through an alias: texts are copied, not moved
    bool is_mapping;
    std::size_t next = 0;
    YamlValue::Sequence items;
    YamlMapping explicit_entries;
    std::vector<YamlValue> merges;
    YamlValue key;
  };

  bool is_collection(NIdx i) const {
    return nodes_[i].kind == NKind::Sequence || nodes_[i].kind == NKind::Mapping;
  }

  void push(NIdx i, bool parent_shared) {
    Frame f;
    f.node = i;
    f.shared = parent_shared || shared_[i];
    f.is_mapping = nodes_[i].kind == NKind::Mapping;
    // A sequence's length is known: its items take one allocation instead of regrowing.
    if (!f.is_mapping) f.items.reserve(std::as_const(nodes_).children(i).size());
    stack_.push_back(std::move(f));
  }

  YamlValue scalar(NIdx i, bool parent_shared) {
    LNode& n = nodes_[i];
    const bool copy = parent_shared || shared_[i];
    switch (n.kind) {
      case NKind::Null: return YamlValue::null();
      case NKind::Bool: return YamlValue::boolean(n.boolean);
      case NKind::Int: return YamlValue::integer(n.integer);
      case NKind::Float: return YamlValue::floating(copy ? nodes_.text(i) : std::move(nodes_.text(i)));
      case NKind::String: return YamlValue::string(copy ? nodes_.text(i) : std::move(nodes_.text(i)));
      case NKind::MergeMarker: return YamlValue::merge_marker(static_cast<std::uint64_t>(n.integer));
      default: return YamlValue::invalid();  // collections never reach here as keys
    }
  }

  static void place(Frame& parent, YamlValue value) {
    if (parent.is_mapping) {
      if (parent.key.kind() == YamlValue::Kind::MergeMarker)
        parent.merges.push_back(std::move(value));
      else
        parent.explicit_entries.insert(std::move(parent.key), std::move(value));
      parent.key = YamlValue();
    } else {
      parent.items.push_back(std::move(value));
    }
  }

  YamlValue finish(Frame& f) {
    // A node no alias reaches is read once: its child list goes as soon as it is done.
    if (!f.shared && nodes_[f.node].children_at != kNoIdx)
      std::vector<NIdx>().swap(nodes_.children_lists[nodes_[f.node].children_at]);
    if (nodes_[f.node].kind == NKind::Sequence) {
      values_ += f.items.size();
      return YamlValue::sequence(std::move(f.items));
    }
    YamlMapping result = std::move(f.explicit_entries);
    for (YamlValue& source : f.merges) {
      if (YamlMapping* m = source.as_mapping()) {
        merge_members(result, *m);
      } else if (auto* seq = source.as_sequence()) {
        for (YamlValue& item : *seq)
          if (YamlMapping* im = item.as_mapping()) merge_members(result, *im);
      }
    }
    values_ += result.size();
    return YamlValue::mapping(std::move(result));
  }

  // Appends each source entry whose key the target lacks; explicit keys and earlier sources win.
  // The source is owned by the merge and dropped afterwards, so its values are moved (a deep
  // copy would recurse on their depth).
  static void merge_members(YamlMapping& target, YamlMapping& source) {
    for (const auto& entry : source) {
      if (target.get(entry.key) != nullptr) continue;
      auto& value = const_cast<YamlValue&>(entry.value);
      target.insert(entry.key, std::move(value));
    }
  }

  LTree& nodes_;
  const std::vector<bool>& shared_;
  std::vector<Frame> stack_;
  std::size_t values_ = 0;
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


Result<LoadedYaml, ParseError> load_yaml(std::string_view text,
                                         const std::shared_ptr<PathTable>& paths) {
  if (auto bad = utf8_error(text)) return make_err(ParseError{fmt::format("Invalid UTF-8: {}", *bad), {}, {}});

  CfnYamlLoader loader(paths);
  if (auto syntax = run_yaml_events(text, loader)) {
    return make_err(ParseError{fmt::format("YAML parse error: {}", syntax->text), syntax->line,
                               syntax->column + 1});
  }
  loader.check_alias_growth();
  if (loader.error()) return make_err(*loader.error());
  if (loader.second_document()) {
    const auto& at = *loader.second_document();
    return make_err(ParseError{
        "expected a single document in the stream but found another document", at.line, at.column});
  }
  if (loader.docs().empty()) return make_err(ParseError{"Empty YAML document", 1u, 1u});
  const NIdx root = loader.docs().front();
  if (loader.node(root).kind != NKind::Mapping)
    return make_err(ParseError{"Template root must be a YAML mapping", 1u, 1u});

  LoadedYaml out;
  {
    std::vector<bool> shared = loader.shared_flags();
    TreeConverter converter(loader.nodes(), shared);
    out.root = converter.convert(root);
    out.value_count = converter.values() + 1;
  }
  loader.release_nodes();
  out.defects = std::move(loader.defects());
  out.finding_bound_reached = loader.finding_bound_reached();
  for (const SourceSpan& span : loader.merge_key_spans()) {
    ParseDefect d;
    d.rule_id = "W1100";
    d.message =
        "YAML merge key '<<' is not supported by CloudFormation - use 'aws cloudformation "
        "package' to pre-process";
    d.span = span;
    d.phase = DefectPhase::Parse;
    out.defects.push_back(std::move(d));
  }
  out.spans.reserve(loader.spans().size());
  for (const auto& [path, pp] : loader.spans()) {
    out.spans.push_back(YamlSpanStart{path, pp.at.line, pp.at.column, pp.width});
  }
  return out;
}

Result<TemplateIR, ParseError> parse_yaml(std::string_view text) {
  Builder builder;
  auto loaded = load_yaml(text, builder.paths);
  if (!loaded.ok()) return make_err(std::move(loaded).error());
  LoadedYaml doc = std::move(loaded).value();

  builder.defects = std::move(doc.defects);
  builder.finding_bound_reached = doc.finding_bound_reached;
  // One IR node per value at most (an intrinsic function folds several into one): room for
  // them all spares regrowing the arena, which holds two copies of it while it moves.
  builder.arena.reserve(doc.value_count);
  const NodeId root = builder.build_map(doc.root, ROOT_PATH);
  doc.root = YamlValue();
  TemplateSections sections = TemplateSections::extract(builder.arena, root);

  builder.spans.reserve(builder.spans.size() + doc.spans.size());
  for (const YamlSpanStart& start : doc.spans) builder.spans.insert_or_assign(start.path, start.span());
  std::vector<YamlSpanStart>().swap(doc.spans);
  constexpr std::string_view kTarget = "template_model::parser::yaml";
  log::info(kTarget, "YAML span assignment complete: {} entries from marker tracking",
            builder.spans.size());
  log::debug(kTarget,
             "YAML IR built: {} resources, {} parameters, {} mappings, {} conditions, {} outputs, "
             "{} span entries",
             section_size(builder.arena, sections.resources),
             section_size(builder.arena, sections.parameters),
             section_size(builder.arena, sections.mappings),
             section_size(builder.arena, sections.conditions),
             section_size(builder.arena, sections.outputs), builder.spans.size());
  if (!builder.defects.empty())
    log::warn(kTarget, "{} parse diagnostics from YAML (malformed intrinsics)", builder.defects.size());
  return TemplateSections::into_ir(std::move(sections), std::move(builder));
}

}  // namespace formwork::template_model::parser
