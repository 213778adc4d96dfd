// Runs the Rego conformance cases: YAML files holding `cases`, each with modules, data, input,
// a query and the wanted result rows or error. A case that needs a feature the interpreter
// refuses as unsupported is skipped and counted under that feature.
#include <yaml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/rego/rego.hpp"
#include "runner.hpp"

namespace fw_conformance {

namespace {

namespace rego = formwork::rego;

// One YAML node. Which fields matter depends on kind: text and plain for Scalar, items for Seq,
// members for Map. Members keep the order of the input.
struct YNode {
  enum Kind { Scalar, Seq, Map } kind = Scalar;
  std::string text;
  bool plain = true;  // an unquoted scalar: null, booleans and numbers are resolved
  std::vector<YNode> items;
  std::vector<std::pair<std::string, YNode>> members;

  // Returns the first member of that name, or null if there is none or the node is no mapping. The
  // pointer is good as long as the node is neither changed nor moved.
  const YNode* get(const std::string& k) const {
    for (const auto& [name, v] : members) {
      if (name == k) return &v;
    }
    return nullptr;
  }
};

// Reads every document of a YAML stream into trees; nesting is bounded.
class YamlReader {
 public:
  // Builds the trees from libyaml's event stream. False means err is set; docs may then already
  // hold the documents completed before the error.
  bool read(const std::string& text, std::vector<YNode>& docs, std::string& err) {
    yaml_parser_t p;
    yaml_parser_initialize(&p);
    yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    bool ok = true;
    // Open containers, outermost first; keys and want_key run parallel to it and get an entry for
    // sequences too, so all three are pushed and popped together. The pointers stay valid because
    // a parent's vector grows only after its last child is closed.
    std::vector<YNode*> stack;
    std::vector<std::string> keys;  // pending key per open mapping
    std::vector<bool> want_key;
    YNode root;
    for (;;) {
      yaml_event_t ev;
      if (!yaml_parser_parse(&p, &ev)) {
        // Copied into err here, before yaml_parser_delete() below clears the parser.
        err = p.problem != nullptr ? p.problem : "YAML error";
        ok = false;
        break;
      }
      yaml_event_type_t type = ev.type;
      if (type == YAML_STREAM_END_EVENT) {
        yaml_event_delete(&ev);
        break;
      }
      if (type == YAML_DOCUMENT_START_EVENT) {
        root = YNode();
        stack.clear();
      } else if (type == YAML_DOCUMENT_END_EVENT) {
        docs.push_back(std::move(root));
      } else if (type == YAML_SCALAR_EVENT || type == YAML_SEQUENCE_START_EVENT ||
                 type == YAML_MAPPING_START_EVENT) {
        YNode n;
        if (type == YAML_SCALAR_EVENT) {
          n.text.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
          // Quoted and block scalars are marked not plain, so a quoted "5" or "true" stays a
          // string in to_value().
          n.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        } else {
          n.kind = type == YAML_SEQUENCE_START_EVENT ? YNode::Seq : YNode::Map;
        }
        YNode* placed = place(stack, keys, want_key, root, std::move(n));
        if (placed == nullptr) {  // a mapping key
        } else if (type != YAML_SCALAR_EVENT) {
          // Tested before the push, so up to 257 containers can be open. The limit also bounds the
          // recursion of to_value() and of the YNode destructor over the finished tree.
          if (stack.size() > 256) {
            err = "YAML nested too deeply";
            ok = false;
            // The break skips the yaml_event_delete() at the foot of the loop, so the event has to
            // be released here.
            yaml_event_delete(&ev);
            break;
          }
          stack.push_back(placed);
          keys.emplace_back();
          want_key.push_back(true);
        }
      } else if (type == YAML_SEQUENCE_END_EVENT || type == YAML_MAPPING_END_EVENT) {
        stack.pop_back();
        keys.pop_back();
        want_key.pop_back();
      } else if (type == YAML_ALIAS_EVENT) {
        err = "YAML aliases are not read";
        ok = false;
        yaml_event_delete(&ev);
        break;
      }
      yaml_event_delete(&ev);
    }
    // Reached on success and on error alike, since every exit from the loop is a break.
    yaml_parser_delete(&p);
    return ok;
  }

 private:
  // Puts a node into its parent; returns where it lives, or null when it was a mapping key.
  static YNode* place(std::vector<YNode*>& stack, std::vector<std::string>& keys,
                      std::vector<bool>& want_key, YNode& root, YNode n) {
    // No open container means that this node is the document's root.
    if (stack.empty()) {
      root = std::move(n);
      return &root;
    }
    YNode* parent = stack.back();
    if (parent->kind == YNode::Seq) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    // Nodes in a mapping alternate between key and value. For "a: 1" the first call stores "a" as
    // the pending key and returns null; the second adds the member a with the scalar 1.
    if (want_key.back()) {
      keys.back() = n.text;
      want_key.back() = false;
      return nullptr;
    }
    // Switched back when the value is placed and not when it is complete, so a nested container
    // finds its parent ready for the next key once it closes.
    want_key.back() = true;
    parent->members.emplace_back(keys.back(), std::move(n));
    return &parent->members.back().second;
  }
};

// An optional sign and at least one decimal digit; a sign alone is not a number.
bool is_int_text(const std::string& s) {
  std::size_t i = (s.size() > 0 && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// strtod must consume the whole text, but it also takes hexadecimal, infinity and NaN spellings.
// The digit and letter tests shut those out: "1e5" and ".5" pass, "0x1F", "inf" and "nan" do not.
bool is_float_text(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && s.find_first_of("0123456789") != std::string::npos &&
         s.find_first_of("xXnN") == std::string::npos;
}

// Resolves a tree into an interpreter value. Mapping keys become strings however they were
// written, so the key in "1: x" is "1".
rego::Value to_value(const YNode& n) {
  switch (n.kind) {
    case YNode::Scalar:
      if (n.plain) {
        if (n.text == "null" || n.text == "~" || n.text.empty()) return rego::Value::null();
        if (n.text == "true") return rego::Value::boolean(true);
        if (n.text == "false") return rego::Value::boolean(false);
        if (is_int_text(n.text)) {
          // Cleared first because strtoll sets errno on overflow but never resets it.
          errno = 0;
          long long v = std::strtoll(n.text.c_str(), nullptr, 10);
          if (errno == 0) return rego::Value::integer(v);
          auto wide = rego::parse_json(n.text);  // an integer wider than 64 bits, exactly
          if (wide.ok()) return wide.value();
        }
        // Also takes an integer that is too wide for long long and that parse_json() did not
        // accept, at the precision of a double.
        if (is_float_text(n.text)) return rego::Value::number(std::strtod(n.text.c_str(), nullptr));
      }
      return rego::Value::string(n.text);
    case YNode::Seq: {
      std::vector<rego::Value> items;
      for (const auto& x : n.items) items.push_back(to_value(x));
      return rego::Value::array(std::move(items));
    }
    case YNode::Map: {
      std::vector<rego::Entry> es;
      for (const auto& [k, v] : n.members) es.emplace_back(rego::Value::string(k), to_value(v));
      return rego::Value::object(std::move(es));
    }
  }
  return rego::Value::null();
}

// A result as JSON would carry it: sets become arrays, other keys become their JSON text.
rego::Value as_json(const rego::Value& v) {
  // Wanted rows come from YAML and have JSON shapes only, so actual values go through JSON text to
  // be comparable. A value without such a form becomes a marker string, which then shows up in the
  // failure text.
  std::string text;
  if (!rego::to_json(v, text)) return rego::Value::string("<no JSON form>");
  auto back = rego::parse_json(text);
  return back.ok() ? back.value() : rego::Value::string("<no JSON form>");
}

// Sorts the outermost array; arrays nested in it keep their order, and other values come back
// unchanged.
rego::Value sorted(const rego::Value& v) {
  if (!v.is_array()) return v;
  std::vector<rego::Value> items = v.items();
  std::sort(items.begin(), items.end());
  return rego::Value::array(std::move(items));
}

// True only for a scalar with the exact text "true"; an absent field counts as false.
bool flag(const YNode& c, const char* name) {
  const YNode* f = c.get(name);
  return f != nullptr && f->kind == YNode::Scalar && f->text == "true";
}

// An absent field, or one that is not a scalar, gives the empty string.
std::string scalar(const YNode& c, const char* name) {
  const YNode* f = c.get(name);
  return f != nullptr && f->kind == YNode::Scalar ? f->text : std::string();
}

// Three codes are compared strictly. For any other wanted code, every error is accepted.
bool code_matches(const std::string& want, rego::ErrorCode got) {
  if (want == "eval_conflict_error") return got == rego::ErrorCode::Conflict;
  if (want == "eval_type_error") return got == rego::ErrorCode::Type;
  if (want == "eval_builtin_error") return got == rego::ErrorCode::Builtin;
  return true;
}

// Totals for the whole run. Cases and modules are counted separately, so one case can add to
// several module counts; the maps count per reason or feature.
struct Tally {
  int passed = 0;
  int failed = 0;
  std::map<std::string, int> skipped;
  int modules_parsed = 0;
  int modules_rejected = 0;  // syntax errors
  std::map<std::string, int> modules_refused;
};

// One case: "" when it passed, "skip:<reason>" when unsupported, else the failure text.
std::string run_case(const YNode& c, Tally& t, const std::string& tag) {
  // A new interpreter per case keeps modules, data and input from leaking into the next one.
  rego::Interpreter in;
  in.set_strict_builtin_errors(flag(c, "strict_error"));
  if (const YNode* mods = c.get("modules")) {
    // Every module is offered (and counted) before the case is judged.
    int i = 0;
    std::string refused;
    std::string rejected;
    for (const auto& m : mods->items) {
      auto st = in.add_module(tag + "/module" + std::to_string(i++) + ".rego", m.text);
      if (st.ok()) {
        ++t.modules_parsed;
      } else if (st.error().code == rego::ErrorCode::Unsupported) {
        ++t.modules_refused[st.error().text];
        // The first refusal names the skip reason; later ones are still counted above.
        if (refused.empty()) refused = st.error().text;
      } else {
        ++t.modules_rejected;
        if (rejected.empty()) rejected = st.error().message();
      }
    }
    // A refusal outranks a syntax error: with a module left out, the result of the case would say
    // nothing about the interpreter.
    if (!refused.empty()) return "skip:" + refused;
    // If the case wants an error, a rejected module is not yet a failure. The query still runs and
    // its outcome decides.
    if (!rejected.empty() && !c.get("want_error_code") && !c.get("want_error")) {
      return "module rejected: " + rejected;
    }
  }
  if (const YNode* d = c.get("data")) {
    auto st = in.add_data(to_value(*d));
    if (!st.ok()) return "data rejected: " + st.error().message();
  }
  if (const YNode* inp = c.get("input")) in.set_input(to_value(*inp));
  // input_term is a text for parse_value(), whereas input is YAML structure. It is handled second,
  // so with both present its value is the last one set.
  if (const YNode* it = c.get("input_term")) {
    auto v = rego::parse_value(it->text);
    if (!v.ok()) {
      if (v.error().code == rego::ErrorCode::Unsupported) return "skip:" + v.error().text;
      return "input_term rejected: " + v.error().message();
    }
    in.set_input(v.value());
  }
  auto res = in.eval_query(scalar(c, "query"));
  const YNode* want_code = c.get("want_error_code");
  const YNode* want_err = c.get("want_error");
  if (!res.ok()) {
    const rego::Error& e = res.error();
    // Must come before the checks on wanted errors. Otherwise a case that accepts any error would
    // pass merely because a feature is unsupported.
    if (e.code == rego::ErrorCode::Unsupported) return "skip:" + e.text;
    if (want_code == nullptr && want_err == nullptr) return "unexpected error: " + e.message();
    if (want_code != nullptr && !code_matches(want_code->text, e.code)) {
      return "wanted " + want_code->text + ", got " + rego::code_name(e.code) + ": " + e.message();
    }
    // The wanted text need only occur somewhere in the message. When a code is given too, both
    // have to match.
    if (want_err != nullptr && e.message().find(want_err->text) == std::string::npos) {
      return "wanted error containing \"" + want_err->text + "\", got: " + e.message();
    }
    return "";
  }
  if (want_code != nullptr || want_err != nullptr) {
    return "wanted an error, got " + std::to_string(res.value().size()) + " result(s)";
  }
  const YNode* want = c.get("want_result");
  // Judged after the query has run, so an unexpected error is still reported as a failure and not
  // hidden behind this skip.
  if (want == nullptr) return "skip:no expected result";
  // Sorts array values inside each binding, on both the actual and the wanted side, for results
  // whose element order is not fixed.
  bool sort_bindings = flag(c, "sort_bindings");
  std::vector<rego::Value> got_rows;
  for (const auto& row : res.value()) {
    std::vector<rego::Entry> es;
    for (const auto& [name, v] : row) {
      rego::Value j = as_json(v);
      es.emplace_back(rego::Value::string(name), sort_bindings ? sorted(j) : j);
    }
    got_rows.push_back(rego::Value::object(std::move(es)));
  }
  std::vector<rego::Value> want_rows;
  for (const auto& row : want->items) {
    // Wanted rows pass through the same value types as the actual ones, so == and < compare like
    // with like.
    rego::Value w = to_value(row);
    if (sort_bindings && w.is_object()) {
      std::vector<rego::Entry> es;
      for (const auto& e : w.entries()) es.emplace_back(e.first, sorted(e.second));
      w = rego::Value::object(std::move(es));
    }
    want_rows.push_back(std::move(w));
  }
  // The order of rows is never significant, so both sides are sorted: rows with x = 2, 1 match x =
  // 1, 2. Repeated rows do count, because the vectors must have equal length.
  std::sort(got_rows.begin(), got_rows.end());
  std::sort(want_rows.begin(), want_rows.end());
  if (got_rows == want_rows) return "";
  // Both lists are printed in sorted order, which may differ from the order in the case file.
  std::string g;
  for (const auto& r : got_rows) g += rego::to_string(r) + " ";
  std::string w;
  for (const auto& r : want_rows) w += rego::to_string(r) + " ";
  return "wanted [" + w + "], got [" + g + "]";
}

}  // namespace

// Returns 0 if nothing failed, 1 if something did, and 77 for a missing folder, the same skip code
// that main() uses.
int run_rego(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::printf("skipped: %s is not a folder\n", dir.c_str());
    return 77;
  }
  std::vector<fs::path> files;
  // The error_code forms of the constructor and of increment() report trouble through ec and do
  // not throw.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file() && it->path().extension() == ".yaml") files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the output repeatable from run to run.
  std::sort(files.begin(), files.end());
  Tally t;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<YNode> docs;
    std::string err;
    std::string rel = fs::relative(f, dir, ec).string();
    if (!YamlReader().read(ss.str(), docs, err)) {
      std::printf("FAIL %s: unreadable YAML: %s\n", rel.c_str(), err.c_str());
      // A file that cannot be parsed counts as one failure, and the remaining files still run.
      ++t.failed;
      continue;
    }
    for (const auto& doc : docs) {
      const YNode* cases = doc.get("cases");
      // Documents without a cases member are passed over and not counted.
      if (cases == nullptr) continue;
      int idx = 0;
      for (const auto& c : cases->items) {
        std::string note = scalar(c, "note");
        // The tag makes module names unique within a document: the first module of the first case
        // in a.yaml is "a.yaml#0/module0.rego". The index restarts with each document.
        std::string out = run_case(c, t, rel + "#" + std::to_string(idx++));
        if (out.empty()) {
          ++t.passed;
        } else if (out.rfind("skip:", 0) == 0) {
          // Drops the five characters of "skip:", leaving the reason as the key to count under.
          ++t.skipped[out.substr(5)];
        } else {
          ++t.failed;
          std::printf("FAIL %s: %s: %s\n", rel.c_str(), note.c_str(), out.c_str());
        }
      }
    }
  }
  int skipped = 0;
  std::string reasons;
  // The map iterates in key order, so reasons are listed alphabetically, each followed by its
  // count.
  for (const auto& [r, n] : t.skipped) {
    skipped += n;
    reasons += (reasons.empty() ? "" : "; ") + r + " " + std::to_string(n);
  }
  int refused = 0;
  std::string features;
  for (const auto& [r, n] : t.modules_refused) {
    refused += n;
    features += (features.empty() ? "" : "; ") + r + " " + std::to_string(n);
  }
  std::printf("modules parsed %d, rejected %d, refused %d%s%s%s\n", t.modules_parsed,
              t.modules_rejected, refused,
              features.empty() ? "" : " (by feature: ", features.c_str(), features.empty() ? "" : ")");
  std::printf("passed %d, skipped %d (by reason: %s), failed %d\n", t.passed, skipped,
              reasons.empty() ? "none" : reasons.c_str(), t.failed);
  // Skipped cases and refused modules do not fail the run; they show up in the two summary lines
  // alone.
  return t.failed > 0 ? 1 : 0;
}

}  // namespace fw_conformance
