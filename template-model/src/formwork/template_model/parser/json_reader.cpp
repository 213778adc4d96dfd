#include "formwork/template_model/parser/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/builder.hpp"
#include "formwork/template_model/parser/json_quote.hpp"
#include "formwork/template_model/parser/json_tree.hpp"
#include "formwork/template_model/parser/key_lookup.hpp"
#include "formwork/template_model/parser/utf8.hpp"

namespace formwork::template_model::parser {
namespace {

// Texts from this size on are counted once the one-pass reading has filled its first room.
constexpr std::size_t kCountedReadBytes = std::size_t{1} << 20;
// The tables start at room for a value per this many bytes, and at most this many values.
constexpr std::size_t kBytesPerValue = 40;
constexpr std::size_t kMostValuesBeforeCount = std::size_t{1} << 16;
// The one-pass reader's stacks start with room for this many open containers and children.
constexpr std::size_t kStartingDepth = 16;
constexpr std::size_t kStartingChildren = 64;

// An open container. Object members are collected in a movable list (the object's own storage
// keeps its keys const, so growing it would copy every key) and moved into the object once, at
// its exact size, when it closes.
struct ReaderFrame {
  bool is_object = false;
  Json value;  // arrays are filled in place
  std::vector<std::pair<std::string, Json>> members;
  std::string key;  // the key waiting for its value
  KeyLookup keys;
};

// Places `value` under `key`: appended when new, replacing the earlier value in place otherwise.
void set_member(ReaderFrame& frame, std::string&& key, Json&& value) {
  auto& members = frame.members;
  const auto key_at = [&members](std::size_t i) { return std::string_view(members[i].first); };
  const std::size_t at = frame.keys.find(key, members.size(), key_at);
  if (at != KeyLookup::npos) {
    members[at].second = std::move(value);
    return;
  }
  members.emplace_back(std::move(key), std::move(value));
  frame.keys.added(members.size(), key_at);
}

// Moves the collected members into the object value.
Json finish_object(ReaderFrame& frame) {
  Json object = Json::object();
  auto& storage = *object.get_ptr<Json::object_t*>();
  storage.reserve(frame.members.size());
  for (auto& [k, v] : frame.members) storage.emplace(std::move(k), std::move(v));
  return object;
}

// An open mapping or list of a tree being read: its children wait in the builder's shared list
// from `start` on (mappings as key, value pairs).
struct TreeLevel {
  bool is_object = false;
  std::size_t start = 0;
  JsonNode key;                       // mappings: the key waiting for its value
  std::size_t replace_at = SIZE_MAX;  // pending position of the value a repeated key replaces
  KeyLookup keys;
};

// Builds `JsonTree` nodes as containers close, each container's children moved into the tree
// at their exact count. A repeated key keeps its first position and takes its last value; the
// caller learns of it from `key` and may stop there instead. `Level` is a `TreeLevel` with
// what the caller keeps per level.
template <class Level>
class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, JsonTree& nodes)
      : begin_(text.data()), end_(text.data() + text.size()), nodes_(nodes) {}

  std::vector<Level>& levels() { return levels_; }
  const std::vector<Level>& levels() const { return levels_; }
  // Children placed in the innermost level so far (keys and values in a mapping).
  std::size_t children() const { return pending_.size() - levels_.back().start; }
  void reserve(std::size_t depth, std::size_t children) {
    levels_.reserve(depth);
    pending_.reserve(children);
  }

  JsonNode string_node(std::string_view s) {
    JsonNode n;
    n.type = JsonNode::Type::String;
    n.size = static_cast<std::uint32_t>(s.size());
    // Views into the text stay; decoded strings (in a reader's scratch buffer) are kept.
    const bool in_text = s.data() >= begin_ && s.data() <= end_;
    n.str = in_text ? s.data() : nodes_.keep(s);
    return n;
  }

  void open(bool is_object) {
    Level level;
    level.is_object = is_object;
    level.start = pending_.size();
    levels_.push_back(std::move(level));
  }

  // Records the key of the member being read; true when it repeats an earlier key of the
  // mapping, whose value the member's value then replaces.
  bool key(std::string_view raw) {
    Level& level = levels_.back();
    level.key = string_node(raw);
    const std::size_t at = level.keys.find(level.key.text(), children() / 2, key_at(level));
    level.replace_at = at == KeyLookup::npos ? SIZE_MAX : level.start + 2 * at + 1;
    return at != KeyLookup::npos;
  }

  // Attaches a finished value to the innermost level.
  void place(const JsonNode& value) {
    Level& level = levels_.back();
    if (!level.is_object) {
      pending_.push_back(value);
      return;
    }
    if (level.replace_at != SIZE_MAX) {
      pending_[level.replace_at] = value;
      return;
    }
    pending_.push_back(level.key);
    pending_.push_back(value);
    level.keys.added(children() / 2, key_at(level));
  }

  // Pops the innermost level and returns its node.
  JsonNode close() {
    const Level& level = levels_.back();
    const std::size_t n = children();
    JsonNode node;
    node.type = level.is_object ? JsonNode::Type::Object : JsonNode::Type::Array;
    node.size = static_cast<std::uint32_t>(level.is_object ? n / 2 : n);
    node.kids = nullptr;
    if (n != 0) {
      JsonNode* kids = nodes_.alloc_nodes(n);
      std::memcpy(static_cast<void*>(kids), pending_.data() + level.start, n * sizeof(JsonNode));
      node.kids = kids;
    }
    pending_.resize(level.start);
    levels_.pop_back();
    return node;
  }

 private:
  auto key_at(const Level& level) const {
    return [this, start = level.start](std::size_t k) { return pending_[start + 2 * k].text(); };
  }

  const char* begin_;
  const char* end_;
  JsonTree& nodes_;
  std::vector<Level> levels_;
  std::vector<JsonNode> pending_;
};

// The one-pass reader's side of the IR: plain mappings and lists become nodes as they close,
// with their member paths, member ids and spans; a mapping that may be a function call is kept
// as a tree until it closes and then built by the builder's walk. Spans are those of the span
// scan: a key's span at its member path (the last key wins), a string, mapping or list inside
// a list at its item path (the first one wins).
class IrSink {
 public:
  IrSink(std::string_view text, Builder& builder)
      : begin_(text.data()), end_(text.data() + text.size()), b_(builder), paths_(*builder.paths), walk_(builder) {
    // Room for the open containers and pending children of a template as people write it.
    plain_.reserve(kStartingDepth);
    tree_.reserve(kStartingDepth, kStartingChildren);
    members_.reserve(kStartingChildren);
    ids_.reserve(kStartingChildren);
  }

  NodeId root() const { return root_; }

  // How many containers are open, and whether the innermost one is a mapping.
  std::size_t depth() const { return plain_.size() + tree_.levels().size(); }
  bool in_object() const { return in_tree() ? tree_.levels().back().is_object : plain_.back().is_object; }

  void open(bool is_object, std::uint32_t line, std::uint32_t column) {
    const SourceSpan span{line, column, line, column + 1};
    if (in_tree()) {
      if (!tree_.levels().back().is_object) b_.spans.insert_if_absent(tree_item_path(), span);
      tree_.open(is_object);
      return;
    }
    PathId path = ROOT_PATH;
    if (!plain_.empty()) {
      PlainFrame& top = plain_.back();
      if (top.is_object) {
        path = top.key_path;
      } else {
        path = next_item_path(top);
        b_.spans.insert_if_absent(path, span);
      }
    }
    PlainFrame frame;
    frame.is_object = is_object;
    frame.path = path;
    frame.start = is_object ? members_.size() : ids_.size();
    // A child path is always newer than its parent: the newest path has none yet.
    frame.fresh = !is_object && paths_.size() == static_cast<std::size_t>(path) + 1;
    plain_.push_back(std::move(frame));
  }

  // False when the text needs the two-step reading.
  bool key(std::string_view raw, std::uint32_t line, std::uint32_t open_column, std::uint32_t close_column) {
    if (raw.empty()) return false;
    const SourceSpan span{line, open_column, line, close_column};
    if (!in_tree()) {
      PlainFrame& top = plain_.back();
      // A mapping that begins with a function name is read into a small tree and handed to
      // the builder's walk, which knows the functions.
      if (members_.size() == top.start && may_name_function(raw)) {
        if (plain_.size() == 1) return false;
        tree_path_ = top.path;
        plain_.pop_back();
        tree_.open(true);
      } else {
        const auto key_at = [this, start = top.start](std::size_t i) {
          return std::string_view(members_[start + i].key);
        };
        if (top.keys.find(raw, members_.size() - top.start, key_at) != KeyLookup::npos) return false;
        members_.push_back(Node::Member{std::string(raw), NO_NODE});
        top.keys.added(members_.size() - top.start, key_at);
        top.key_path = paths_.member(top.path, raw);
        b_.spans.insert_or_assign(top.key_path, span);
        return true;
      }
    }
    if (tree_.key(raw)) return false;
    tree_.levels().back().child = NO_PATH;
    b_.spans.insert_or_assign(tree_child_path(), span);
    return true;
  }

  void string(std::string_view s, std::uint32_t line, std::uint32_t open_column, std::uint32_t close_column) {
    const SourceSpan span{line, open_column, line, close_column};
    if (in_tree()) {
      if (!tree_.levels().back().is_object) b_.spans.insert_if_absent(tree_item_path(), span);
      tree_.place(tree_.string_node(s));
      return;
    }
    PlainFrame& top = plain_.back();
    if (top.is_object) {
      place_plain(alloc(Node::String{std::string(s)}, top.key_path));
      return;
    }
    const PathId path = next_item_path(top);
    b_.spans.insert_if_absent(path, span);
    ids_.push_back(alloc(Node::String{std::string(s)}, path));
  }

  void scalar(const JsonNode& v) {
    if (in_tree()) {
      if (!tree_.levels().back().is_object) tree_item_path_unresolved();
      tree_.place(v);
      return;
    }
    PlainFrame& top = plain_.back();
    if (top.is_object) {
      place_plain(alloc(json_scalar_node(v), top.key_path));
      return;
    }
    const PathId path = next_item_path(top);
    ids_.push_back(alloc(json_scalar_node(v), path));
  }

  // Once the arena holds this many nodes, a large text is counted to size the tables at once.
  void count_text_at(std::size_t nodes) { count_at_ = nodes; }

  // True when the root closed.
  bool close() {
    if (in_tree()) {
      const JsonNode node = tree_.close();
      if (in_tree()) {
        tree_.place(node);
        return false;
      }
      const NodeId id = walk_.build(node, tree_path_);
      nodes_.clear();
      place_plain(id);
      return false;
    }
    PlainFrame& top = plain_.back();
    NodeId id = NO_NODE;
    if (top.is_object) {
      Node::Object object;
      object.members.assign(std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(top.start)),
                            std::make_move_iterator(members_.end()));
      members_.resize(top.start);
      id = alloc(Node(std::move(object)), top.path);
    } else {
      id = alloc(Node::Array{std::vector<NodeId>(ids_.begin() + static_cast<std::ptrdiff_t>(top.start), ids_.end())},
                    top.path);
      ids_.resize(top.start);
    }
    plain_.pop_back();
    if (plain_.empty()) {
      root_ = id;
      return true;
    }
    place_plain(id);
    return false;
  }

 private:
  // An open plain mapping or list.
  struct PlainFrame {
    bool is_object = false;
    bool fresh = false;             // lists: the path had no child paths when the list began
    PathId path = ROOT_PATH;
    std::size_t start = 0;          // first member in `members_` or item in `ids_`
    PathId key_path = NO_PATH;      // mappings: the member being read
    std::uint64_t next = 0;         // lists: index of the next item
    KeyLookup keys;                 // mappings: their members in `members_` from `start` on
  };

  // An open mapping or list of a tree being read. Its child's path is interned only when a
  // span needs it; the levels whose child path is known always form a prefix of the stack.
  struct IrTreeLevel : TreeLevel {
    std::uint64_t item = 0;         // lists: index of the item being read
    PathId child = NO_PATH;
  };

  bool in_tree() const { return !tree_.levels().empty(); }

  NodeId alloc(Node node, PathId path) {
    if (b_.arena.size() >= count_at_) {
      // Growing the arena and the path table by doubling would hold a large text's nodes three
      // times over at the step: an upper bound on the values (every one but the root follows a
      // "[", ":" or "," outside a string) sizes both at once.
      count_at_ = SIZE_MAX;
      const std::size_t values = count_values();
      b_.arena.reserve(values);
      b_.paths->reserve(values + 1);
    }
    return b_.alloc(std::move(node), path);
  }

  // One more than the "[", ":" and "," outside strings: string bodies are skipped whole, so a
  // long string of such bytes adds nothing.
  std::size_t count_values() const {
    std::size_t values = 1;
    for (const char* c = begin_; c != end_; ++c) {
      if (*c == '"') {
        c = closing_quote(c + 1, end_);
        if (c == nullptr) break;
        continue;
      }
      values += static_cast<std::size_t>(*c == '[') + (*c == ':') + (*c == ',');
    }
    return values;
  }

  PathId next_item_path(PlainFrame& list) {
    const std::uint64_t i = list.next++;
    // Only this list adds children to its path, one per index.
    return list.fresh ? paths_.fresh_index(list.path, i) : paths_.index(list.path, i);
  }

  // A finished value of the innermost plain container.
  void place_plain(NodeId id) {
    PlainFrame& top = plain_.back();
    if (top.is_object) {
      members_.back().value = id;
      b_.node_ids.insert_or_assign(top.key_path, id);
    } else {
      ids_.push_back(id);
    }
  }

  // Starts the next item of the innermost tree list without interning its path.
  void tree_item_path_unresolved() {
    IrTreeLevel& level = tree_.levels().back();
    level.item = tree_.children();
    level.child = NO_PATH;
  }
  // Starts the next item of the innermost tree list and returns its path.
  PathId tree_item_path() {
    tree_item_path_unresolved();
    return tree_child_path();
  }

  // The path of the child being read in the innermost tree level.
  PathId tree_child_path() {
    std::vector<IrTreeLevel>& levels = tree_.levels();
    std::size_t first = levels.size();
    while (first > 0 && levels[first - 1].child == NO_PATH) --first;
    PathId parent = first == 0 ? tree_path_ : levels[first - 1].child;
    for (std::size_t k = first; k < levels.size(); ++k) {
      IrTreeLevel& level = levels[k];
      level.child = level.is_object ? paths_.member(parent, level.key.text()) : paths_.index(parent, level.item);
      parent = level.child;
    }
    return parent;
  }

  const char* begin_;
  const char* end_;
  Builder& b_;
  PathTable& paths_;
  JsonTreeWalk walk_;
  NodeId root_ = NO_NODE;
  std::vector<PlainFrame> plain_;
  std::vector<Node::Member> members_;
  std::vector<NodeId> ids_;
  JsonTree nodes_;
  TreeBuilder<IrTreeLevel> tree_{std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), nodes_};
  PathId tree_path_ = NO_PATH;  // the path of the tree's root mapping
  std::size_t count_at_ = SIZE_MAX;
};

enum class Mode { Check, Json, Tree, Ir };

template <Mode M>
class Reader {
  static constexpr bool Build = M == Mode::Json;
  static constexpr bool kTree = M == Mode::Tree;
  static constexpr bool kIr = M == Mode::Ir;

 public:
  explicit Reader(std::string_view text, IrSink* sink = nullptr)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), line_start_(begin_), sink_(sink) {}

  // Whether the sink declined the text.
  bool declined() const { return declined_; }

  // Reads the document; on success the value is in `root_` (when building).
  bool run() {
    enum class State { Value, AfterValue, Key };
    State state = State::Value;
    while (true) {
      if (state == State::Key) {
        skip_blanks();
        if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
        if (*p_ != '"') {
          if (*p_ == '}') return fail_at(p_, "trailing comma");
          return fail_at(p_, "key must be a string");
        }
        if constexpr (kTree) {
          std::string_view key;
          if (!read_string_view(key)) return false;
          tbuild_.key(key);
        } else if constexpr (kIr) {
          std::string_view key;
          const char* open = p_;
          if (!read_string_view(key)) return false;
          if (!sink_->key(key, line_, column_of(open), column_of(p_ - 1))) {
            declined_ = true;
            return false;
          }
        } else {
          std::string key;
          if (!read_string(key)) return false;
          if constexpr (Build) stack_.back().key = std::move(key);
        }
        skip_blanks();
        if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
        if (*p_ != ':') return fail_at(p_, "expected `:`");
        ++p_;
        state = State::Value;
        continue;
      }
      if (state == State::AfterValue) {
        skip_blanks();
        const bool in_object = in_object_now();
        if (p_ == end_)
          return fail_at(p_, in_object ? "EOF while parsing an object" : "EOF while parsing a list");
        const char c = *p_;
        if (c == ',') {
          ++p_;
          if (in_object) {
            state = State::Key;
          } else {
            skip_blanks();
            if (p_ != end_ && *p_ == ']') return fail_at(p_, "trailing comma");
            state = State::Value;
          }
          continue;
        }
        if ((in_object && c == '}') || (!in_object && c == ']')) {
          ++p_;
          if (close_container()) return finish();
          continue;  // still AfterValue in the parent
        }
        return fail_at(p_, in_object ? "expected `,` or `}`" : "expected `,` or `]`");
      }

      // State::Value
      skip_blanks();
      if (p_ == end_) return fail_at(p_, "EOF while parsing a value");
      const char c = *p_;
      if (c == '{' || c == '[') {
        if (depth() >= JSON_MAX_NESTING) return fail_at(p_, JSON_NESTING_MESSAGE);
        const bool is_object = c == '{';
        ++p_;
        if constexpr (kIr) {
          sink_->open(is_object, line_, column_of(p_ - 1));
        } else if constexpr (kTree) {
          tbuild_.open(is_object);
        } else {
          ReaderFrame frame;
          frame.is_object = is_object;
          if constexpr (Build) {
            if (!is_object) frame.value = Json::array();
          }
          stack_.push_back(std::move(frame));
        }
        skip_blanks();
        if (p_ != end_ && *p_ == (is_object ? '}' : ']')) {
          ++p_;
          if (close_container()) return finish();
          state = State::AfterValue;
          continue;
        }
        state = is_object ? State::Key : State::Value;
        continue;
      }
      if constexpr (kIr) {
        // The root is a mapping: a scalar always goes into an open container.
        if (c == '"') {
          const char* open = p_;
          std::string_view s;
          if (!read_string_view(s)) return false;
          sink_->string(s, line_, column_of(open), column_of(p_ - 1));
        } else {
          JsonNode scalar;
          if (!read_scalar_node(scalar)) return false;
          sink_->scalar(scalar);
        }
      } else if constexpr (kTree) {
        JsonNode scalar;
        if (!read_scalar_node(scalar)) return false;
        if (tree_place(scalar)) return finish();
      } else {
        Json scalar;
        if (!read_scalar(scalar)) return false;
        if (place(std::move(scalar))) return finish();
      }
      state = State::AfterValue;
    }
  }

  Json& root() { return root_; }
  JsonTree& tree() { return tree_; }
  JsonReadError& error() { return error_; }

 private:
  void skip_blanks() {
    while (p_ != end_) {
      const char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++p_;
        ++line_;
        line_start_ = p_;
      } else {
        break;
      }
    }
  }

  std::size_t depth() const {
    if constexpr (kTree) return tbuild_.levels().size();
    else if constexpr (kIr) return sink_->depth();
    else return stack_.size();
  }
  bool in_object_now() const {
    if constexpr (kTree) return tbuild_.levels().back().is_object;
    else if constexpr (kIr) return sink_->in_object();
    else return stack_.back().is_object;
  }
  std::uint32_t column_of(const char* at) const { return static_cast<std::uint32_t>(at - line_start_) + 1; }

  // ---- tree building

  // Attaches a finished value to the open container, or makes it the root. True at the root.
  bool tree_place(const JsonNode& value) {
    tree_.count_value();
    if (tbuild_.levels().empty()) {
      tree_.set_root(value);
      return true;
    }
    if (tbuild_.levels().back().is_object || value.type == JsonNode::Type::String ||
        value.type == JsonNode::Type::Array || value.type == JsonNode::Type::Object)
      tree_.count_spanned();
    tbuild_.place(value);
    return false;
  }

  bool tree_close() { return tree_place(tbuild_.close()); }

  bool read_scalar_node(JsonNode& out) {
    const char c = *p_;
    if (c == '"') {
      std::string_view s;
      if (!read_string_view(s)) return false;
      out = tbuild_.string_node(s);
      return true;
    }
    if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      for (std::size_t i = 0; i < word.size(); ++i) {
        if (p_ + i == end_) return fail_at(p_ + i, "EOF while parsing a value");
        if (p_[i] != word[i]) return fail_at(p_ + i, "expected ident");
      }
      p_ += word.size();
      out.type = c == 'n' ? JsonNode::Type::Null : JsonNode::Type::Bool;
      out.b = c == 't';
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return read_number(out);
    return fail_at(p_, "expected value");
  }

  // Reads a string starting at the opening quote: a view into the text when it holds no
  // escape, else a view of the decoded text in the scratch buffer (valid until the next read).
  bool read_string_view(std::string_view& out) {
    const char* q = p_ + 1;
    // Eight bytes at a time while none of them is a quote, a backslash or a control byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (end_ - q >= 8) {
      std::uint64_t v;
      std::memcpy(&v, q, 8);
      const std::uint64_t quote = v ^ (kOnes * '"');
      const std::uint64_t slash = v ^ (kOnes * '\\');
      const std::uint64_t special = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) |
                                    ((v - kOnes * 0x20) & ~v);
      if ((special & kHigh) != 0) break;
      q += 8;
    }
    while (q != end_) {
      const auto b = static_cast<unsigned char>(*q);
      if (b == '"' || b == '\\' || b < 0x20) break;
      ++q;
    }
    if (q != end_ && *q == '"') {
      out = std::string_view(p_ + 1, static_cast<std::size_t>(q - p_ - 1));
      p_ = q + 1;
      return true;
    }
    scratch_.clear();
    if (!read_string(scratch_)) return false;
    out = scratch_;
    return true;
  }

  bool fail_at(const char* at, std::string_view what) {
    const auto column = static_cast<std::uint32_t>(at - line_start_) + 1;
    error_.line = line_;
    error_.column = column;
    error_.message = fmt::format("{} at line {} column {}", what, line_, column);
    return false;
  }

  // Attaches a finished value to the open container, or makes it the root. True at the root.
  bool place(Json&& value) {
    if (stack_.empty()) {
      if constexpr (Build) root_ = std::move(value);
      return true;
    }
    if constexpr (Build) {
      ReaderFrame& top = stack_.back();
      if (top.is_object) set_member(top, std::move(top.key), std::move(value));
      else top.value.get_ptr<Json::array_t*>()->push_back(std::move(value));
    }
    return false;
  }

  // Pops the innermost container and places it; true when it was the root.
  bool close_container() {
    if constexpr (kTree) return tree_close();
    if constexpr (kIr) return sink_->close();
    Json value;
    if constexpr (Build) {
      ReaderFrame& top = stack_.back();
      value = top.is_object ? finish_object(top) : std::move(top.value);
    }
    stack_.pop_back();
    return place(std::move(value));
  }

  bool finish() {
    skip_blanks();
    if (p_ != end_) return fail_at(p_, "trailing characters");
    return true;
  }

  bool read_scalar(Json& out) {
    const char c = *p_;
    if (c == '"') {
      std::string s;
      if (!read_string(s)) return false;
      if constexpr (Build) out = std::move(s);
      return true;
    }
    if (c == 't') return read_literal("true", out, Json(true));
    if (c == 'f') return read_literal("false", out, Json(false));
    if (c == 'n') return read_literal("null", out, Json(nullptr));
    if (c == '-' || (c >= '0' && c <= '9')) return read_number(out);
    return fail_at(p_, "expected value");
  }

  bool read_literal(std::string_view word, Json& out, Json value) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (p_ + i == end_) return fail_at(p_ + i, "EOF while parsing a value");
      if (p_[i] != word[i]) return fail_at(p_ + i, "expected ident");
    }
    p_ += word.size();
    if constexpr (Build) out = std::move(value);
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  template <class Out>
  bool read_number(Out& out) {
    const char* start = p_;
    const char* q = p_;
    bool negative = false;
    if (*q == '-') {
      negative = true;
      ++q;
    }
    if (q == end_) return fail_at(q, "EOF while parsing a value");
    if (!is_digit(*q)) return fail_at(q, "invalid number");
    if (*q == '0') {
      ++q;
      if (q != end_ && is_digit(*q)) return fail_at(q, "invalid number");
    } else {
      while (q != end_ && is_digit(*q)) ++q;
    }
    bool integral = true;
    if (q != end_ && *q == '.') {
      integral = false;
      ++q;
      if (q == end_) return fail_at(q, "EOF while parsing a value");
      if (!is_digit(*q)) return fail_at(q, "invalid number");
      while (q != end_ && is_digit(*q)) ++q;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      integral = false;
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_) return fail_at(q, "EOF while parsing a value");
      if (!is_digit(*q)) return fail_at(q, "invalid number");
      while (q != end_ && is_digit(*q)) ++q;
    }
    p_ = q;
    if constexpr (M == Mode::Check) {
      (void)out;
      (void)negative;
      if (!integral) {
        double d = 0;
        auto res = std::from_chars(start, q, d);
        if (res.ec == std::errc::result_out_of_range && !underflows(start, q))
          return fail_at(start, "number out of range");
      }
      return true;
    } else {
      if (integral) {
        std::int64_t i = 0;
        auto res = std::from_chars(start, q, i);
        if (res.ec == std::errc() && res.ptr == q) {
          set_int(out, i);
          return true;
        }
        if (!negative) {
          std::uint64_t u = 0;
          auto ures = std::from_chars(start, q, u);
          if (ures.ec == std::errc() && ures.ptr == q) {
            set_uint(out, u);
            return true;
          }
        }
      }
      double d = 0;
      auto res = std::from_chars(start, q, d);
      if (res.ec == std::errc::result_out_of_range) {
        if (!underflows(start, q)) return fail_at(start, "number out of range");
        d = negative ? -0.0 : 0.0;
      }
      set_float(out, d);
      return true;
    }
  }

  static void set_int(Json& out, std::int64_t v) { out = v; }
  static void set_uint(Json& out, std::uint64_t v) { out = v; }
  static void set_float(Json& out, double v) { out = v; }
  static void set_int(JsonNode& out, std::int64_t v) {
    out.type = JsonNode::Type::Int;
    out.i = v;
  }
  static void set_uint(JsonNode& out, std::uint64_t v) {
    out.type = JsonNode::Type::Uint;
    out.u = v;
  }
  static void set_float(JsonNode& out, double v) {
    out.type = JsonNode::Type::Float;
    out.d = v;
  }

  // For a number the float reader found out of range: true when it is too small rather than
  // too large (it then reads as zero).
  static bool underflows(const char* start, const char* stop) {
    const char* q = start;
    if (*q == '-') ++q;
    long long magnitude = 0;  // decimal exponent of the leading significant digit
    bool seen_significant = false;
    long long int_digits = 0;
    long long leading_fraction_zeros = 0;
    while (q != stop && is_digit(*q)) {
      if (*q != '0' || seen_significant) {
        seen_significant = true;
        ++int_digits;
      }
      ++q;
    }
    if (q != stop && *q == '.') {
      ++q;
      while (q != stop && is_digit(*q)) {
        if (!seen_significant) {
          if (*q == '0') ++leading_fraction_zeros;
          else seen_significant = true;
        }
        ++q;
      }
    }
    if (!seen_significant) return true;
    magnitude = int_digits > 0 ? int_digits - 1 : -(leading_fraction_zeros + 1);
    long long exponent = 0;
    if (q != stop && (*q == 'e' || *q == 'E')) {
      ++q;
      bool neg = false;
      if (q != stop && (*q == '+' || *q == '-')) {
        neg = *q == '-';
        ++q;
      }
      while (q != stop && is_digit(*q)) {
        if (exponent < 100000000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (neg) exponent = -exponent;
    }
    return magnitude + exponent < 0;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads four hex digits after "\u"; `q` points at the first of them.
  bool read_hex4(const char*& q, unsigned& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (q == end_) return fail_at(q, "EOF while parsing a string");
      int h = hex_value(*q);
      if (h < 0) return fail_at(q, "invalid escape");
      value = value * 16 + static_cast<unsigned>(h);
      ++q;
    }
    return true;
  }

  // Reads a string starting at the opening quote into `out` (escapes decoded).
  bool read_string(std::string& out) {
    const char* q = p_ + 1;
    while (true) {
      // Copy the run of plain bytes in one step.
      const char* run = q;
      while (q != end_) {
        const auto b = static_cast<unsigned char>(*q);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++q;
      }
      out.append(run, q);
      if (q == end_) return fail_at(q, "EOF while parsing a string");
      const char c = *q;
      if (c == '"') {
        p_ = q + 1;
        return true;
      }
      if (c != '\\') return fail_at(q, "control character (\\u0000-\\u001F) found while parsing a string");
      ++q;
      if (q == end_) return fail_at(q, "EOF while parsing a string");
      switch (*q) {
        case '"': out.push_back('"'); ++q; break;
        case '\\': out.push_back('\\'); ++q; break;
        case '/': out.push_back('/'); ++q; break;
        case 'b': out.push_back('\b'); ++q; break;
        case 'f': out.push_back('\f'); ++q; break;
        case 'n': out.push_back('\n'); ++q; break;
        case 'r': out.push_back('\r'); ++q; break;
        case 't': out.push_back('\t'); ++q; break;
        case 'u': {
          const char* escape_start = q - 1;
          ++q;
          unsigned cp = 0;
          if (!read_hex4(q, cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail_at(escape_start, "lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - q < 2 || q[0] != '\\' || q[1] != 'u')
              return fail_at(escape_start, "lone leading surrogate in hex escape");
            q += 2;
            unsigned low = 0;
            if (!read_hex4(q, low)) return false;
            if (low < 0xDC00 || low > 0xDFFF)
              return fail_at(escape_start, "lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail_at(q, "invalid escape");
      }
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* line_start_;
  std::uint32_t line_ = 1;
  IrSink* sink_ = nullptr;
  bool declined_ = false;
  std::vector<ReaderFrame> stack_;
  std::string scratch_;
  JsonTree tree_;
  TreeBuilder<TreeLevel> tbuild_{std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), tree_};
  Json root_;
  JsonReadError error_;
};

}  // namespace

Result<Json, JsonReadError> read_json(std::string_view text) {
  Reader<Mode::Json> reader(text);
  if (!reader.run()) return make_err(std::move(reader.error()));
  return std::move(reader.root());
}

Status<JsonReadError> check_json_syntax(std::string_view text) {
  Reader<Mode::Check> reader(text);
  if (!reader.run()) return make_err(std::move(reader.error()));
  return Unit{};
}

}  // namespace formwork::template_model::parser

namespace formwork::template_model::parser {

Result<JsonTree, JsonReadError> read_json_tree(std::string_view text) {
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    return make_err(JsonReadError{"input too large", 1, 1});
  Reader<Mode::Tree> reader(text);
  if (!reader.run()) return make_err(std::move(reader.error()));
  return std::move(reader.tree());
}

}  // namespace formwork::template_model::parser

namespace formwork::template_model::parser {

JsonIrRead read_json_ir(std::string_view text, Builder& builder) {
  JsonIrRead out;
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return out;
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != '{') return out;
  // Templates as people write them hold one value in 40 to 80 bytes. A large text is counted
  // once it has filled that room, so that a text refused or declined early costs no count.
  const std::size_t values = std::min(text.size() / kBytesPerValue + 8, kMostValuesBeforeCount);
  builder.arena.reserve(values);
  builder.paths->reserve(values + 1);
  IrSink sink(text, builder);
  if (text.size() >= kCountedReadBytes) sink.count_text_at(values);
  Reader<Mode::Ir> reader(text, &sink);
  if (!reader.run()) {
    if (reader.declined()) return out;
    out.outcome = JsonIrRead::Outcome::Failed;
    out.error = std::move(reader.error());
    return out;
  }
  builder.paths->flush_index();
  out.outcome = JsonIrRead::Outcome::Built;
  out.root = sink.root();
  return out;
}

}  // namespace formwork::template_model::parser
