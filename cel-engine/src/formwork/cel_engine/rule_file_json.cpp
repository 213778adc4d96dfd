/*
 * Parses one JSON text into a Node tree while tracking line and column, and words the type errors
 * that record readers raise. The main loop alternates between two states: looking for the start of
 * a value, and placing a finished value into the innermost open container. A callback decides
 * which values are stored, but skipped ones still go through the same syntax checks. The first
 * error ends the read and carries the position reached.
 */
#include "formwork/cel_engine/rule_file_json.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "formwork/common/text.hpp"

namespace formwork::cel_engine::rule_json {

namespace {

// One JSON document: exactly one value surrounded only by white space. Iterative: open
// containers live on an explicit stack.
class Reader {
 public:
  Reader(std::string_view text, KeepFn keep) : text_(text), keep_(keep) {}

  // `have_value` tells whether `done` holds a finished value still to be placed. For `[1]`, the
  // bracket opens a frame, 1 becomes `done` and is added to the items, the closing bracket turns
  // the frame into `done`, and the empty stack ends the loop. The cursor is not reset, so a Reader
  // serves one call.
  Result<Node, ReadError> read() {
    std::vector<Frame> stack;
    Node done;
    bool have_value = false;
    bool keep_next = true;  // whether the value about to be read is kept
    for (;;) {
      if (!have_value) {
        skip_ws();
        if (eof()) return fail(stack.empty() ? "EOF while parsing a value" : eof_message(stack.back().node));
        const char c = peek();
        if (c == '[' || c == '{') {
          step();
          // Checked before the push, so at most kMaxFileNesting containers are open at once.
          if (stack.size() >= kMaxFileNesting) return fail("recursion limit exceeded");
          Frame open;
          open.node.kind = c == '[' ? Node::Kind::Array : Node::Kind::Object;
          open.kept = keep_next;
          stack.push_back(std::move(open));
          skip_ws();
          if (eof()) return fail(eof_message(stack.back().node));
          // An empty container is closed here, because the path below expects a key or a value to
          // come next.
          if (peek() == (c == '[' ? ']' : '}')) {
            step();
            done = close(stack);
            have_value = true;
            continue;
          }
          if (c == '{') {
            // The key has to be read before `wants`, which passes it to the callback.
            if (auto err = read_key(stack.back())) return make_err(std::move(*err));
          }
          keep_next = wants(stack);
          continue;
        }
        auto scalar = read_scalar(keep_next);
        if (!scalar) return make_err(std::move(scalar).error());
        done = std::move(*scalar);
        have_value = true;
        continue;
      }
      // A finished value with no container open is the document's root.
      if (stack.empty()) break;
      Frame& top = stack.back();
      // Asks again what was asked before the value was read. The answer agrees because key, depth
      // and count are unchanged, which is why count is raised only afterwards; the callback must
      // depend on its arguments alone.
      if (wants(stack)) {
        top.node.items.push_back(std::move(done));
        // For objects, items, keys and key_ends grow together, so one index addresses the same
        // member in all three.
        if (top.node.kind == Node::Kind::Object) {
          top.node.keys.push_back(std::move(top.key));
          top.node.key_ends.push_back(top.key_end);
        }
      }
      // Skipped values count too, so count can exceed items.size().
      ++top.node.count;
      skip_ws();
      if (eof()) return fail(eof_message(top.node));
      const bool array = top.node.kind == Node::Kind::Array;
      const char c = peek();
      // The character is consumed before it is judged, so an error position includes it.
      step();
      if (c == ',') {
        skip_ws();
        // A closing bracket after a comma would otherwise surface as a bad value or key; here it
        // gets its own message.
        if (!eof() && peek() == (array ? ']' : '}')) {
          step();
          return fail("trailing comma");
        }
        if (!array) {
          if (eof()) return fail(eof_message(top.node));
          if (auto err = read_key(top)) return make_err(std::move(*err));
        }
        keep_next = wants(stack);
        have_value = false;
        continue;
      }
      if (c == (array ? ']' : '}')) {
        // `have_value` stays true, so the next turn places the closed container into its parent.
        done = close(stack);
        continue;
      }
      return fail(array ? "expected `,` or `]`" : "expected `,` or `}`");
    }
    skip_ws();
    if (!eof()) {
      step();
      return fail("trailing characters");
    }
    return done;
  }

 private:
  bool eof() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }
  // The only place where the cursor moves, keeping offset and position in step. Columns count
  // bytes, not characters, and a newline sets the column to 0. Callers must rule out the end of
  // the text first.
  void step() {
    if (text_[i_] == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    ++i_;
  }
  void skip_ws() {
    while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) step();
  }
  Err<ReadError> fail(std::string message) const { return make_err(ReadError{std::move(message), pos_}); }
  static const char* eof_message(const Node& open) {
    return open.kind == Node::Kind::Array ? "EOF while parsing a list" : "EOF while parsing an object";
  }
  struct Frame {
    Node node;
    bool kept = true;     // the container itself is kept
    std::string key;      // the member being read (objects)
    Pos key_end;
  };

  // Whether the value being read inside the innermost open container is kept.
  bool wants(const std::vector<Frame>& stack) const {
    // Needs an open container. Members of the root container have depth 0, and for arrays the key
    // is empty. Inside a skipped container the callback is not consulted, so everything below it
    // is skipped as well.
    const Frame& top = stack.back();
    return top.kept && keep_(stack.size() - 1, top.node, top.key);
  }

  Node close(std::vector<Frame>& stack) {
    Node n = std::move(stack.back().node);
    stack.pop_back();
    // The closing bracket is already consumed, so the end position includes it.
    n.end = pos_;
    return n;
  }

  // At the first character of a member name: the name, then ':'.
  std::optional<ReadError> read_key(Frame& object) {
    if (peek() != '"') {
      step();
      return ReadError{"key must be a string", pos_};
    }
    step();
    // A skipped member's name was not moved out of the frame, so it must be cleared before the
    // next is appended.
    object.key.clear();
    if (auto err = read_string_body(&object.key)) return err;
    object.key_end = pos_;
    skip_ws();
    if (eof()) return ReadError{"EOF while parsing an object", pos_};
    if (peek() != ':') {
      step();
      return ReadError{"expected `:`", pos_};
    }
    step();
    return std::nullopt;
  }

  // A skipped scalar keeps its kind but has empty text.
  Result<Node, ReadError> read_scalar(bool keep) {
    Node n;
    const char c = peek();
    if (c == '"') {
      step();
      n.kind = Node::Kind::String;
      if (auto err = read_string_body(keep ? &n.text : nullptr)) return make_err(std::move(*err));
    } else if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      // Nothing after the word is checked here: `truex` yields true, and the caller then rejects
      // the x.
      for (char w : word) {
        if (eof()) return fail("EOF while parsing a value");
        if (peek() != w) {
          step();
          return fail("expected ident");
        }
        step();
      }
      n.kind = c == 'n' ? Node::Kind::Null : Node::Kind::Bool;
      n.boolean = c == 't';
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      if (auto err = read_number(n)) return make_err(std::move(*err));
      if (!keep) n.text.clear();
    } else {
      step();
      return fail("expected value");
    }
    n.end = pos_;
    return n;
  }

  // The literal is kept as written and not converted, so no size overflows and no digits are lost.
  // `12` is Int; `1.5` and `1e2` are Float.
  std::optional<ReadError> read_number(Node& n) {
    const std::size_t start = i_;
    auto digits = [&]() {
      std::size_t count = 0;
      while (!eof() && peek() >= '0' && peek() <= '9') {
        step();
        ++count;
      }
      return count;
    };
    bool is_float = false;
    if (peek() == '-') step();
    if (eof()) return ReadError{"EOF while parsing a value", pos_};
    // A leading zero must stand alone: `0`, `0.5` and `0e1` pass, while `01` fails at its second
    // digit.
    if (peek() == '0') {
      step();
      if (!eof() && peek() >= '0' && peek() <= '9') {
        step();
        return ReadError{"invalid number", pos_};
      }
    } else if (digits() == 0) {
      if (!eof()) step();
      return ReadError{"invalid number", pos_};
    }
    if (!eof() && peek() == '.') {
      step();
      is_float = true;
      // `1.` at the end of the text is an EOF error; `1.x` is an invalid number, positioned at the
      // dot because the x is not consumed.
      if (digits() == 0) return ReadError{eof() ? "EOF while parsing a value" : "invalid number", pos_};
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      step();
      is_float = true;
      if (!eof() && (peek() == '+' || peek() == '-')) step();
      if (digits() == 0) return ReadError{eof() ? "EOF while parsing a value" : "invalid number", pos_};
    }
    n.kind = is_float ? Node::Kind::Float : Node::Kind::Int;
    n.text = std::string(text_.substr(start, i_ - start));
    return std::nullopt;
  }

  // After the opening quote: the value up to and including the closing quote, decoded into
  // `out` unless it is null.
  std::optional<ReadError> read_string_body(std::string* out) {
    for (;;) {
      if (eof()) return ReadError{"EOF while parsing a string", pos_};
      // Unsigned, because where char is signed, bytes from 0x80 up would be negative and pass for
      // control characters below.
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        step();
        return std::nullopt;
      }
      if (c < 0x20) {
        step();
        return ReadError{"control character (\\u0000-\\u001F) found while parsing a string", pos_};
      }
      if (c == '\\') {
        step();
        if (auto err = read_escape(out)) return err;
        continue;
      }
      if (c < 0x80) {
        if (out != nullptr) out->push_back(static_cast<char>(c));
        step();
        continue;
      }
      // A length of 0 is treated as invalid UTF-8; a valid sequence is copied unchanged.
      const std::size_t len = unicode::decode_utf8(text_.substr(i_)).length;
      if (len == 0) {
        step();
        return ReadError{"invalid unicode code point", pos_};
      }
      if (out != nullptr) out->append(text_.substr(i_, len));
      for (std::size_t k = 0; k < len; ++k) step();
    }
  }

  // Reads exactly four digits, highest first, in either case: `00e9` builds 0, 0, 0xE, then 0xE9.
  std::optional<ReadError> read_hex4(char32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return ReadError{"EOF while parsing a string", pos_};
      const char h = peek();
      step();
      int v = -1;
      if (h >= '0' && h <= '9') v = h - '0';
      else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
      if (v < 0) return ReadError{"invalid escape", pos_};
      out = (out << 4) | static_cast<char32_t>(v);
    }
    return std::nullopt;
  }

  // After the backslash.
  std::optional<ReadError> read_escape(std::string* out) {
    // Skipped strings decode into a throwaway buffer, so their escapes are checked just like those
    // of kept ones.
    std::string ignored;
    std::string& to = out != nullptr ? *out : ignored;
    if (eof()) return ReadError{"EOF while parsing a string", pos_};
    const char e = peek();
    step();
    switch (e) {
      case '"': to.push_back('"'); return std::nullopt;
      case '\\': to.push_back('\\'); return std::nullopt;
      case '/': to.push_back('/'); return std::nullopt;
      case 'b': to.push_back('\b'); return std::nullopt;
      case 'f': to.push_back('\f'); return std::nullopt;
      case 'n': to.push_back('\n'); return std::nullopt;
      case 'r': to.push_back('\r'); return std::nullopt;
      case 't': to.push_back('\t'); return std::nullopt;
      case 'u': break;
      default: return ReadError{"invalid escape", pos_};
    }
    char32_t cp = 0;
    if (auto err = read_hex4(cp)) return err;
    // A low surrogate is valid only as the second half of a pair, so it cannot come first.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return ReadError{"lone leading surrogate in hex escape", pos_};
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i_ + 1 >= text_.size() || text_[i_] != '\\' || text_[i_ + 1] != 'u') {
        return ReadError{"unexpected end of hex escape", pos_};
      }
      step();
      step();
      char32_t low = 0;
      if (auto err = read_hex4(low)) return err;
      if (low < 0xDC00 || low > 0xDFFF) return ReadError{"lone leading surrogate in hex escape", pos_};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    unicode::append_utf8(to, cp);
    return std::nullopt;
  }

  std::string_view text_;
  KeepFn keep_;
  std::size_t i_ = 0;
  Pos pos_;
};

}  // namespace

std::string ReadError::text() const { return fmt::format("{} at line {} column {}", message, at.line, at.column); }

Result<Node, ReadError> read(std::string_view text, KeepFn keep) { return Reader(text, keep).read(); }

// Scalars are shown with their value, numbers as spelled in the text, containers by kind alone.
std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return fmt::format("boolean `{}`", n.boolean);
    case Node::Kind::Int: return fmt::format("integer `{}`", n.text);
    case Node::Kind::Float: return fmt::format("floating point `{}`", n.text);
    case Node::Kind::String: return fmt::format("string \"{}\"", n.text);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

// Positioned at the end of the offending value. A number 5 in a text field reads "invalid type:
// integer `5`, expected a string".
ReadError invalid_type(const Node& n, std::string_view expected) {
  return ReadError{fmt::format("invalid type: {}, expected {}", describe(n), expected), n.end};
}

}  // namespace formwork::cel_engine::rule_json
