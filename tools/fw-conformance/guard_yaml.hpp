/*
 * Turns YAML text into one Value tree by recursive descent over an array of lines. The constructor
 * splits the text, then read() skips an optional "---" marker and calls node(), which looks at the
 * current line and hands it to a list, mapping or single-value parser; those call node() again for
 * nested content. Indentation decides where each level ends: a parser stops at a line that is not
 * its own and leaves it for its caller. Flow collections are first joined into one string and then
 * parsed by position. The line cursor is shared by all these methods, so a Reader is good for one
 * read().
 */
#pragma once
// A reader for the YAML the Guard conformance files use: block mappings and sequences, flow
// collections, plain/quoted scalars, block scalars (| and >), comments, and tags (!!int, the
// CloudFormation short forms such as !Ref and !GetAtt become their long-form maps). Nesting is
// bounded; anchors and aliases are refused. Only the conformance driver uses it.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/guard/value.hpp"

namespace fw_conformance::guard_yaml {

using formwork::guard::Value;

// Thrown by value from Reader::fail(); line counts from 1.
struct YamlError {
  std::string message;
  size_t line;
};

// The cursor is li_ plus col_. A col_ of 0 means the current line is read from its indentation;
// any other value means its first part, such as "- " or "key: ", has been consumed and content
// starts at that column. Whoever consumes the rest of a line must go through next_line(), which
// resets col_, or the next line would be read from the wrong column.
class Reader {
 public:
  explicit Reader(std::string_view text) {
    size_t b = 0;
    // The test is <= so that the text after the last newline is kept even when empty: "a\n" gives
    // the lines "a" and "", and an empty text gives one empty line.
    while (b <= text.size()) {
      size_t e = text.find('\n', b);
      if (e == std::string_view::npos) e = text.size();
      std::string_view l = text.substr(b, e - b);
      // Lines ending in CR LF lose the CR here, so later end-of-line tests need not know about it.
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      lines_.emplace_back(l);
      b = e + 1;
    }
  }

  // Throws YamlError.
  Value read() {
    skip_blank();
    if (li_ < lines_.size() && (lines_[li_].rfind("---", 0) == 0)) {
      std::string_view rest = std::string_view(lines_[li_]).substr(3);
      if (strip(rest).empty()) ++li_;
      else {
        // In "--- value" the content begins at column 4, after the dashes and one blank.
        col_ = 4;
      }
    }
    // A parent indentation of -1 lets content at column 0 count as nested deeper than its parent.
    Value v = node(-1, false, 0);
    skip_blank();
    // Each parser returns at a line that does not fit its level, so badly indented content ends up
    // here instead of being dropped. A line starting with "..." ends the document and what follows
    // it is not read.
    if (li_ < lines_.size() && lines_[li_].rfind("...", 0) != 0)
      fail("unexpected content at the end of the document");
    return v;
  }

 private:
  // Bounds the recursion of node(), inline_value() and flow(), which pass one running depth
  // between them, so deep input ends in a YamlError and not in stack exhaustion. The error
  // messages spell the number out and must change with it.
  static constexpr int kMaxDepth = 512;
  // Not modified after construction; the string_views that content() and block_scalar() take into
  // these strings rely on that.
  std::vector<std::string> lines_;
  size_t li_ = 0;
  size_t col_ = 0;  // where the current line's content starts when it is not the indentation

  [[noreturn]] void fail(const std::string& m) const { throw YamlError{m, li_ + 1}; }

  static std::string_view strip(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  // Removes a comment ('#' at the start or after a blank, outside quotes).
  static std::string_view uncomment(std::string_view s) {
    // q holds the open quote character, or 0 outside quotes.
    char q = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (q) {
        if (c == q) {
          // A doubled single quote is an escaped quote, so the scalar stays open.
          if (q == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
          else q = 0;
        } else if (q == '"' && c == '\\') {
          ++i;
        }
      } else if ((c == '"' || c == '\'') && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '[' || s[i - 1] == '{' ||
                                             s[i - 1] == ',' || s[i - 1] == ':')) {
        // A quote opens a scalar only at the start or after a blank or flow punctuation. The
        // apostrophe in "don't # note" is therefore plain text, and the comment after it is still
        // removed.
        q = c;
      } else if (c == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) {
        return s.substr(0, i);
      }
    }
    return s;
  }

  static size_t indent_of(std::string_view l) {
    size_t i = 0;
    while (i < l.size() && l[i] == ' ') ++i;
    return i;
  }

  bool blank(size_t i) const {
    std::string_view l = lines_[i];
    // A line with "%" in column 0 is passed over like a blank one.
    return strip(uncomment(l)).empty() || l.rfind("%", 0) == 0;
  }

  void skip_blank() {
    while (li_ < lines_.size() && col_ == 0 && blank(li_)) ++li_;
  }

  // Content of the current line from the content start, comment removed, trimmed.
  std::string_view content() const {
    // The result is a view into the stored line, not a copy. mapping() and inline_value() subtract
    // data() pointers to turn a position in it back into a column.
    std::string_view l = lines_[li_];
    size_t start = col_ ? col_ : indent_of(l);
    return strip(uncomment(l.substr(std::min(start, l.size()))));
  }
  // With col_ set, the column of the content acts as its indentation. In "- a: 1" the mapping gets
  // indentation 2, so a following line "  b: 2" belongs to the same mapping.
  size_t cur_indent() const { return col_ ? col_ : indent_of(lines_[li_]); }
  void next_line() {
    ++li_;
    col_ = 0;
  }

  // The blank after the dash is required, so "-5" and "---" are not list items.
  static bool is_seq_item(std::string_view c) { return c == "-" || c.rfind("- ", 0) == 0; }

  // Position of the ':' that ends a mapping key, or npos.
  static size_t key_colon(std::string_view c) {
    // Text opening with one of these characters is a flow collection, a tag or a block scalar,
    // which inline_value() handles even if a colon occurs inside it.
    if (c.empty() || c[0] == '[' || c[0] == '{' || c[0] == '!' || c[0] == '|' || c[0] == '>') return std::string_view::npos;
    size_t i = 0;
    // For a quoted key the search starts behind the closing quote, so a colon within the quotes
    // does not split it. An unclosed quote runs i past the end and yields npos.
    if (c[0] == '"' || c[0] == '\'') {
      char q = c[0];
      for (i = 1; i < c.size(); ++i) {
        if (c[i] == '\\' && q == '"') { ++i; continue; }
        if (c[i] == q) break;
      }
      ++i;
      while (i < c.size() && c[i] == ' ') ++i;
      return (i < c.size() && c[i] == ':' && (i + 1 == c.size() || c[i + 1] == ' ')) ? i : std::string_view::npos;
    }
    for (; i < c.size(); ++i)
      if (c[i] == ':' && (i + 1 == c.size() || c[i + 1] == ' ' || c[i + 1] == '\t')) return i;
    return std::string_view::npos;
  }

  // Reads the value nested under a parent at the given indentation. seq_same_indent is set for
  // values of mapping keys, whose list may start in the key's own column.
  Value node(int parent, bool seq_same_indent, int depth) {
    if (depth > kMaxDepth) fail("nesting deeper than 512 levels");
    skip_blank();
    if (li_ >= lines_.size()) return Value();
    int ind = static_cast<int>(cur_indent());
    std::string_view c = content();
    // Nothing is nested here, so the value is null. The line is not consumed, because it belongs
    // to an outer level: in "a:" followed by "b: 1" in the same column, a becomes null and b is
    // the next key.
    if (ind < parent || (ind == parent && !(seq_same_indent && is_seq_item(c)))) return Value();
    if (c.rfind("...", 0) == 0 && col_ == 0 && ind == 0) return Value();
    if (c.size() > 0 && (c[0] == '&' || c[0] == '*')) fail("anchors and aliases are not supported");
    if (is_seq_item(c)) return sequence(ind, depth);
    if (key_colon(c) != std::string_view::npos) return mapping(ind, depth);
    return inline_value(parent, depth);
  }

  Value sequence(int ind, int depth) {
    Value out = Value::list();
    while (true) {
      skip_blank();
      // An item must sit at exactly this indentation. Any other line ends the list and stays
      // current for the caller.
      if (li_ >= lines_.size() || static_cast<int>(cur_indent()) != ind || !is_seq_item(content())) break;
      std::string_view l = lines_[li_];
      size_t dash = cur_indent();
      size_t rest = dash + 1;
      while (rest < l.size() && l[rest] == ' ') ++rest;
      // Nothing but a comment may follow the dash here; the item is then whatever is nested deeper
      // on the lines below, or null.
      if (rest >= l.size() || strip(uncomment(l.substr(rest))).empty()) {
        next_line();
        out.push_back(node(ind, false, depth + 1));
      } else {
        // The rest of the line is read as if it were a line of its own indented to this column,
        // which is how "- - x" and "- a: 1" nest.
        col_ = rest;
        out.push_back(node(ind, false, depth + 1));
      }
    }
    return out;
  }

  static std::string unquote_key(std::string_view k) {
    k = strip(k);
    // At least two characters are needed for a pair of quotes; a lone quote character is kept as
    // the key text.
    if (k.size() >= 2 && (k[0] == '"' || k[0] == '\'')) return quoted(k);
    return std::string(k);
  }

  Value mapping(int ind, int depth) {
    Value out = Value::map();
    while (true) {
      skip_blank();
      if (li_ >= lines_.size() || static_cast<int>(cur_indent()) != ind) break;
      std::string_view c = content();
      size_t colon = key_colon(c);
      if (colon == std::string_view::npos) {
        if (is_seq_item(c)) break;
        fail("expected a mapping key");
      }
      std::string key = unquote_key(c.substr(0, colon));
      if (key.rfind("<<", 0) == 0) fail("merge keys are not supported");
      std::string_view l = lines_[li_];
      // c points into l, so the pointer difference is the column of the key; adding the colon's
      // offset and 1 gives the column behind the colon.
      size_t rest = static_cast<size_t>(c.data() - l.data()) + colon + 1;
      while (rest < l.size() && l[rest] == ' ') ++rest;
      if (rest >= l.size() || strip(uncomment(l.substr(rest))).empty()) {
        next_line();
        // Passing true admits a list whose dashes stand in the same column as the key.
        out.set(std::move(key), node(ind, true, depth + 1));
      } else {
        col_ = rest;
        // A value beside its key goes to inline_value() and not node(), so in "a: b: c" the value
        // is the string "b: c" and not a nested mapping.
        out.set(std::move(key), inline_value(ind, depth + 1));
      }
    }
    return out;
  }

  // A value that starts on the current line at col_ (or the indentation); may continue below.
  Value inline_value(int parent, int depth) {
    if (depth > kMaxDepth) fail("nesting deeper than 512 levels");
    std::string_view c = content();
    if (!c.empty() && c[0] == '!') {
      size_t sp = c.find(' ');
      // Copied, because the cursor moves on before the tag is used.
      std::string tag(c.substr(0, sp));
      Value v;
      // A tag alone on its line applies to the value nested below it.
      if (sp == std::string_view::npos) {
        next_line();
        v = node(parent, false, depth + 1);
      } else {
        std::string_view l = lines_[li_];
        size_t start = static_cast<size_t>(c.data() - l.data()) + sp;
        while (start < l.size() && l[start] == ' ') ++start;
        col_ = start;
        // Re-entering here allows whatever may follow a key to follow a tag: "!GetAtt a.b" becomes
        // a map from "!GetAtt" to "a.b".
        v = inline_value(parent, depth + 1);
      }
      return tagged(tag, std::move(v));
    }
    // Checked here as well as in node(), since mapping() and the tag branch come here directly.
    if (!c.empty() && (c[0] == '&' || c[0] == '*')) fail("anchors and aliases are not supported");
    if (!c.empty() && (c[0] == '|' || c[0] == '>')) return block_scalar(c, parent);
    if (!c.empty() && (c[0] == '[' || c[0] == '{')) {
      std::string text(c);
      int balance = flow_balance(text);
      next_line();
      // Lines are joined with a blank until the brackets balance, whatever their indentation. If
      // the input ends first, flow() reports the missing bracket.
      while (balance > 0 && li_ < lines_.size()) {
        std::string_view more = strip(uncomment(lines_[li_]));
        text += ' ';
        text += more;
        // The whole text is scanned again, so a quote opened on an earlier line still hides
        // brackets on this one.
        balance = flow_balance(text);
        next_line();
      }
      size_t pos = 0;
      Value v = flow(text, pos, depth + 1);
      skip_ws(text, pos);
      if (pos != text.size()) fail("unexpected text after a flow collection");
      return v;
    }
    if (!c.empty() && (c[0] == '"' || c[0] == '\'')) {
      std::string s = quoted(c);
      next_line();
      return Value::string(std::move(s));
    }
    std::string text(c);
    next_line();
    // Plain scalars may continue on more-indented lines.
    while (li_ < lines_.size() && !blank(li_) && static_cast<int>(indent_of(lines_[li_])) > parent &&
           key_colon(strip(uncomment(lines_[li_]))) == std::string_view::npos && !is_seq_item(strip(lines_[li_]))) {
      // Folding joins the lines with one blank: "a: one" and a deeper line "two" give "one two". A
      // blank line, a key or a list item ends the scalar.
      text += ' ';
      text += strip(uncomment(lines_[li_]));
      next_line();
    }
    return plain(text);
  }

  // Open brackets minus closed ones, ignoring those in quotes. The two kinds are not told apart;
  // flow() checks that they match.
  static int flow_balance(std::string_view s) {
    int b = 0;
    char q = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (q) {
        if (c == q) q = 0;
        else if (c == '\\' && q == '"') ++i;
      } else if (c == '"' || c == '\'') {
        q = c;
      } else if (c == '[' || c == '{') {
        ++b;
      } else if (c == ']' || c == '}') {
        --b;
      }
    }
    return b;
  }

  Value block_scalar(std::string_view header, int parent) {
    bool literal = header[0] == '|';
    // Trailing newlines: 'c' leaves one (the default), 's' none (header "-"), 'k' all of them
    // (header "+").
    char chomp = 'c';
    for (char h : header.substr(1))
      if (h == '-' || h == '+') chomp = h == '-' ? 's' : 'k';
    next_line();
    std::vector<std::string_view> body;
    size_t block_indent = 0;
    while (li_ < lines_.size()) {
      std::string_view l = lines_[li_];
      // Whitespace-only lines count as empty whatever their indentation, so they do not end the
      // scalar. Comments are not removed in here: "#" is text.
      if (strip(l).empty()) {
        body.push_back(std::string_view());
        next_line();
        continue;
      }
      size_t ind = indent_of(l);
      if (static_cast<int>(ind) <= parent) break;
      // The first line with text fixes the indentation to cut off; deeper lines keep their extra
      // blanks.
      if (block_indent == 0) block_indent = ind;
      if (ind < block_indent) break;
      body.push_back(l.substr(block_indent));
      next_line();
    }
    // Trailing empty lines are set aside, since the header decides whether they count.
    size_t trailing = 0;
    while (!body.empty() && body.back().empty()) {
      body.pop_back();
      ++trailing;
    }
    std::string s;
    for (size_t i = 0; i < body.size(); ++i) {
      // The lines "a" and "b" become two lines under "|" and "a b" under ">". Next to an empty
      // line the break is kept in both styles.
      if (i) s += (literal || body[i].empty() || body[i - 1].empty()) ? "\n" : " ";
      s += body[i];
    }
    if (chomp == 'c' && !body.empty()) s += '\n';
    // One newline ends the last line of text and one is added per trailing empty line: "a" plus
    // two empty lines ends in three newlines. With no text there is no line to end, so the 1 is
    // left out.
    if (chomp == 'k') s += std::string(trailing + (body.empty() ? 0 : 1), '\n');
    return Value::string(std::move(s));
  }

  static void skip_ws(std::string_view s, size_t& p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  }

  // Parses one value at p and leaves p just behind it, so the caller can look for a comma or a
  // closing bracket.
  Value flow(std::string_view s, size_t& p, int depth) {
    if (depth > kMaxDepth) fail("nesting deeper than 512 levels");
    skip_ws(s, p);
    if (p >= s.size()) fail("unterminated flow collection");
    char c = s[p];
    if (c == '[') {
      ++p;
      Value out = Value::list();
      while (true) {
        skip_ws(s, p);
        // Testing for the bracket before each item accepts both "[]" and a trailing comma as in
        // "[a, ]".
        if (p < s.size() && s[p] == ']') { ++p; return out; }
        out.push_back(flow(s, p, depth + 1));
        skip_ws(s, p);
        if (p < s.size() && s[p] == ',') { ++p; continue; }
        if (p < s.size() && s[p] == ']') { ++p; return out; }
        fail("expected ',' or ']' in a flow sequence");
      }
    }
    if (c == '{') {
      ++p;
      Value out = Value::map();
      while (true) {
        skip_ws(s, p);
        if (p < s.size() && s[p] == '}') { ++p; return out; }
        std::string key;
        if (p < s.size() && (s[p] == '"' || s[p] == '\'')) {
          size_t b = p;
          p = quoted_end(s, p);
          key = quoted(s.substr(b, p - b));
        } else {
          // Inside braces a colon ends the key even without a blank after it, unlike in
          // key_colon(): "{a:1}" maps a to 1.
          size_t b = p;
          while (p < s.size() && s[p] != ':' && s[p] != ',' && s[p] != '}') ++p;
          key = std::string(strip(s.substr(b, p - b)));
        }
        skip_ws(s, p);
        // A key without a colon keeps this null value, as a does in "{a, b: 1}".
        Value v;
        if (p < s.size() && s[p] == ':') {
          ++p;
          v = flow(s, p, depth + 1);
        }
        out.set(std::move(key), std::move(v));
        skip_ws(s, p);
        if (p < s.size() && s[p] == ',') { ++p; continue; }
        if (p < s.size() && s[p] == '}') { ++p; return out; }
        fail("expected ',' or '}' in a flow mapping");
      }
    }
    if (c == '"' || c == '\'') {
      size_t b = p;
      p = quoted_end(s, p);
      return Value::string(quoted(s.substr(b, p - b)));
    }
    if (c == '!') {
      size_t b = p;
      while (p < s.size() && s[p] != ' ') ++p;
      std::string tag(s.substr(b, p - b));
      // The tag covers just the next value: "[!Ref a, b]" is a list of a one-key map and the
      // string "b".
      return tagged(tag, flow(s, p, depth + 1));
    }
    size_t b = p;
    while (p < s.size() && s[p] != ',' && s[p] != ']' && s[p] != '}') ++p;
    return plain(strip(s.substr(b, p - b)));
  }

  // Index just behind the closing quote. An unclosed quote gives s.size() and not p, because
  // skipping an escape can carry p past the end.
  static size_t quoted_end(std::string_view s, size_t p) {
    char q = s[p++];
    while (p < s.size()) {
      if (q == '"' && s[p] == '\\') { p += 2; continue; }
      if (s[p] == q) {
        if (q == '\'' && p + 1 < s.size() && s[p + 1] == '\'') { p += 2; continue; }
        return p + 1;
      }
      ++p;
    }
    return s.size();
  }

  // The text of a quoted scalar that starts at s[0].
  static std::string quoted(std::string_view s) {
    // Needs a non-empty s. Reading stops at the closing quote.
    char q = s[0];
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
      char c = s[i];
      if (c == q) {
        if (q == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
          out += '\'';
          ++i;
          continue;
        }
        break;
      }
      if (q == '"' && c == '\\' && i + 1 < s.size()) {
        char e = s[++i];
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case '0': out += '\0'; break;
          // Any other escaped character stands for itself, which covers the double quote and the
          // backslash.
          default: out += e; break;
        }
        continue;
      }
      out += c;
    }
    return out;
  }

  static bool all_digits(std::string_view s) {
    // Refusing the empty string keeps a lone "-" or "+" from being read as the number 0.
    if (s.empty()) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  }

  static Value plain(std::string_view s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Value();
    if (s == "true" || s == "True" || s == "TRUE") return Value::boolean(true);
    if (s == "false" || s == "False" || s == "FALSE") return Value::boolean(false);
    std::string_view d = s;
    if (d[0] == '-' || d[0] == '+') d.remove_prefix(1);
    if (all_digits(d)) {
      // strtoll reports overflow through errno and does not clear it. A number outside the range
      // of long long falls through and, having neither dot nor exponent, becomes a string.
      errno = 0;
      long long v = std::strtoll(std::string(s).c_str(), nullptr, 10);
      if (errno == 0) return Value::integer(v);
    }
    // Floats: digits with one '.', optional exponent.
    {
      size_t i = 0, digits = 0;
      bool dot = false;
      while (i < d.size() && ((d[i] >= '0' && d[i] <= '9') || (d[i] == '.' && !dot))) {
        if (d[i] == '.') dot = true;
        else ++digits;
        ++i;
      }
      if (digits > 0 && i < d.size() && (d[i] == 'e' || d[i] == 'E')) {
        size_t j = i + 1;
        if (j < d.size() && (d[j] == '-' || d[j] == '+')) ++j;
        // An exponent is accepted if digits run to the end: "1e5" and "1.5E-3" are floats. "1.2.3"
        // stops at its second dot and stays a string.
        if (all_digits(d.substr(j))) i = d.size();
      }
      if (digits > 0 && i == d.size() && (dot || d.find_first_of("eE") != std::string_view::npos))
        return Value::floating(std::strtod(std::string(s).c_str(), nullptr));
    }
    return Value::string(std::string(s));
  }

  static Value tagged(const std::string& tag, Value v) {
    // Unquoted numbers are resolved before they get here, so this matters for quoted ones: !!int
    // "5" gives the integer 5. Text that plain() does not read as a number keeps whatever type
    // plain() gives it.
    if (tag == "!!int") return v.is_string() ? plain(v.as_string()) : v;
    if (tag == "!!float") return v.kind() == Value::Kind::Int ? Value::floating(v.as_float()) : v;
    if (tag == "!!str") return v.is_string() ? v : Value::string(formwork::guard::to_json(v));
    if (tag == "!!bool" || tag == "!!map" || tag == "!!seq" || tag == "!!null") return v;
    // Other tags (the CloudFormation short forms) become a one-key map under the tag itself.
    Value m = Value::map();
    m.set(tag, std::move(v));
    return m;
  }
};

}  // namespace fw_conformance::guard_yaml
