#include "formwork/template_model/parser/json_span_scan.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include "formwork/template_model/parser/finding_bound.hpp"
#include "formwork/template_model/parser/json_quote.hpp"
#include "formwork/template_model/parser/key_lookup.hpp"
#include "formwork/template_model/parser/utf8.hpp"

namespace formwork::template_model::parser {
namespace {

// First occurrence of each key of one open mapping.
struct KeyEntry {
  SourceSpan span;
  bool reported = false;
};

// Keys are views: into the text for keys without escapes, into `decoded_` otherwise.
class KeyTable {
  // Declared before its callers: they need its deduced type.
  auto key_at() const {
    return [this](std::size_t i) { return entries_[i].first; };
  }

 public:
  KeyEntry* find(std::string_view key) {
    const std::size_t at = keys_.find(key, entries_.size(), key_at());
    return at == KeyLookup::npos ? nullptr : &entries_[at].second;
  }
  // Empties the table, keeping its storage for the next mapping.
  void clear() {
    entries_.clear();
    keys_.clear();
  }
  void add(std::string_view key, SourceSpan span) {
    entries_.emplace_back(key, KeyEntry{span, false});
    keys_.added(entries_.size(), key_at());
  }

 private:
  std::vector<std::pair<std::string_view, KeyEntry>> entries_;
  KeyLookup keys_;
};

unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

// Decodes the body of a JSON string the reader has accepted (so every escape is well formed).
std::string decode_string_body(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      out.push_back(c);
      continue;
    }
    char e = raw[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto read4 = [&](std::size_t at) {
          unsigned v = 0;
          for (std::size_t k = 0; k < 4 && at + k < raw.size(); ++k) v = v * 16 + hex_value(raw[at + k]);
          return v;
        };
        unsigned cp = read4(i + 1);
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 < raw.size() && raw[i + 1] == '\\' &&
            raw[i + 2] == 'u') {
          unsigned low = read4(i + 3);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_utf8(out, cp);
        break;
      }
      default: out.push_back(e); break;  // '"', '\\', '/'
    }
  }
  return out;
}

enum class Container : std::uint8_t { Mapping, List };

// The bytes the scan acts on; every other byte is skipped.
constexpr auto kInteresting = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\n{}[],\"")) t[c] = true;
  return t;
}();

class Scanner {
 public:
  Scanner(std::string_view text, SpanMap& spans, std::vector<ParseDefect>& defects)
      : text_(text), spans_(spans), paths_(spans.table()), defects_(defects) {}

  // Whether a duplicate-key finding was dropped past the bound on one rule's findings.
  bool finding_bound_reached() const { return duplicate_findings_.reached(); }

  void run() {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* p = begin;
    const char* line_start = begin;
    std::uint32_t line = 1;
    auto column_of = [&](const char* at) { return static_cast<std::uint32_t>(at - line_start) + 1; };

    while (p < end) {
      const char c = *p;
      switch (c) {
        case '\n':
          ++line;
          line_start = p + 1;
          ++p;
          break;
        case '{':
          record_list_item(line, column_of(p));
          kinds_.push_back(Container::Mapping);
          counters_.push_back(0);
          push_key_level();
          if (open_tables_ == tables_.size()) tables_.emplace_back();
          else tables_[open_tables_].clear();
          ++open_tables_;
          ++p;
          break;
        case '[':
          record_list_item(line, column_of(p));
          kinds_.push_back(Container::List);
          counters_.push_back(0);
          push_index_level();
          ++p;
          break;
        case '}':
        case ']':
          pop_level();
          if (!kinds_.empty()) kinds_.pop_back();
          if (!counters_.empty()) counters_.pop_back();
          if (c == '}' && open_tables_ != 0) --open_tables_;
          ++p;
          break;
        case ',':
          if (!kinds_.empty() && kinds_.back() == Container::List) {
            ++counters_.back();
            set_top_index(counters_.back());
          }
          ++p;
          break;
        case '"': {
          const char* open = p;
          const char* q = closing_quote(p + 1, end);
          if (q == nullptr) return;  // cannot happen for text the reader accepted
          const char* close = q;
          const char* after = close + 1;
          while (after < end && (*after == ' ' || *after == '\t' || *after == '\n' ||
                                 *after == '\f' || *after == '\r'))
            ++after;
          const std::uint32_t open_col = column_of(open);
          const std::uint32_t close_col = column_of(close);
          std::string_view raw(open + 1, static_cast<std::size_t>(close - open - 1));
          if (after < end && *after == ':') {
            on_key(raw, line, open_col, close_col);
          } else if (!kinds_.empty() && kinds_.back() == Container::List) {
            const PathId at = current();
            if (at != ROOT_PATH) spans_.insert_if_absent(at, SourceSpan{line, open_col, line, close_col});
          }
          p = close + 1;
          break;
        }
        default:
          // Blanks, numbers and literals: skip the whole run at once.
          ++p;
          while (p < end && !kInteresting[static_cast<unsigned char>(*p)]) ++p;
          break;
      }
    }
  }

 private:
  void on_key(std::string_view raw, std::uint32_t line, std::uint32_t open_col,
              std::uint32_t close_col) {
    // Paths hold keys as the reader decoded them, escapes and all.
    std::string_view key = raw;
    if (raw.find('\\') != std::string_view::npos) {
      decoded_.push_back(decode_string_body(raw));
      key = decoded_.back();
    }
    set_top_key(key);
    const SourceSpan span{line, open_col, line, close_col};
    if (open_tables_ != 0) {
      KeyTable& table = tables_[open_tables_ - 1];
      if (KeyEntry* first = table.find(key)) {
        // Each finding holds its message and path: the bound is checked before either is built.
        const PathId at = current();
        const std::size_t text_bytes = key.size() + paths_.length(at) + 16;
        const bool first_too = !first->reported;
        if (duplicate_findings_.admit(first_too ? 2 : 1, text_bytes)) {
          std::string message = fmt::format("Duplicate key '{}'", key);
          const std::string path = paths_.render(at);
          if (first_too) {
            first->reported = true;
            defects_.push_back(make_parse_defect_at("F0000", message, first->span, path));
          }
          defects_.push_back(make_parse_defect_at("F0000", std::move(message), span, path));
        }
      } else {
        table.add(key, span);
      }
    }
    spans_.insert_or_assign(current(), span);
  }

  void record_list_item(std::uint32_t line, std::uint32_t column) {
    if (kinds_.empty() || kinds_.back() != Container::List) return;
    const PathId at = current();
    if (at != ROOT_PATH) spans_.insert_if_absent(at, SourceSpan{line, column, line, column + 1});
  }

  // The current path is the non-empty segments joined with '/'. Each level keeps its segment
  // (a raw key or a list index) and its path id, which is interned only when a span or a defect
  // needs it: most list positions and keys of plain values never do. Resolved levels always form
  // a prefix of the stack.
  struct Level {
    bool is_index = false;
    std::uint64_t index = 0;
    std::string_view key;
    PathId id = NO_PATH;
    // The id of the previous key of this mapping: the builder interns the member paths of a
    // mapping one after another, so the next key's id is most likely the one after it.
    PathId previous = NO_PATH;
  };

  PathId current() {
    if (levels_.empty()) return ROOT_PATH;
    std::size_t first = levels_.size();
    while (first > 0 && levels_[first - 1].id == NO_PATH) --first;
    PathId parent = first == 0 ? ROOT_PATH : levels_[first - 1].id;
    for (std::size_t k = first; k < levels_.size(); ++k) {
      Level& level = levels_[k];
      // The builder interned paths in document order, a mapping's member paths together: the
      // next key's path most likely follows the previous key's, and any other path most likely
      // follows the last one resolved here.
      const PathId hint = !level.is_index && level.previous != NO_PATH ? level.previous + 1
                          : last_resolved_ != NO_PATH                   ? last_resolved_ + 1
                                                                        : NO_PATH;
      if (level.is_index) {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, level.index);
        level.id = paths_.member(parent, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), hint);
        last_resolved_ = level.id;
      } else {
        if (level.key.empty()) {
          level.id = parent;
        } else {
          level.id = paths_.member(parent, level.key, hint);
          level.previous = level.id;
          last_resolved_ = level.id;
        }
      }
      parent = level.id;
    }
    return parent;
  }
  void push_key_level() { levels_.emplace_back(); }
  void push_index_level() {
    Level level;
    level.is_index = true;
    levels_.push_back(level);
  }
  void set_top_key(std::string_view key) {
    if (levels_.empty()) return;
    Level& level = levels_.back();
    level.is_index = false;
    level.key = key;
    if (level.id != NO_PATH) level.previous = level.id;
    level.id = NO_PATH;
  }
  void set_top_index(std::uint64_t index) {
    if (levels_.empty()) return;
    Level& level = levels_.back();
    level.is_index = true;
    level.index = index;
    level.id = NO_PATH;
  }
  void pop_level() {
    if (!levels_.empty()) levels_.pop_back();
  }

  std::string_view text_;
  SpanMap& spans_;
  PathTable& paths_;
  std::vector<ParseDefect>& defects_;
  std::vector<Level> levels_;
  PathId last_resolved_ = NO_PATH;
  std::deque<std::string> decoded_;  // decoded keys that had escapes (stable addresses)
  std::vector<Container> kinds_;
  std::vector<std::uint64_t> counters_;
  // Tables of the open mappings are the first `open_tables_`; the rest are kept for reuse.
  std::vector<KeyTable> tables_;
  std::size_t open_tables_ = 0;
  FindingBound duplicate_findings_;
};

}  // namespace

bool scan_json_spans(std::string_view text, SpanMap& spans, std::vector<ParseDefect>& defects) {
  Scanner scanner(text, spans, defects);
  scanner.run();
  return scanner.finding_bound_reached();
}

}  // namespace formwork::template_model::parser
