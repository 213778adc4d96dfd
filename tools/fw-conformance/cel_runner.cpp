// Runs the CEL conformance files: every case in scope is compiled and evaluated and its
// result compared with the expected one; cases that need features outside our CEL
// (protobuf messages, enums, optionals, extension libraries, static type checking) are
// counted as skipped, by reason.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cel_textproto.hpp"
#include "formwork/cel/cel.hpp"
#include "runner.hpp"

namespace fw_conformance {

namespace {

namespace cel = formwork::cel;

// A case that needs a feature outside our scope.
struct OutOfScope {
  // Thrown while a case is decoded or run and caught in run_cel, which uses this text as the tally
  // key. Equal texts are counted together, so use the same wording for the same cause.
  std::string reason;
};

const char* const kProtobuf = "protobuf messages";

// Whole files whose subject is outside our CEL.
const char* file_reason(const std::string& stem) {
  // The length check requires something before the suffix: "math_ext" matches, a bare "_ext" does
  // not.
  if (stem.size() > 4 && stem.ends_with("_ext")) return "extension libraries";
  if (stem == "enums") return "enums";
  if (stem == "optionals") return "optionals";
  return nullptr;
}

// A missing field reads as 0, because the protobuf text format may leave out fields that hold
// their default value.
std::int64_t to_i64(const TextNode* n) { return n ? std::strtoll(n->scalar.c_str(), nullptr, 10) : 0; }

double to_double(const std::string& s) {
  // The lower-cased copy serves only to recognise the special names in any letter case; ordinary
  // numbers are converted from the original text.
  std::string l;
  for (char c : s) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l == "inf" || l == "infinity") return INFINITY;
  if (l == "-inf" || l == "-infinity") return -INFINITY;
  if (l == "nan") return NAN;
  return std::strtod(s.c_str(), nullptr);
}

cel::Value to_value(const TextNode& v);

cel::Value object_value(const TextNode& any) {
  // The type URL is compared with its brackets, because the reader keeps them in the field name. A
  // message of another type ends in the throw below, so its case is skipped and not failed.
  for (const TextNode& f : any.fields) {
    if (f.name == "[type.googleapis.com/google.protobuf.Duration]")
      return cel::Value::duration({to_i64(f.find("seconds")), static_cast<std::int32_t>(to_i64(f.find("nanos")))});
    if (f.name == "[type.googleapis.com/google.protobuf.Timestamp]")
      return cel::Value::timestamp({to_i64(f.find("seconds")), static_cast<std::int32_t>(to_i64(f.find("nanos")))});
  }
  throw OutOfScope{kProtobuf};
}

// A cel.expr.Value message.
cel::Value to_value(const TextNode& v) {
  if (v.fields.empty()) throw OutOfScope{"empty value"};
  // The message holds one value, and the name of its first field tells the kind; later fields are
  // not looked at.
  const TextNode& f = v.fields.front();
  if (f.name == "null_value") return cel::Value::null();
  if (f.name == "bool_value") return cel::Value::boolean(f.scalar == "true");
  if (f.name == "int64_value") return cel::Value::integer(std::strtoll(f.scalar.c_str(), nullptr, 10));
  if (f.name == "uint64_value") return cel::Value::uinteger(std::strtoull(f.scalar.c_str(), nullptr, 10));
  if (f.name == "double_value") return cel::Value::dbl(to_double(f.scalar));
  if (f.name == "string_value") return cel::Value::string(f.scalar);
  if (f.name == "bytes_value") return cel::Value::bytes(f.scalar);
  if (f.name == "type_value") return cel::Value::type(f.scalar);
  if (f.name == "list_value") {
    std::vector<cel::Value> items;
    for (const TextNode* x : f.all("values")) items.push_back(to_value(*x));
    return cel::Value::list(std::move(items));
  }
  if (f.name == "map_value") {
    auto m = std::make_shared<cel::MapValue>();
    for (const TextNode* e : f.all("entries")) {
      const TextNode* k = e->find("key");
      const TextNode* x = e->find("value");
      // An entry that lacks its key or value, or that insert refuses, makes the whole case out of
      // scope instead of leaving a shorter map to compare against.
      if (!k || !x || !m->insert(to_value(*k), to_value(*x))) throw OutOfScope{"malformed map"};
    }
    return cel::Value::map(std::move(m));
  }
  if (f.name == "object_value") return object_value(f);
  if (f.name == "enum_value") throw OutOfScope{"enums"};
  throw OutOfScope{"value kind " + f.name};
}

// Exact equality for expected results: kinds must agree, NaN matches NaN.
bool same(const cel::Value& a, const cel::Value& b) {
  // Comes before the switch because the branches read both values through the accessors of a's
  // kind.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case cel::Kind::Double:
      // NaN compares unequal even to itself, so without the isnan test a correct NaN result would
      // fail. Zero and negative zero count as the same here.
      return (std::isnan(a.as_double()) && std::isnan(b.as_double())) || a.as_double() == b.as_double();
    case cel::Kind::List: {
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!same(x[i], y[i])) return false;
      return true;
    }
    case cel::Kind::Map: {
      // With equal sizes and distinct keys, finding each of a's keys in b is enough: b has no room
      // for a key that a lacks. The order of entries does not matter.
      if (a.as_map().size() != b.as_map().size()) return false;
      for (const auto& [k, v] : a.as_map().entries()) {
        const cel::Value* w = b.as_map().find(k);
        if (!w || !same(v, *w)) return false;
      }
      return true;
    }
    // Two unknowns match without a look at what made them unknown.
    case cel::Kind::Unknown: return true;
    default: return cel::equal(a, b);
  }
}

std::string show(const cel::Value& v) {
  switch (v.kind()) {
    case cel::Kind::Null: return "null";
    case cel::Kind::Bool: return v.as_bool() ? "true" : "false";
    case cel::Kind::Int: return std::to_string(v.as_int());
    case cel::Kind::Uint: return std::to_string(v.as_uint()) + "u";
    case cel::Kind::Double: {
      std::ostringstream s;
      // 17 significant digits tell any two different doubles apart, so an "expected X, got Y"
      // message does not show the same number twice.
      s.precision(17);
      s << v.as_double();
      return s.str();
    }
    case cel::Kind::String: return "\"" + v.as_string() + "\"";
    case cel::Kind::Bytes: return "b\"" + v.as_string() + "\"";
    case cel::Kind::Type: return "type(" + v.as_string() + ")";
    case cel::Kind::List: {
      std::string s = "[";
      // The text is longer than the opening bracket once an item has been written, so the
      // separator goes before the second and later items: "[1, 2]". The map branch works the same
      // way.
      for (const auto& x : v.as_list()) s += (s.size() > 1 ? ", " : "") + show(x);
      return s + "]";
    }
    case cel::Kind::Map: {
      std::string s = "{";
      for (const auto& [k, x] : v.as_map().entries()) s += (s.size() > 1 ? ", " : "") + show(k) + ": " + show(x);
      return s + "}";
    }
    case cel::Kind::Duration:
    case cel::Kind::Timestamp:
      return std::string(v.type_name()) + "(" + std::to_string(v.as_instant().seconds) + "s " +
             std::to_string(v.as_instant().nanos) + "ns)";
    default: return std::string(v.type_name());
  }
}

struct Tally {
  int passed = 0;
  int failed = 0;
  // Reason to number of cases. The map is ordered, so the summary lists reasons alphabetically and
  // reads alike from run to run.
  std::map<std::string, int> skipped;
  void skip(const std::string& reason) { ++skipped[reason]; }
};

// Runs one test; returns an empty string when it passes, else what went wrong.
std::string run_case(const TextNode& t) {
  // A case that only asks for type checking has no result to compare, so it is skipped before
  // anything is compiled.
  if (const TextNode* c = t.find("check_only"); c && c->scalar == "true") throw OutOfScope{"static type checking"};
  cel::CompileOptions opts;
  if (const TextNode* m = t.find("disable_macros"); m && m->scalar == "true") opts.macros = false;
  if (const TextNode* c = t.find("container")) opts.container = c->scalar;

  cel::Context ctx;
  for (const TextNode* b : t.all("bindings")) {
    const TextNode* key = b->find("key");
    const TextNode* ev = b->find("value");
    if (!key || !ev) throw OutOfScope{"malformed binding"};
    // A binding nests two levels: the entry's "value" is a wrapper that holds either a plain
    // "value" or an "unknown" mark. Looking only at the outer one would hand the wrapper itself to
    // to_value.
    if (const TextNode* v = ev->find("value")) ctx.set_variable(key->scalar, to_value(*v));
    else if (ev->find("unknown")) ctx.set_unknown(key->scalar);
    else throw OutOfScope{"error bindings"};
  }

  // The expected outcome.
  enum class Want { Value, Error, Unknown } want = Want::Value;
  // The default outcome: a case that names no expectation must evaluate to true.
  cel::Value expected = cel::Value::boolean(true);
  if (const TextNode* v = t.find("value")) expected = to_value(*v);
  else if (const TextNode* tr = t.find("typed_result")) {
    const TextNode* r = tr->find("result");
    // A typed result without "result" states only a type, which leaves nothing to compare at run
    // time.
    if (!r) throw OutOfScope{"static type checking"};
    expected = to_value(*r);
  } else if (t.find("eval_error") || t.find("any_eval_errors")) want = Want::Error;
  else if (t.find("unknown") || t.find("any_unknowns")) want = Want::Unknown;

  const TextNode* expr = t.find("expr");
  if (!expr) return "no expression";
  auto program = cel::compile(expr->scalar, opts);
  if (!program.ok()) {
    const std::string& msg = program.error().message;
    // The wording of the compile error decides whether the case is out of scope. This comes before
    // the check for a wanted error, or a case using an unsupported feature would pass merely
    // because it failed to compile. Rewording those compiler messages changes the counts.
    if (msg.find("message construction") != std::string::npos) throw OutOfScope{kProtobuf};
    if (msg.find("optional") != std::string::npos) throw OutOfScope{"optionals"};
    // An expected error may show up at compile time or during evaluation; both satisfy the case.
    if (want == Want::Error) return {};
    return "compile error: " + program.error().text();
  }
  auto result = cel::evaluate(program.value(), ctx);
  if (!result.ok()) {
    if (want == Want::Error) return {};
    return "error: " + result.error().text();
  }
  const cel::Value& got = result.value();
  if (want == Want::Error) return "expected an error, got " + show(got);
  if (want == Want::Unknown) return got.is_unknown() ? std::string() : "expected unknown, got " + show(got);
  if (!same(expected, got)) return "expected " + show(expected) + ", got " + show(got);
  return {};
}

}  // namespace

int run_cel(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".textproto") files.push_back(e.path());
  // Directory iteration has no specified order; sorting makes the report repeatable.
  std::sort(files.begin(), files.end());

  Tally tally;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    TextNode root;
    std::string err;
    if (!parse_text_proto(buf.str(), root, err)) {
      std::printf("%s: cannot read: %s\n", path.filename().c_str(), err.c_str());
      // A file that cannot be parsed counts as one failure, since the number of its cases is not
      // known.
      ++tally.failed;
      continue;
    }
    const std::string stem = path.stem().string();
    const char* reason = file_reason(stem);
    for (const TextNode* section : root.all("section")) {
      const TextNode* sname = section->find("name");
      for (const TextNode* test : section->all("test")) {
        // The file is still parsed and walked so that the skip count is in cases, not files.
        if (reason) {
          tally.skip(reason);
          continue;
        }
        const TextNode* tname = test->find("name");
        std::string id = stem + "/" + (sname ? sname->scalar : "?") + "/" + (tname ? tname->scalar : "?");
        // Only OutOfScope is caught, and for one test at a time, so a skipped case does not stop
        // the ones after it.
        try {
          std::string problem = run_case(*test);
          if (problem.empty()) {
            ++tally.passed;
            if (std::getenv("FW_CEL_VERBOSE")) std::printf("PASS %s\n", id.c_str());
          } else {
            ++tally.failed;
            const TextNode* expr = test->find("expr");
            std::printf("FAIL %s: %s [%s]\n", id.c_str(), problem.c_str(), expr ? expr->scalar.c_str() : "");
          }
        } catch (const OutOfScope& s) {
          if (std::getenv("FW_CEL_VERBOSE")) std::printf("SKIP %s: %s\n", id.c_str(), s.reason.c_str());
          tally.skip(s.reason);
        }
      }
    }
  }
  int skipped = 0;
  std::string reasons;
  // Builds the total and the list together, for example "enums 12, optionals 3" with a total of
  // 15.
  for (const auto& [r, n] : tally.skipped) {
    skipped += n;
    reasons += (reasons.empty() ? "" : ", ") + r + " " + std::to_string(n);
  }
  std::printf("passed %d, skipped %d (by reason %s), failed %d\n", tally.passed, skipped,
              reasons.empty() ? "none" : reasons.c_str(), tally.failed);
  // Skipped cases do not affect the exit status; a single failure, including an unreadable file,
  // makes it 1.
  return tally.failed > 0 ? 1 : 0;
}

}  // namespace fw_conformance
