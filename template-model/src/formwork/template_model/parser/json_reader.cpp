#include "formwork/template_model/parser/json_reader.hpp"

#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/common/json.hpp"

namespace formwork::template_model::parser {
namespace {

using ObjectVector = Json::object_t::Container;

// Objects with more members than this get a hash index for the duplicate-key lookup.
constexpr std::size_t kLinearLookupLimit = 16;

// An open container. Object members are collected in a movable list (the object's own storage
// keeps its keys const, so growing it would copy every key) and moved into the object once, at
// its exact size, when it closes.
struct Frame {
  bool is_object = false;
  Json value;  // arrays are filled in place
  std::vector<std::pair<std::string, Json>> members;
  std::string key;  // the key waiting for its value
  std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index;
};

// Places `value` under `key`: appended when new, replacing the earlier value in place otherwise.
void set_member(Frame& frame, std::string&& key, Json&& value) {
  auto& members = frame.members;
  if (!frame.index) {
    for (auto& member : members) {
      if (member.first == key) {
        member.second = std::move(value);
        return;
      }
    }
    members.emplace_back(std::move(key), std::move(value));
    if (members.size() > kLinearLookupLimit) {
      // Keys move with their strings when the list grows, so the index holds positions and
      // is rebuilt from the list; views into short strings would dangle.
      frame.index = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
    }
    return;
  }
  // Views stay valid only while the list does not reallocate: rebuild on growth.
  if (members.size() == members.capacity()) {
    members.reserve(members.capacity() * 2);
    frame.index->clear();
  }
  if (frame.index->empty())
    for (std::size_t i = 0; i < members.size(); ++i) frame.index->emplace(members[i].first, i);
  auto it = frame.index->find(key);
  if (it != frame.index->end()) {
    members[it->second].second = std::move(value);
    return;
  }
  members.emplace_back(std::move(key), std::move(value));
  frame.index->emplace(members.back().first, members.size() - 1);
}

// Moves the collected members into the object value.
Json finish_object(Frame& frame) {
  Json object = Json::object();
  auto& storage = static_cast<ObjectVector&>(*object.get_ptr<Json::object_t*>());
  storage.reserve(frame.members.size());
  for (auto& [k, v] : frame.members) storage.emplace_back(std::move(k), std::move(v));
  return object;
}

template <bool Build>
class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), line_start_(begin_) {}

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
        std::string key;
        if (!read_string(key)) return false;
        skip_blanks();
        if (p_ == end_) return fail_at(p_, "EOF while parsing an object");
        if (*p_ != ':') return fail_at(p_, "expected `:`");
        ++p_;
        if constexpr (Build) stack_.back().key = std::move(key);
        state = State::Value;
        continue;
      }
      if (state == State::AfterValue) {
        skip_blanks();
        const bool in_object = stack_.back().is_object;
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
        if (stack_.size() >= JSON_MAX_NESTING) return fail_at(p_, "recursion limit exceeded");
        const bool is_object = c == '{';
        ++p_;
        Frame frame;
        frame.is_object = is_object;
        if constexpr (Build) {
          if (!is_object) frame.value = Json::array();
        }
        stack_.push_back(std::move(frame));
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
      Json scalar;
      if (!read_scalar(scalar)) return false;
      if (place(std::move(scalar))) return finish();
      state = State::AfterValue;
    }
  }

  Json& root() { return root_; }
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
      Frame& top = stack_.back();
      if (top.is_object) set_member(top, std::move(top.key), std::move(value));
      else top.value.get_ptr<Json::array_t*>()->push_back(std::move(value));
    }
    return false;
  }

  // Pops the innermost container and places it; true when it was the root.
  bool close_container() {
    Json value;
    if constexpr (Build) {
      Frame& top = stack_.back();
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

  bool read_number(Json& out) {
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
    if constexpr (!Build) {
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
          out = i;
          return true;
        }
        if (!negative) {
          std::uint64_t u = 0;
          auto ures = std::from_chars(start, q, u);
          if (ures.ec == std::errc() && ures.ptr == q) {
            out = u;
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
      out = d;
      return true;
    }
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

  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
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
  std::vector<Frame> stack_;
  Json root_;
  JsonReadError error_;
};

}  // namespace

Result<Json, JsonReadError> read_json(std::string_view text) {
  Reader<true> reader(text);
  if (!reader.run()) return make_err(std::move(reader.error()));
  return std::move(reader.root());
}

Status<JsonReadError> check_json_syntax(std::string_view text) {
  Reader<false> reader(text);
  if (!reader.run()) return make_err(std::move(reader.error()));
  return Unit{};
}

}  // namespace formwork::template_model::parser
