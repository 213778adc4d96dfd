/*
 * Reads Guard rule files and turns their evaluation into flat findings. read_rule_file parses a
 * file once to list its rules and keeps the text; evaluate parses that text again, loads the
 * template, runs the interpreter and hands the checks under each failing rule to collect_findings.
 * That function walks the record tree recursively and appends to the caller's vector. Errors
 * travel as the string alternative of Outcome, and a step allowance can be shared between calls
 * through a pointer that each successful run reduces.
 */
#include "formwork/guard_translator/rule_file.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "formwork/guard/ast.hpp"
#include "formwork/guard/limits.hpp"

namespace formwork::guard_translator {

namespace {

// Compares characters directly instead of using the C library test, so the result does not depend
// on the locale, and bytes of multi-byte characters, negative where char is signed, simply do not
// match.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Decodes one UTF-8 code point at s[i]; false on malformed input.
bool decode(std::string_view s, size_t& i, char32_t& cp) {
  // The caller must ensure that i is below s.size(), as this byte is read unchecked.
  auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 110 means two bytes, 1110 three, 11110 four. A
  // continuation byte (10xxxxxx) in this place matches none of them and yields 0. For example 0xC3
  // >> 5 is 6, so two bytes.
  int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + static_cast<size_t>(n) > s.size()) return false;
  // Keeps only the payload bits of the first byte; each further byte adds six. For 0xC3 0xA9 that
  // is 3, then (3 << 6) | 0x29 = 0xE9.
  cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The position moves only on success. On failure i still points at the first byte, which
  // pack_name_from_path relies on to resume one byte later.
  i += static_cast<size_t>(n);
  return true;
}

// Letters and digits in the Unicode sense, for the scripts file names are written in: ASCII,
// Latin-1 and Latin Extended, Greek, Cyrillic, and the CJK ideographs and kana.
bool letter_or_digit(char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // Below 0xC0 the only non-ASCII letters are the two ordinal indicators and the micro sign.
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  // The multiplication and division signs sit in the middle of the Latin-1 letters and have to be
  // taken out before the range test below.
  if (c == 0xD7 || c == 0xF7) return false;
  if (c <= 0x24F) return true;                    // Latin-1 letters, Latin Extended-A/B
  if (c >= 0x370 && c <= 0x3FF) return c != 0x37E && c != 0x387;  // Greek
  // The range stops at 0x481 and resumes at 0x48A because the code points between are a thousands
  // sign and combining marks, not letters.
  if (c >= 0x400 && c <= 0x481) return true;      // Cyrillic letters
  if (c >= 0x48A && c <= 0x52F) return true;
  if (c >= 0x3041 && c <= 0x30FF) return c != 0x30A0 && c != 0x30FB;  // kana
  if (c >= 0x4E00 && c <= 0x9FFF) return true;    // CJK ideographs
  if (c >= 0xAC00 && c <= 0xD7A3) return true;    // Hangul syllables
  if (c >= 0x1E00 && c <= 0x1EFF) return true;    // Latin Extended Additional
  return false;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test must come first, as the subtraction would wrap around for a suffix longer than
  // the text.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  char32_t cp = 0;
  while (i < s.size())
    if (!decode(s, i, cp)) return false;
  return true;
}

// Declared ahead because clauses and conjunctions contain each other and the two searches call one
// another.
std::optional<std::string> first_in(const guard::Conjunction& c);

std::optional<std::string> first_in_clause(const guard::Clause& cl) {
  // A clause's own message wins over any message nested in its body.
  if (!cl.message.empty()) return cl.message;
  switch (cl.kind) {
    case guard::Clause::Kind::Block:
    case guard::Clause::Kind::TypeBlock:
    case guard::Clause::Kind::When: return first_in(cl.body.clauses);
    default: return std::nullopt;
  }
}

// Goes through the groups, and the clauses in each, in stored order and stops at the first message
// found.
std::optional<std::string> first_in(const guard::Conjunction& c) {
  for (const auto& group : c)
    for (const auto& cl : group)
      if (auto m = first_in_clause(cl)) return m;
  return std::nullopt;
}

// The check's text on one line, made once for all the findings of the check (`text` keeps it).
std::shared_ptr<const std::string> check_text(const guard::Record& check, std::shared_ptr<const std::string>& text) {
  if (!text) text = std::make_shared<const std::string>(normalize_whitespace(check.text));
  return text;
}

// Builds one finding for a failed check. `value` is the failing value, or null when the check
// failed without one; path and missing property then stay empty. `text` is the caller's cache, so
// several findings of one check share a single string.
GuardFinding finding_for(const guard::Record& check, const guard::Record* value, const std::string& rule_name,
                         std::shared_ptr<const std::string>& text) {
  GuardFinding f;
  f.rule_name = rule_name;
  f.clause_text = check_text(check, text);
  f.custom_message = custom_message(check.message);
  if (value != nullptr) {
    // A value a function built has no place in the template.
    if (!value->path.empty()) f.path = template_path(value->path);
    // A non-empty `unresolved` is the part of the query that found nothing in the template.
    if (!value->unresolved.empty()) f.missing_property = value->unresolved;
  }
  return f;
}

}  // namespace

// Endings are stripped in a fixed order, first each ".guard" and then each ".ruleset":
// "a.ruleset.guard" gives "a", but "a.guard.ruleset" gives "a_guard".
std::string pack_name_from_path(std::string_view file_name) {
  std::string_view base = file_name;
  size_t slash = file_name.rfind('/');
  if (slash != std::string_view::npos) base = file_name.substr(slash + 1);
  // When the last path part is unusable, the whole name is taken instead and its slashes become
  // underscores: "rules/.." gives "rules___".
  if (base.empty() || base == "." || base == ".." || !valid_utf8(base)) base = file_name;
  while (ends_with(base, ".guard")) base.remove_suffix(6);
  while (ends_with(base, ".ruleset")) base.remove_suffix(8);
  std::string out;
  size_t i = 0;
  while (i < base.size()) {
    size_t start = i;
    char32_t cp = 0;
    // A malformed byte costs one underscore, and decoding restarts at the next byte, so the loop
    // advances even on broken input.
    if (!decode(base, i, cp)) {
      out += '_';
      i = start + 1;
      continue;
    }
    // A character is copied with all its bytes or replaced by a single underscore, however many
    // bytes it has.
    if (letter_or_digit(cp)) out.append(base.substr(start, i - start));
    else out += '_';
  }
  return out;
}

std::optional<std::string> first_custom_message(const guard::Rule& rule) { return first_in(rule.body.clauses); }

std::string template_path(std::string_view value_path) {
  while (!value_path.empty() && value_path.front() == '/') value_path.remove_prefix(1);
  return std::string(value_path);
}

std::optional<std::string> custom_message(std::string_view message) {
  size_t b = 0, e = message.size();
  while (b < e && is_space(message[b])) ++b;
  while (e > b && is_space(message[e - 1])) --e;
  // The two ends meet when the message is empty or holds nothing but white space.
  if (b == e) return std::nullopt;
  return std::string(message.substr(b, e - b));
}

// A blank is held back until the next visible character arrives, so trailing white space is never
// written. " a \n b " becomes "a b".
std::string normalize_whitespace(std::string_view text) {
  std::string out;
  bool pending = false;
  for (char c : text) {
    if (is_space(c)) {
      // Stays false while nothing has been written, which drops leading white space.
      pending = !out.empty();
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

Outcome<guard::RuleSet> parse_rules(std::string_view content, std::string_view file_name) {
  auto set = guard::compile(content);
  if (!set) return fmt::format("Failed to parse Guard file '{}': {}", file_name, set.error().text());
  return *set;
}

Outcome<GuardRuleFile> read_rule_file(const ExternalRuleSource& source) {
  auto parsed = parse_rules(source.content, source.name);
  if (auto* err = std::get_if<std::string>(&parsed)) return *err;
  const auto& set = std::get<guard::RuleSet>(parsed);
  GuardRuleFile f;
  f.name = source.name;
  f.pack = pack_name_from_path(source.name);
  f.content = source.content;
  // Goes through the rules in file order. A file with only parameterised rules therefore ends up
  // with an empty list, which is not an error.
  for (const auto& r : set.file().rules)
    if (r.params.empty()) f.rules.push_back({r.name, first_custom_message(r)});
  return f;
}

void collect_findings(const guard::Record& check, const std::string& rule_name, std::vector<GuardFinding>& out) {
  using Kind = guard::Record::Kind;
  // Checks that did not fail add nothing, so the recursive calls below can pass on children
  // without testing their status.
  if (check.status != guard::Status::Fail) return;
  std::shared_ptr<const std::string> text;  // the check's own text, once made
  switch (check.kind) {
    case Kind::Rule:
    case Kind::When:
      // Rules and when-blocks produce no finding of their own; they only pass on those of their
      // children.
      for (const auto& c : check.children) collect_findings(c, rule_name, out);
      return;
    case Kind::RuleCall:
      if (check.children.empty()) {
        // With no child records to explain the failure, the call itself becomes the finding.
        out.push_back(finding_for(check, nullptr, rule_name, text));
        return;
      }
      {
        // The findings of the called rule carry the message written on the call where they
        // have none of their own.
        const std::size_t first = out.size();
        for (const auto& c : check.children) collect_findings(c, rule_name, out);
        // Only entries from `first` onwards are touched, because earlier ones in `out` belong to
        // other checks. A message of the called rule itself is kept.
        if (auto call_message = custom_message(check.message)) {
          for (std::size_t i = first; i < out.size(); ++i)
            if (!out[i].custom_message) out[i].custom_message = call_message;
        }
      }
      return;
    case Kind::Block:
    case Kind::TypeBlock: {
      bool any = false;
      for (const auto& c : check.children) {
        if (c.status != guard::Status::Fail) continue;
        any = true;
        if (c.kind == Kind::Value) {
          // A block whose query stopped: the rest of the query is the check that failed.
          GuardFinding f = finding_for(check, &c, rule_name, text);
          // Replaces the text of the whole block, which finding_for had set, by the part of the
          // query that could not be resolved.
          if (f.missing_property) f.clause_text = std::make_shared<const std::string>(*f.missing_property);
          out.push_back(std::move(f));
        } else {
          collect_findings(c, rule_name, out);
        }
      }
      // A block that failed without any failing child is still reported once, so that the failure
      // does not vanish.
      if (!any) out.push_back(finding_for(check, nullptr, rule_name, text));
      return;
    }
    case Kind::Clause: {
      bool any = false;
      for (const auto& c : check.children)
        if (c.kind == Kind::Value && c.status == guard::Status::Fail) {
          any = true;
          // One finding per failing value, all of them sharing the same text through `text`.
          out.push_back(finding_for(check, &c, rule_name, text));
        }
      if (!any) out.push_back(finding_for(check, nullptr, rule_name, text));
      return;
    }
    case Kind::Disjunction: {
      // An "or" fails as a whole, so the findings of its alternatives go to a separate list and
      // come out as a single finding.
      std::vector<GuardFinding> alternatives;
      for (const auto& c : check.children) collect_findings(c, rule_name, alternatives);
      if (alternatives.empty()) return;
      GuardFinding merged = alternatives.front();
      std::string joined = *merged.clause_text;
      for (size_t i = 1; i < alternatives.size(); ++i) {
        const GuardFinding& f = alternatives[i];
        // Path and missing property are taken together from the first alternative that has a path,
        // so they always describe the same value.
        if (!merged.path && f.path) {
          merged.path = f.path;
          merged.missing_property = f.missing_property;
        }
        if (!merged.custom_message) merged.custom_message = f.custom_message;
        // The alternatives "A exists" and "B exists" become "A exists OR B exists".
        joined += " OR " + *f.clause_text;
      }
      merged.clause_text = std::make_shared<const std::string>(std::move(joined));
      out.push_back(std::move(merged));
      return;
    }
    // A value is reported by the check above it, which has the clause text that a bare value
    // lacks.
    case Kind::Value: return;
  }
}

Outcome<std::vector<GuardFinding>> evaluate(const GuardRuleFile& file, std::string_view template_json,
                                            std::uint64_t* steps_left) {
  // A GuardRuleFile holds only the text and the rule list, not the compiled rules, so the content
  // is parsed again for each evaluation.
  auto parsed = parse_rules(file.content, file.name);
  if (auto* err = std::get_if<std::string>(&parsed)) return *err;
  guard::Value doc;
  std::string load_error = guard::parse_json(template_json, doc, guard::kMaxValueDepth);
  // The loader reports success by an empty error string.
  if (!load_error.empty()) return fmt::format("Failed to load the template for Guard file '{}': {}", file.name, load_error);
  const std::uint64_t limit =
      steps_left != nullptr ? std::min(*steps_left, guard::limits::kMaxSteps) : guard::limits::kMaxSteps;
  auto report = guard::evaluate(std::get<guard::RuleSet>(parsed), doc, limit);
  if (!report) {
    // Past what the caller rules of the validation had left, the error says so.
    const bool allowance = steps_left != nullptr && limit == *steps_left &&
                           report.error().message.find(" steps") != std::string::npos;
    return fmt::format("Guard file '{}' failed to evaluate: {}{}", file.name, report.error().text(),
                       allowance ? " (the caller rules of this validation used up their allowance)" : "");
  }
  // The subtraction is capped because the counter is unsigned and would wrap to a huge allowance
  // if more steps were reported than were left.
  if (steps_left != nullptr) *steps_left -= std::min(*steps_left, report->steps);
  std::vector<GuardFinding> out;
  if (report->status != guard::Status::Fail) return out;
  // A failure without records is reported as an error, since an empty list of findings would look
  // like a pass.
  if (report->tree.empty()) return fmt::format("Guard file '{}' produced no evaluation record", file.name);
  for (const auto& entry : report->tree) {
    if (entry.kind != guard::Record::Kind::Rule || entry.status != guard::Status::Fail) continue;
    for (const auto& check : entry.children) {
      if (check.kind == guard::Record::Kind::Value && check.path.empty())
        return fmt::format("Guard file '{}' produced an unreadable evaluation record: {}", file.name,
                           "a failing value without a path");
      // The name of the top-level rule is passed down unchanged, so findings from rules it calls
      // are also listed under it.
      collect_findings(check, entry.text, out);
    }
  }
  return out;
}

}  // namespace formwork::guard_translator
