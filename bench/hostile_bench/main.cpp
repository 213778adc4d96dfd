// Each hostile input shape at 10 MiB (or the size given as the first argument, in MiB): the
// bare reader's time (libyaml events or the JSON tokenizer), libyaml's event time for the same
// bytes, the time to read the text into the intermediate form, and the time to build the
// semantic model and write the rule-input document, each with its ratio to the reader's (the
// model's also to libyaml's), and the peak resident memory of the run. The caller schema shapes
// build a schema validator over the schemas instead (and check a fixed template of about 11 KB
// against the anyOf one); the caller-rule shapes build the model and run one caller CEL rule
// over it instead of writing the document.
// Times are the process's own CPU seconds (a loaded machine does not inflate them); the model
// build's wall-clock time is printed too. Each
// shape runs in a child process of its own, so its peak is its own and a shape that never ends
// is stopped after a time limit. A second argument runs only the shapes whose name contains it;
// with FW_HOSTILE_IN_PROCESS=1 in the environment they run in this process (for a heap
// profiler that follows one process). With FW_HOSTILE_WRITE_DIR set, each template shape's
// text is also written to a file of that directory, for running the engines over it.
// The validation shapes are built at a fixed size instead (the size their issue measured) and
// validated through the whole pipeline by one engine each (CEL or Rego, the engine in the
// shape's name), as fw-validate does: their "model" column is the validation's CPU time.
// Goal: every ratio <= 10 and every peak <= 1 GiB; every validation shape within 5 s.
//
// The caller-rule shapes follow (or run alone with "caller" as the first argument, a name filter
// as the second): templates with caller CEL, Rego or Guard rules that many files, packages or
// resources would once have multiplied the limits of, each validated whole (built-in rules
// included) by the engine its rules run on, Guard rules by both. Each prints its CPU seconds,
// its peak and how it ended. Goal: every one within 5 s of CPU and 1 GiB, with a report or a
// clear error.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/corpus_bench.hpp"
#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"
#include "formwork/data_source/schema/additional_schema_source.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/parser/parse.hpp"
#include "hostile_shapes.hpp"
#include "report.hpp"
#include "validation_shapes.hpp"

namespace {

using formwork::template_model::model::SemanticModel;

// What a shape's text is read as.
enum class Read {
  Template,
  CallerSchema,           // one caller provider schema, applied over the built-in ones
  CallerSchemaList,       // a JSON array of caller provider schemas, applied in turn
  SchemaOverTemplate,     // a caller provider schema, then a fixed template checked against it
  TemplateCallerCel,      // a template, then one caller CEL rule over each of its resources
  ValidateCel,            // a template at a fixed size, validated by the CEL engine
  ValidateRego,           // the same by the Rego engine
};

struct Shape {
  std::string name;
  std::function<std::string(std::size_t)> make;
  Read read = Read::Template;
  bool deep = false;  // nested past the readers' limit: libyaml is quadratic on it
  std::size_t fixed = 0;  // the validation shapes: built at this count, whatever the size asked
  std::string (*guard_rules)() = nullptr;  // a caller Guard file the validation runs with
};

// Validates the text as fw-validate does, by one engine (with the shape's Guard file, if any);
// false when the validation fails.
bool validate(const std::string& text, const Shape& shape) {
  formwork::validation_engine::EngineConfig config;
  if (shape.guard_rules != nullptr) config.guard_rules.push_back({"shape.guard", shape.guard_rules()});
  const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  std::unique_ptr<formwork::validation_engine::engine::ValidationEngine> engine;
  if (shape.read == Read::ValidateRego) {
    auto built = formwork::rego_engine::RegoEngine::new_with_schema_validator(std::move(config), validator);
    if (!built) return false;
    engine = std::move(built).value();
  } else {
    auto built = formwork::cel_engine::CelEngine::new_with_schema_validator(std::move(config), validator);
    if (!built) return false;
    engine = std::make_unique<formwork::cel_engine::CelEngine>(std::move(built).value());
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return false;
  fw_validate::RunOptions options;
  options.json = true;
  const int status = fw_validate::validate_one(*engine, validator, "shape", text, options, sink, sink);
  std::fclose(sink);
  return status == 0;
}

// Builds a validator over the caller schemas the text holds; for SchemaOverTemplate also
// checks the fixed template against it. False when anything is refused.
bool apply_caller_schemas(const std::string& text, Read read) {
  using formwork::data_source::AdditionalSchemaSource;
  std::vector<AdditionalSchemaSource> sources;
  if (read == Read::CallerSchemaList) {
    for (const auto& schema : formwork::Json::parse(text)) sources.push_back({std::nullopt, schema.dump()});
  } else {
    sources.push_back({std::nullopt, text});
  }
  auto validator = formwork::schema_validator::SchemaValidator::create({std::move(sources)});
  if (!validator) return false;
  if (read != Read::SchemaOverTemplate) return true;
  auto model = SemanticModel::parse(fw_hostile::any_of_branches_template());
  if (!model) return false;
  (void)validator->validate(**model, std::nullopt);
  return true;
}

// The CEL engine with one caller rule that reads every resource's properties, its built-in
// rules left off: the caller rules' input is what the row measures.
const formwork::cel_engine::CelEngine& caller_cel_engine() {
  static const formwork::cel_engine::CelEngine engine = [] {
    formwork::validation_engine::EngineConfig config;
    config.custom_rules.push_back(
        {"caller.json", R"({"rules":[{"rule_id":"C1","resource_type":"AWS::Serverless::Function",)"
                        R"("expression":"has(properties.Runtime) && size(properties) > 0","message":"{name}","severity":"INFO"}]})"});
    static const auto validator = formwork::schema_validator::SchemaValidator::new_default();
    auto built = formwork::cel_engine::CelEngine::new_with_schema_validator(std::move(config), validator);
    if (!built) {
      std::fprintf(stderr, "caller CEL engine: %s\n", built.error().c_str());
      std::exit(1);
    }
    return std::move(built).value();
  }();
  return engine;
}

// Builds the model of the text and runs the caller rule over it; false when either fails.
bool run_caller_cel(const std::string& text) {
  auto model = SemanticModel::parse(text);
  if (!model) return false;
  formwork::validation_engine::engine::ValidateConfig config;
  config.disable_builtin_rules = true;
  return caller_cel_engine().evaluate_rules(*model, config).ok();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall;
  double cpu;  // the process's own CPU time: what a loaded machine does not inflate
};

Timing time_of(const std::function<void()>& fn) {
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - c0};
}

// libyaml's own event time for the bytes, for every shape: JSON texts are YAML flow
// collections, so this is the same yardstick for JSON and YAML (the JSON tokenizer builds
// nothing and is many times faster than any reader that reports what it reads).
double libyaml_cpu(const std::string& text) {
  using namespace formwork::template_model::parser;
  struct NullReceiver : YamlEventReceiver {
    void on_event(const YamlEvent&) override { ++events; }
    std::size_t events = 0;
  };
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    NullReceiver r;
    const Timing t = time_of([&] { (void)run_yaml_events(text, r); });
    if (i == 0 || t.cpu < best) best = t.cpu;
  }
  return best;
}

// Runs in the child: builds the text, times the reader and the work, prints one line.
void run_shape(const Shape& shape, std::size_t bytes) {
  // At most `bytes` long: the model refuses templates past the 10 MiB limit.
  std::size_t n = shape.fixed != 0 ? shape.fixed : fw_hostile::count_for_bytes(shape.make, bytes);
  std::string text = shape.make(n);
  while (shape.fixed == 0 && text.size() > bytes && n > 1) {
    n = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(n) * 0.999 * static_cast<double>(bytes) /
                                                          static_cast<double>(text.size())));
    text = shape.make(n);
  }
  if (const char* dir = std::getenv("FW_HOSTILE_WRITE_DIR"); dir != nullptr && shape.read == Read::Template) {
    // The text itself, for running the engines over it.
    std::string file = std::string(dir) + "/" + shape.name + ".template";
    std::replace(file.begin() + static_cast<std::ptrdiff_t>(std::string(dir).size()) + 1, file.end(), ' ', '_');
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  // The reader's time: best of three (it is short and a stall would dominate it).
  Timing reader = time_of([&] { fw_bench::raw_read(text); });
  for (int i = 0; i < 2; ++i) {
    const Timing again = time_of([&] { fw_bench::raw_read(text); });
    if (again.cpu < reader.cpu) reader = again;
  }
  const double yaml_events = shape.deep ? 0.0 : libyaml_cpu(text);
  // Reading into the intermediate form alone (templates only).
  Timing parse{0, 0};
  const bool is_template = shape.read == Read::Template || shape.read == Read::TemplateCallerCel;
  if (shape.read == Read::TemplateCallerCel) (void)caller_cel_engine();  // built before the clock starts
  if (is_template) parse = time_of([&] { (void)formwork::template_model::parser::parse(text); });
  bool ok = true;
  const Timing work = time_of([&] {
    if (shape.read == Read::ValidateCel || shape.read == Read::ValidateRego) {
      ok = validate(text, shape);
      return;
    }
    if (shape.read == Read::TemplateCallerCel) {
      ok = run_caller_cel(text);
      return;
    }
    if (shape.read != Read::Template) {
      ok = apply_caller_schemas(text, shape.read);
      return;
    }
    auto model = SemanticModel::parse(text);
    ok = model.ok();
    if (ok) ok = formwork::template_model::diagnostic::semantic_model_to_input_json(**model).ok();
  });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ratio = [&](double t) { return reader.cpu > 0 ? t / reader.cpu : 0.0; };
  std::printf("%-28s %6.2f %8.3f %8.3f %8.3f %8.1f %8.3f %8.3f %8.1f %8.1f %9.1f%s\n", shape.name.c_str(),
              static_cast<double>(text.size()) / (1 << 20), reader.cpu, yaml_events, parse.cpu, ratio(parse.cpu),
              work.wall, work.cpu, ratio(work.cpu), yaml_events > 0 ? work.cpu / yaml_events : 0.0,
              static_cast<double>(usage.ru_maxrss) / 1024, ok ? "" : "  (refused)");
  std::fflush(stdout);
}

// ---- caller-rule shapes ---------------------------------------------------------------------

struct CallerShape {
  const char* name;
  std::function<std::string()> make;  // the template
  const char* engine;                 // "cel", "rego" or "both" (Guard rules only)
  std::vector<formwork::validation_engine::ExternalRuleSource> rules;
  std::vector<formwork::validation_engine::ExternalRuleSource> guard;
};

std::string topics(int n, const std::string& extra = "") {
  std::string t = "Resources:\n";
  for (int i = 0; i < n; ++i) t += "  T" + std::to_string(i) + ":\n    Type: AWS::SNS::Topic\n" + extra;
  return t;
}

// `bytes` of a and b in no order a pattern's automaton can settle on (a fixed sequence), so a
// search of a[ab]{200}c through it does the work of the slowest automaton.
std::string mixed_ab(std::size_t bytes) {
  std::string t(bytes, 'a');
  std::uint32_t x = 12345;
  for (char& c : t) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) & 1u) c = 'b';
  }
  return t;
}

// Topics named by one parameter whose default is `bytes` long.
std::string topics_named_by_long_default(int n, std::size_t bytes) {
  std::string t = "Parameters:\n  Name:\n    Type: String\n    Default: " + mixed_ab(bytes) + "\n";
  return t + topics(n, "    Properties:\n      TopicName: !Ref Name\n");
}

std::string buckets(int n) {
  std::string t = "Resources:\n";
  for (int i = 0; i < n; ++i) t += "  B" + std::to_string(i) + ":\n    Type: AWS::S3::Bucket\n";
  return t;
}

std::string bucket_with_big_metadata(std::size_t bytes) {
  return "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n    Metadata:\n      Big: " + mixed_ab(bytes) + "\n";
}

std::string cel_rules(int copies, const std::string& type, const std::string& expression) {
  std::string r = "{\"rules\": [";
  for (int i = 0; i < copies; ++i) {
    if (i > 0) r += ", ";
    r += "{\"rule_id\": \"C" + std::to_string(i) + "\", \"resource_type\": \"" + type + "\", \"expression\": \"" +
         expression + "\", \"message\": \"Resource {name} breaks policy " + std::to_string(i) +
         "\", \"severity\": \"WARN\"}";
  }
  return r + "]}";
}

std::vector<formwork::validation_engine::ExternalRuleSource> copies(int n, const std::string& stem,
                                                                    const std::function<std::string(int)>& text) {
  std::vector<formwork::validation_engine::ExternalRuleSource> out;
  for (int i = 0; i < n; ++i) out.push_back({stem + std::to_string(i), text(i)});
  return out;
}

std::string guard_regex_clauses(int) {
  std::string g = "rule r1 {\n";
  for (int i = 0; i < 10; ++i) g += "  Resources.Bucket.Metadata.Big != /a[ab]{200}c/\n";
  return g + "}\n";
}

std::string rego_pairs_package(int i) {
  return "package custom.p" + std::to_string(i) +
         "\nimport rego.v1\nks := numbers.range(1, 300)\nviolation contains v if {\n"
         "  some a, ra in input.resources\n  some b, rb in input.resources\n  some c in ks\n"
         "  ra.properties == rb.properties\n  c < 0\n  v := {\"rule_id\": \"C1\", \"message\": \"m\", "
         "\"severity\": \"warn\"}\n}\n";
}

std::vector<CallerShape> caller_shapes() {
  using formwork::validation_engine::ExternalRuleSource;
  return {
      {"3 Guard regex files, 300 KB", [] { return bucket_with_big_metadata(300 * 1024); }, "both", {},
       copies(3, "regex", guard_regex_clauses)},
      {"6 Rego packages, 250 topics", [] { return topics(250); }, "rego", copies(6, "p", rego_pairs_package), {}},
      {"CEL pairs per topic, 800", [] { return topics(800); }, "cel",
       {{"cross.json", cel_rules(1, "AWS::SNS::Topic", "resources.all(a, resources.all(b, a != b || b == a))")}}, {}},
      {"CEL matches per topic, 64 KB", [] { return topics_named_by_long_default(200, 64 * 1024); }, "cel",
       {{"matches.json", cel_rules(1, "AWS::SNS::Topic", "properties.TopicName.matches('a[ab]{200}c')")}}, {}},
      {"Rego regex.match x300, 64 KB", [] { return topics_named_by_long_default(1, 64 * 1024); }, "rego",
       {{"m.rego",
         "package custom.m\nimport rego.v1\nt := input.resources.T0.properties.TopicName\n"
         "hits := [i | some i in numbers.range(1, 300); regex.match(\"a[ab]{200}c\", t)]\n"
         "violation contains v if {\n  v := {\"rule_id\": \"C1\", \"message\": sprintf(\"hits=%d len=%d\", "
         "[count(hits), count(t)]), \"severity\": \"warn\"}\n}\n"}},
       {}},
      {"Rego model builtin x5", [] { return topics(20); }, "rego",
       {{"h.rego",
         "package custom.h\nimport rego.v1\n"
         "xs := [count(chosen_list_alternatives(\"T0\", \"Properties.Policies\")) | some i in numbers.range(1, 5)]\n"
         "violation contains v if { v := {\"rule_id\": \"H\", \"message\": sprintf(\"%v\", [xs]), "
         "\"severity\": \"warn\"} }\n"}},
       {}},
      {"100 CEL rules of true, 10k buckets", [] { return buckets(10000); }, "cel",
       {{"true.json", cel_rules(100, "AWS::S3::Bucket", "true")}}, {}},
      {"100 Rego rule ids, 10k buckets", [] { return buckets(10000); }, "rego",
       {{"every.rego",
         "package custom.buckets\nimport rego.v1\nviolation contains v if {\n  some id, r in input.resources\n"
         "  r.resourceType == \"AWS::S3::Bucket\"\n  some k in numbers.range(0, 99)\n"
         "  v := {\"rule_id\": sprintf(\"C%d\", [k]), \"severity\": \"warn\", \"resource_id\": id, "
         "\"message\": sprintf(\"Bucket %s breaks policy %d\", [id, k])}\n}\n"}},
       {}},
      {"100 Guard files, 10k buckets", [] { return buckets(10000); }, "both", {},
       copies(100, "g", [](int i) {
         return "rule C" + std::to_string(i) + " {\n  Resources.*[ Type == 'AWS::S3::Bucket' ].Properties exists\n}\n";
       })},
  };
}

// Runs in the child: builds the engine, validates the template, prints one line.
void run_caller_shape(const CallerShape& shape, const char* engine_name) {
  namespace ve = formwork::validation_engine::engine;
  const std::string text = shape.make();
  static const auto validator = formwork::schema_validator::SchemaValidator::new_default();
  formwork::validation_engine::EngineConfig config;
  config.custom_rules = shape.rules;
  config.guard_rules = shape.guard;
  const double c0 = cpu_seconds();
  std::string outcome;
  std::unique_ptr<ve::ValidationEngine> engine;
  if (std::string(engine_name) == "rego") {
    auto built = formwork::rego_engine::RegoEngine::new_with_schema_validator(std::move(config), validator);
    if (built) engine = std::move(built).value();
    else outcome = "refused: " + built.error();
  } else {
    auto built = formwork::cel_engine::CelEngine::new_with_schema_validator(std::move(config), validator);
    if (built) engine = std::make_unique<formwork::cel_engine::CelEngine>(std::move(built).value());
    else outcome = "refused: " + built.error();
  }
  if (engine) {
    auto report = ve::validate_bytes_with_path(*engine, validator, text, {}, "t.yaml");
    if (report) {
      outcome = std::to_string(report->diagnostics.size()) + " findings";
      if (report->metadata.budget_exhaustions)
        for (const auto& b : *report->metadata.budget_exhaustions) outcome += ", " + b.kind;
    } else {
      outcome = "error: " + report.error().text();
    }
  }
  const double cpu = cpu_seconds() - c0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (outcome.size() > 110) outcome = outcome.substr(0, 107) + "...";
  std::printf("%-34s %-5s %7.2f %6.2f %9.1f  %s\n", shape.name, engine_name,
              static_cast<double>(text.size()) / (1 << 20), cpu, static_cast<double>(usage.ru_maxrss) / 1024,
              outcome.c_str());
  std::fflush(stdout);
}

void run_caller_shapes(const std::string& only, bool in_process) {
  std::printf("%-34s %-5s %7s %6s %9s  %s\n", "caller-rule shape", "eng", "MiB", "cpu_s", "peak_MiB", "outcome");
  std::fflush(stdout);
  for (const auto& shape : caller_shapes()) {
    if (!only.empty() && std::string(shape.name).find(only) == std::string::npos) continue;
    const std::string which = shape.engine;
    for (const char* engine : {"cel", "rego"}) {
      if (which != "both" && which != engine) continue;
      if (in_process) {
        run_caller_shape(shape, engine);
        continue;
      }
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(120);
        run_caller_shape(shape, engine);
        std::_Exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFSIGNALED(status)) std::printf("%-34s %-5s stopped by signal %d\n", shape.name, engine, WTERMSIG(status));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "caller") {
    const char* in_process_env = std::getenv("FW_HOSTILE_IN_PROCESS");
    run_caller_shapes(argc > 2 ? argv[2] : "", in_process_env != nullptr && std::string(in_process_env) == "1");
    return 0;
  }
  const double mib = argc > 1 ? std::atof(argv[1]) : 10.0;
  const auto bytes = static_cast<std::size_t>(mib * (1 << 20));
  const unsigned limit_s = 600;
  using namespace fw_hostile;
  std::vector<Shape> shapes = {
      {"colliding sibling keys", colliding_sibling_keys},
      {"outputs", many_outputs},
      {"self-referencing DependsOn", self_depends_on},
      {"SAM functions", sam_functions},
      {"template Metadata keys", metadata_keys},
      {"resource Metadata keys", resource_metadata_keys},
      {"Rules", many_rules},
      {"mapping keys", mapping_keys},
      {"input-document members", many_resources},
      {"dense YAML scalars", dense_yaml_scalars},
      {"duplicate YAML keys", duplicate_keys},
      {"duplicate JSON keys", duplicate_json_keys},
      {"nested explicit YAML keys", nested_explicit_keys},
      {"nested Password keys", nested_passwords},
      {"same-size hook targets", same_size_hook_targets},
      {"long intrinsic-like keys", long_function_keys},
      {"long YAML keys", long_yaml_keys},
      {"nested JSON arrays", nested_json_arrays},
      {"JSON nested too deep", json_too_deep, Read::Template, true},
      {"YAML nested too deep", yaml_too_deep, Read::Template, true},
      {"Sub of a long default", sub_of_long_default},
      {"wide Or conditions", wide_or_conditions},
      {"Not condition chain", not_condition_chain},
      {"SAM Globals product", sam_globals_product},
      {"SAM Globals, caller CEL rule", sam_globals_product, Read::TemplateCallerCel},
      {"reference under long keys", nested_keys_with_reference},
      {"caller schema members", overlay_schema_members, Read::CallerSchema},
      {"caller schemas of one type", overlays_of_one_type, Read::CallerSchemaList},
      {"caller schema anyOf branches", overlay_any_of_branches, Read::SchemaOverTemplate},
  };
  // The validation shapes, each by both engines.
  struct ValidationShape {
    const char* name;
    std::string (*make)(std::size_t);
    std::size_t count;
    std::string (*guard_rules)() = nullptr;
  };
  const ValidationShape validation_shapes[] = {
      {"topics of one name", topics_of_one_name, 4000},
      {"exclusive named topics", exclusive_named_topics, 1000},
      {"circle of long IDs", circle_of_long_ids, 1500},
      {"long Guard check", plain_topics, 10000, long_guard_check},
      {"conditional statements", role_of_conditional_statements, 20},
      {"conditional actions", statement_of_conditional_actions, 80},
      {"one statement object, conditional actions", statement_object_of_conditional_actions, 80},
      {"join of one parameter", join_of_one_parameter, 20000},
      {"wide Or topics", wide_or_topics, 1000},
  };
  for (const auto& v : validation_shapes) {
    for (const Read engine : {Read::ValidateCel, Read::ValidateRego}) {
      Shape shape{std::string(v.name) + (engine == Read::ValidateCel ? " (cel)" : " (rego)"), v.make, engine};
      shape.fixed = v.count;
      shape.guard_rules = v.guard_rules;
      shapes.push_back(std::move(shape));
    }
  }
  std::printf("%-28s %6s %8s %8s %8s %8s %8s %8s %8s %8s %9s\n", "shape", "MiB", "reader_s", "libyaml_s", "parse_s",
              "ratio", "wall_s", "model_s", "ratio", "/libyaml", "peak_MiB");
  std::fflush(stdout);
  const std::string only = argc > 2 ? argv[2] : "";
  const char* in_process_env = std::getenv("FW_HOSTILE_IN_PROCESS");
  const bool in_process = in_process_env != nullptr && std::string(in_process_env) == "1";
  for (const auto& shape : shapes) {
    if (!only.empty() && shape.name.find(only) == std::string::npos) continue;
    if (in_process) {
      run_shape(shape, bytes);
      continue;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(limit_s);
      run_shape(shape, bytes);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
      std::printf("%-28s stopped by signal %d (limit %u s)\n", shape.name.c_str(), WTERMSIG(status), limit_s);
  }
  std::printf("\n");
  run_caller_shapes(only, in_process);
  return 0;
}
