/*
 * Turns text into a tree of TextNode in one left-to-right pass, without a separate token step.
 * parse_text_proto starts a Reader on the root, where message and value call each other for nested
 * messages and skip steps over blanks and comments between tokens. A failed step records its
 * reason and returns false, which the callers pass straight up, so the tree may be partly filled
 * after a failure. Repeated fields become children with the same name in text order, which find
 * and all then look up.
 */
#pragma once
// A small header-only reader for the protobuf text format used by the CEL conformance files:
// messages, scalar fields, strings with escapes, repeated fields and comments.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/cel/text.hpp"

namespace fw_conformance {

struct TextNode {
  // Bracketed names keep their brackets, as in "[type]". The root's name stays empty.
  std::string name;
  bool is_message = false;
  bool is_string = false;
  std::string scalar;  // decoded string bytes, or the literal token (number, enum name)
  std::vector<TextNode> fields;

  // The pointers returned here and by all() point into fields, so they hold only while this node
  // lives and its fields are not changed.
  const TextNode* find(std::string_view field) const;
  std::vector<const TextNode*> all(std::string_view field) const;
};


inline const TextNode* TextNode::find(std::string_view field) const {
  for (const TextNode& f : fields)
    if (f.name == field) return &f;
  return nullptr;
}

inline std::vector<const TextNode*> TextNode::all(std::string_view field) const {
  std::vector<const TextNode*> out;
  for (const TextNode& f : fields)
    if (f.name == field) out.push_back(&f);
  return out;
}

namespace text_proto_detail {

class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}

  bool message(TextNode& into, char close, int depth) {
    // Bounds the recursion between message and value so that deeply nested input cannot exhaust
    // the stack. The root is depth 0, so 64 nested levels are accepted and the next one fails.
    if (depth > 64) return fail("nesting too deep");
    for (;;) {
      skip();
      // A close of 0 marks the root, the one message that ends with the text; for a nested message
      // the end of the text is an error.
      if (p_ >= t_.size()) return close == 0 || fail("unexpected end");
      if (t_[p_] == close) {
        ++p_;
        return true;
      }
      TextNode f;
      if (t_[p_] == '[') {
        auto end = t_.find(']', p_);
        if (end == std::string_view::npos) return fail("unterminated [");
        f.name = std::string(t_.substr(p_, end - p_ + 1));
        p_ = end + 1;
      } else {
        f.name = word();
        if (f.name.empty()) return fail("expected a field name");
      }
      skip();
      bool colon = false;
      if (p_ < t_.size() && t_[p_] == ':') {
        colon = true;
        ++p_;
        skip();
      }
      // A list is recognised only after a colon. Each item becomes its own child under the field's
      // name, so "a: [1, 2]" gives the same tree as "a: 1 a: 2".
      if (p_ < t_.size() && t_[p_] == '[' && colon) {
        // A repeated field written as a list.
        ++p_;
        for (;;) {
          skip();
          if (p_ < t_.size() && t_[p_] == ']') {
            ++p_;
            break;
          }
          TextNode item;
          item.name = f.name;
          if (!value(item, depth)) return false;
          into.fields.push_back(std::move(item));
          skip();
          // The comma is optional, so items separated by blanks alone are accepted too.
          if (p_ < t_.size() && t_[p_] == ',') ++p_;
        }
      } else {
        if (!value(f, depth)) return false;
        into.fields.push_back(std::move(f));
      }
      skip();
      if (p_ < t_.size() && (t_[p_] == ',' || t_[p_] == ';')) ++p_;
    }
  }

  const std::string& error() const { return err_; }
  std::size_t pos() const { return p_; }

 private:
  bool fail(std::string m) {
    // Keeps the first message, which names the place where parsing actually stopped.
    if (err_.empty()) err_ = m + " at offset " + std::to_string(p_);
    return false;
  }

  void skip() {
    while (p_ < t_.size()) {
      char c = t_[p_];
      if (c == '#') {
        while (p_ < t_.size() && t_[p_] != '\n') ++p_;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++p_;
      } else {
        break;
      }
    }
  }

  // Takes signs and dots as well as letters and digits, so "-1.5e+3" is one token. It may return
  // an empty string without moving; callers must treat that as an error, or the loop in message
  // would not advance.
  std::string word() {
    std::size_t s = p_;
    while (p_ < t_.size()) {
      char c = t_[p_];
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '+') ++p_;
      else break;
    }
    return std::string(t_.substr(s, p_ - s));
  }

  bool value(TextNode& f, int depth) {
    if (p_ >= t_.size()) return fail("missing value");
    char c = t_[p_];
    if (c == '{' || c == '<') {
      ++p_;
      f.is_message = true;
      // The closing character must match the opening one: "{" needs "}" and "<" needs ">".
      return message(f, c == '{' ? '}' : '>', depth + 1);
    }
    if (c == '"' || c == '\'') {
      f.is_string = true;
      // Adjacent literals are joined, so "ab" 'cd' gives abcd, and blanks, line breaks or comments
      // may stand between them.
      while (p_ < t_.size() && (t_[p_] == '"' || t_[p_] == '\'')) {
        if (!string(f.scalar)) return false;
        skip();
      }
      return true;
    }
    f.scalar = word();
    if (f.scalar.empty()) return fail("expected a value");
    return true;
  }

  static int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool string(std::string& out) {
    // The literal ends at the same quote character that opened it, so the other kind may appear
    // inside unescaped.
    const char q = t_[p_++];
    while (p_ < t_.size() && t_[p_] != q) {
      char c = t_[p_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= t_.size()) return fail("bad escape");
      char e = t_[p_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case '?': out += '?'; break;
        case 'x':
        case 'X': {
          // Takes one or two digits and no more: \x41 gives 4 * 16 + 1 = 65, the letter A, and a
          // third digit would be ordinary text.
          unsigned v = 0;
          int n = 0;
          while (n < 2 && p_ < t_.size() && hexval(t_[p_]) >= 0) v = v * 16 + static_cast<unsigned>(hexval(t_[p_++])), ++n;
          if (!n) return fail("bad hex escape");
          out += static_cast<char>(v);
          break;
        }
        case 'u':
        case 'U': {
          int n = e == 'u' ? 4 : 8;
          unsigned v = 0;
          for (int i = 0; i < n; ++i) {
            if (p_ >= t_.size() || hexval(t_[p_]) < 0) return fail("bad unicode escape");
            v = v * 16 + static_cast<unsigned>(hexval(t_[p_++]));
          }
          formwork::cel::append_utf8(out, v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Up to three octal digits including this one: \101 gives (1 * 8 + 0) * 8 + 1 = 65.
            unsigned v = static_cast<unsigned>(e - '0');
            for (int i = 0; i < 2 && p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '7'; ++i)
              v = v * 8 + static_cast<unsigned>(t_[p_++] - '0');
            out += static_cast<char>(v);
          } else {
            return fail("unknown escape");
          }
      }
    }
    if (p_ >= t_.size()) return fail("unterminated string");
    ++p_;
    return true;
  }

  // Only a view, so the text must outlive the reader. The nodes copy what they take from it and do
  // not depend on the text afterwards.
  std::string_view t_;
  std::size_t p_ = 0;
  std::string err_;
};

}  // namespace text_proto_detail

// Parses a whole file; false with `error` on malformed text.
inline bool parse_text_proto(std::string_view text, TextNode& root, std::string& error) {
  text_proto_detail::Reader r(text);
  root.is_message = true;
  if (!r.message(root, 0, 0)) {
    error = r.error();
    return false;
  }
  return true;
}

}  // namespace fw_conformance
