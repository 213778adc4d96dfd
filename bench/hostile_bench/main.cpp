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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/corpus_bench.hpp"
#include "formwork/cel_engine/cel_engine.hpp"
#include "formwork/rego_engine/rego_engine.hpp"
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

}  // namespace

int main(int argc, char** argv) {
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
  return 0;
}
