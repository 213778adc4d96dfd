// schema-compile: produces the compiled-schema document and the documents derived
// from it.
//
//   schema-compile generate --providers DIR --sam FILE --out DIR [--overrides FILE]
//                           [--attributes FILE] [--corrections FILE]
//   schema-compile derive --out DIR [--overrides FILE] [--attributes FILE]
//
// `generate` compiles every provider schema of DIR (file name order) and the
// serverless resource types of the SAM schema, writes compiled_schemas.json, reads
// it back and writes the derived documents. `derive` only re-derives from the
// compiled_schemas.json already in the output folder. `--attributes` names the GetAtt
// attribute list of the public resource specification, whose names (and types) are
// added to the schema-derived ones. Output is deterministic.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/data_source/schema/compiler.hpp"
#include "formwork/data_source/schema/derived_documents.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

namespace fs = std::filesystem;
using formwork::Json;
namespace cs = formwork::data_source::compiled_schema;
namespace sj = formwork::data_source::schema_json;
namespace dv = formwork::data_source::derived;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    out << text;
  }
  fs::rename(tmp, p);
}

// Every local definition name that the value refers to, directly or through the
// definitions it reaches.
std::set<std::string> reachable_definitions(const Json& start, const Json& definitions) {
  constexpr std::string_view prefix = "#/definitions/";
  std::set<std::string> seen;
  std::vector<const Json*> work{&start};
  while (!work.empty()) {
    const Json* v = work.back();
    work.pop_back();
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        if (it.key() == "$ref" && it.value().is_string()) {
          const auto& ref = it.value().get_ref<const std::string&>();
          if (ref.rfind(prefix, 0) == 0) {
            std::string name = ref.substr(prefix.size());
            if (seen.insert(name).second && definitions.contains(name)) {
              work.push_back(&definitions[name]);
            }
          }
        } else {
          work.push_back(&it.value());
        }
      }
    } else if (v->is_array()) {
      for (const auto& e : *v) work.push_back(&e);
    }
  }
  return seen;
}

// The provider-schema form of each serverless resource type of the SAM schema:
// the members of its Properties definition at the top level, with only the
// definitions those reach.
std::map<std::string, Json> sam_provider_schemas(const Json& sam) {
  std::map<std::string, Json> out;
  const Json& defs = sam.at("definitions");
  for (auto it = defs.begin(); it != defs.end(); ++it) {
    const Json& res = it.value();
    if (!res.is_object() || !res.contains("properties")) continue;
    const Json& props = res["properties"];
    if (!props.contains("Type") || !props.contains("Properties")) continue;
    const Json& type_enum = props["Type"].value("enum", Json::array());
    if (type_enum.size() != 1 || !type_enum[0].is_string()) continue;
    std::string type_name = type_enum[0].get<std::string>();
    if (type_name.rfind("AWS::Serverless::", 0) != 0) continue;
    const Json& ref = props["Properties"].value("$ref", Json());
    if (!ref.is_string()) continue;
    std::string target = ref.get<std::string>().substr(std::string("#/definitions/").size());
    if (!defs.contains(target)) continue;
    const Json& body = defs[target];

    Json schema = Json::object();
    schema["typeName"] = type_name;
    schema["properties"] = body.value("properties", Json::object());
    schema["required"] = body.value("required", Json::array());
    if (body.contains("additionalProperties")) {
      schema["additionalProperties"] = body["additionalProperties"];
    }
    Json used = Json::object();
    for (const auto& name : reachable_definitions(schema["properties"], defs)) {
      if (defs.contains(name)) used[name] = defs[name];
    }
    schema["definitions"] = std::move(used);
    out[type_name] = std::move(schema);
  }
  return out;
}

// Curated corrections of provider schemas, by type name: `remove_required` lists names the
// provider schema marks required that a template need not set. A correction that no longer
// applies (unknown type, name not required) stops the tool, so stale entries are noticed.
using Corrections = std::map<std::string, Json>;

Corrections load_corrections(const std::string& path) {
  if (path.empty()) return {};
  Json doc = Json::parse(read_file(path));
  if (!doc.is_object()) throw std::runtime_error(path + ": not an object");
  Corrections out;
  for (auto it = doc.begin(); it != doc.end(); ++it) out[it.key()] = it.value();
  return out;
}

void apply_correction(const std::string& type_name, const Json& correction, Json& schema) {
  const Json& names = correction.value("remove_required", Json::array());
  Json& required = schema["required"];
  for (const auto& name : names) {
    auto found = std::find(required.begin(), required.end(), name);
    if (found == required.end()) {
      throw std::runtime_error("correction of " + type_name + ": " + name.dump() + " is not required");
    }
    required.erase(found);
  }
}

dv::GetattOverrides load_overrides(const std::string& path) {
  if (path.empty()) return {};
  auto parsed = dv::parse_getatt_return_type_overrides(read_file(path));
  if (!parsed.ok()) throw std::runtime_error(parsed.error());
  return parsed.value();
}

dv::ExtraGetattAttributes load_attributes(const std::string& path) {
  if (path.empty()) return {};
  auto parsed = dv::parse_spec_attributes(read_file(path));
  if (!parsed.ok()) throw std::runtime_error(path + ": " + parsed.error());
  return parsed.value();
}

void derive(const fs::path& out_dir, const std::string& compiled_text,
            const dv::GetattOverrides& overrides, const dv::ExtraGetattAttributes& attributes) {
  auto schemas = sj::read_compiled_schemas(compiled_text);
  if (!schemas.ok()) throw std::runtime_error("compiled schemas: " + schemas.error().message);
  auto docs = dv::derive_documents(schemas.value(), overrides, attributes);
  for (const auto& [name, doc] : docs.named()) {
    write_file(out_dir / (name + ".json"), dv::document_text(*doc));
  }
  std::cerr << "derived documents for " << schemas.value().size() << " resource types\n";
}

int run(int argc, char** argv) {
  if (argc < 2) throw std::runtime_error("usage: schema-compile generate|derive [options]");
  std::string mode = argv[1];
  std::map<std::string, std::string> opts;
  for (int i = 2; i + 1 < argc; i += 2) opts[argv[i]] = argv[i + 1];
  if (!opts.count("--out")) throw std::runtime_error("--out DIR is required");
  fs::path out_dir = opts["--out"];
  auto overrides = load_overrides(opts.count("--overrides") ? opts["--overrides"] : "");
  auto attributes = load_attributes(opts.count("--attributes") ? opts["--attributes"] : "");

  if (mode == "derive") {
    derive(out_dir, read_file(out_dir / "compiled_schemas.json"), overrides, attributes);
    return 0;
  }
  if (mode != "generate") throw std::runtime_error("unknown mode " + mode);
  if (!opts.count("--providers") || !opts.count("--sam")) {
    throw std::runtime_error("generate needs --providers DIR and --sam FILE");
  }

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(opts["--providers"])) {
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());

  auto corrections = load_corrections(opts.count("--corrections") ? opts["--corrections"] : "");
  sj::CompiledSchemaMap compiled;
  for (const auto& f : files) {
    Json schema = Json::parse(read_file(f));
    if (!schema.is_object() || !schema.contains("typeName") || !schema["typeName"].is_string()) {
      throw std::runtime_error(f.string() + ": no typeName");
    }
    std::string type_name = schema["typeName"].get<std::string>();
    if (compiled.count(type_name)) throw std::runtime_error("duplicate type " + type_name);
    if (auto c = corrections.find(type_name); c != corrections.end()) {
      apply_correction(type_name, c->second, schema);
      corrections.erase(c);
    }
    compiled[type_name] = cs::compile_schema_with(type_name, schema, /*ref_only=*/true);
  }
  if (!corrections.empty()) throw std::runtime_error("correction of an unknown type " + corrections.begin()->first);
  std::size_t provider_count = compiled.size();
  for (const auto& [type_name, schema] : sam_provider_schemas(Json::parse(read_file(opts["--sam"])))) {
    if (compiled.count(type_name)) throw std::runtime_error("duplicate type " + type_name);
    compiled[type_name] = cs::compile_schema_with(type_name, schema, /*ref_only=*/true);
  }
  std::cerr << "compiled " << provider_count << " provider schemas and "
            << compiled.size() - provider_count << " serverless types\n";

  std::string text = dv::document_text(sj::to_json(compiled));
  write_file(out_dir / "compiled_schemas.json", text);
  derive(out_dir, text, overrides, attributes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "schema-compile: " << e.what() << "\n";
    return 1;
  }
}
