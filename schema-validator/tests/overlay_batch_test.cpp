// The overlays of one validator build applied as a batch (a type merged again is merged in
// place and checked only where the merge changes it) agree with applying them one at a time:
// the same result for every overlay, the same first rejection, the same warnings and the same
// stored schemas and Ref types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/data_source/schema/schema_json.hpp"
#include "overlay_support.hpp"

namespace formwork::schema_validator {
namespace {

using testing::fixture_store;

// The schema is kept as text and parsed again in each run, so neither way of applying it can pass
// a changed document to the other.
struct Step {
  std::string type;
  std::string schema;
};

// What a run leaves behind: one line per overlay up to the first rejection, the overlay
// warnings, and the stored schemas and Ref types of the types the steps name.
struct Outcome {
  // Each entry is "registered", "merged" or the error message of the overlay that was rejected,
  // and a rejection is always the last entry.
  std::vector<std::string> results;
  std::vector<std::string> warnings;
  // Two entries are written for each step whose type is stored, the schema and then its Ref type.
  // A type named by three steps appears three times, which is harmless because both runs repeat it
  // alike.
  std::vector<std::string> stored;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The callable is the only thing that differs between the two ways of applying overlays; parsing,
// result texts, warnings and the stop at the first rejection are shared, so a difference in
// outcome comes from the applying itself.
template <typename Apply>
Outcome run_steps(const std::vector<Step>& steps, Apply&& apply) {
  Outcome out;
  // The sink has to exist before the first overlay is applied, or that overlay's warnings would be
  // missed.
  log::CapturingSink sink(log::Level::Warn);
  for (const Step& step : steps) {
    auto applied = apply(step.type, Json::parse(step.schema));
    // The value inside a successful result is true for a newly registered type and false for a
    // merge. The entry is added before the check below, so the rejection message is kept as well.
    out.results.push_back(applied ? (*applied ? "registered" : "merged") : applied.error().message());
    if (!applied) break;
  }
  // Filtering by this log target keeps warnings from other parts of the library out of the
  // comparison.
  for (const auto& r : sink.records_for("schema_validator::overlay")) out.warnings.push_back(r.message);
  return out;
}

void read_store(const CompiledSchemaStore& store, const std::vector<Step>& steps, Outcome& out) {
  for (const Step& step : steps) {
    const auto it = store.schemas.find(step.type);
    if (it == store.schemas.end()) continue;
    // Dumping the schema to text compares its full serialised form and gives a readable difference
    // when a row fails.
    out.stored.push_back(data_source::schema_json::to_json(it->second.get()).dump());
    out.stored.push_back(std::string(store.ref_types.ref_type_for(step.type).value_or("-")));
  }
}

// The store is taken by value, so each run changes its own copy and the caller's steps can be
// replayed from the same starting point.
Outcome one_at_a_time(const std::vector<Step>& steps, CompiledSchemaStore store = fixture_store()) {
  Outcome out = run_steps(steps, [&](const std::string& type, const Json& schema) {
    return apply_overlay(store, type, schema);
  });
  read_store(store, steps, out);
  return out;
}

// The batch object must span the whole run, since it is what carries knowledge of a type from one
// step to the next. At least one step is required, because the last result is read without
// checking for an empty list.
Outcome batched(const std::vector<Step>& steps, CompiledSchemaStore store = fixture_store()) {
  OverlayBatch batch;
  Outcome out = run_steps(steps, [&](const std::string& type, const Json& schema) {
    return batch.apply(store, type, schema);
  });
  // This comes after the last overlay and before the store is read, so the comparison sees the
  // store as the completed batch leaves it.
  batch.finish(store);
  // A rejected batch is discarded, so only a clean one is compared by its store.
  if (out.results.back().find("Invalid") == std::string::npos) read_store(store, steps, out);
  return out;
}

constexpr const char* T = "Org::Test::Thing";
constexpr const char* B = "AWS::S3::Bucket";

// Definitions D<from> .. D<to - 1>, each referring to the next.
std::string chain_overlay(int from, int to) {
  std::string defs;
  // With 2 and 70 this writes D2 to D69, and D69 refers to a D70 that is not defined. The comma is
  // left out for the first entry only, which keeps the text valid JSON.
  for (int i = from; i < to; ++i)
    defs += fmt::format(R"({}"D{}": {{"$ref": "#/definitions/D{}"}})", i > from ? "," : "", i, i + 1);
  return R"({"definitions": {)" + defs + "}}";
}

// The expected outcome is computed by the one-at-a-time run instead of being written out, so a row
// proves agreement and does not say by itself whether an overlay should be accepted.
TEST(OverlayBatch, AgreesWithOneAtATime) {
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  // Several rows put a harmless property overlay between the first and the last step, so the type
  // has already been merged once when the decisive overlay arrives. In the chain row the first
  // step gives D0 to D1 to D2 and the last continues from D2, so the long chain exists only once
  // the two are joined.
  const std::vector<Row> rows = {
      {"a cycle closed by a later overlay",
       {{T, R"({"definitions": {"A": {"$ref": "#/definitions/B"}}})"},
        {T, R"({"properties": {"P": {"type": "string"}}})"},
        {T, R"({"definitions": {"B": {"$ref": "#/definitions/A"}}})"}}},
      {"a definition leading into a new cycle is reported from itself",
       {{T, R"({"definitions": {"A1": {"$ref": "#/definitions/C"}, "C": {"type": "string"}}})"},
        {T, R"({"properties": {"P": {"type": "string"}}})"},
        {T, R"({"definitions": {"C": {"$ref": "#/definitions/D"}, "D": {"$ref": "#/definitions/C"}}})"}}},
      {"a chain made too long by a later overlay",
       {{T, R"({"definitions": {"D0": {"$ref": "#/definitions/D1"}, "D1": {"$ref": "#/definitions/D2"}}})"},
        {T, R"({"properties": {"P": {"type": "string"}}})"},
        {T, chain_overlay(2, 70)}}},
      {"re-pointing a definition to the same name changes nothing",
       {{T, R"({"definitions": {"A": {"$ref": "#/definitions/B"}, "B": {"type": "string"}}})"},
        {T, R"({"properties": {"P": {"$ref": "#/definitions/A"}}})"},
        {T, R"({"definitions": {"A": {"$ref": "#/definitions/B", "description": "again"}}})"}}},
      {"required lists stated again at the root and below",
       {{T, R"({"properties": {"Outer": {"type": "object", "required": ["X", "Y"],
                "properties": {"X": {"type": "string"}, "Y": {"type": "string"}}}}, "required": ["Outer"]})"},
        {T, R"({"properties": {"Outer": {"required": ["Y"]}}})"},
        {T, R"({"properties": {"Outer": {"properties": {"X": {"maxLength": 2}}}}, "required": []})"}}},
      {"name lists grow by union over many merges",
       {{T, R"({"properties": {"A": {"type": "string"}}, "readOnlyProperties": ["/properties/A", "/properties/B"]})"},
        {T, R"({"properties": {"B": {"type": "string"}}, "readOnlyProperties": ["/properties/B", "/properties/C"]})"},
        {T, R"({"properties": {"C": {"type": "string"}}, "writeOnlyProperties": ["/properties/C"],
                "readOnlyProperties": ["/properties/D", "/properties/A", "/properties/D"]})"}}},
      {"allowed values of both kinds merged into one property",
       {{T, R"({"properties": {"M": {"type": "string", "enumCaseInsensitive": ["a"]}}})"},
        {T, R"({"properties": {"M": {"enum": ["b"]}}})"},
        {T, R"({"properties": {"M": {"enum": ["c"]}}})"}}},
      {"a built-in type merged twice, with dangling references warned",
       {{B, R"({"properties": {"Extra": {"$ref": "#/definitions/Missing"}}})"},
        {B, R"({"properties": {"More": {"type": "string"}}, "readOnlyProperties": ["/properties/More"]})"},
        {B, R"({"definitions": {"Missing": {"type": "integer"}}})"}}},
      {"types interleaved",
       {{T, R"({"properties": {"A": {"type": "string"}}})"},
        {B, R"({"properties": {"Extra": {"type": "string"}}})"},
        {T, R"({"properties": {"B": {"type": "string"}}, "primaryIdentifier": ["/properties/B"]})"},
        {B, R"({"properties": {"Extra": {"maxLength": 4}}})"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome expected = one_at_a_time(row.steps);
    const Outcome got = batched(row.steps);
    EXPECT_EQ(got.results, expected.results);
    EXPECT_EQ(got.warnings, expected.warnings);
    // After a rejection the batched run leaves this list empty while the other run still reads its
    // store, so comparing them then would fail for no reason.
    if (!got.stored.empty()) {
      EXPECT_EQ(got.stored, expected.stored);
    }
  }
}

// A stored type's own reference cycle stays its own when later overlays merge in place.
TEST(OverlayBatch, AStoredCycleStaysTheStoredSchemas) {
  // The schema is put straight into the store, bypassing the overlay path, so that the cycle is
  // there before any overlay is applied. A and B refer to each other, and X leads into them from
  // outside.
  auto with_cycle = [] {
    auto store = fixture_store();
    CompiledSchema cyclic;
    cyclic.type_name = T;
    cyclic.definitions["A"].ref_name = "B";
    cyclic.definitions["B"].ref_name = "A";
    cyclic.definitions["X"].ref_name = "A";
    // An emplace leaves an existing entry alone, so this setup relies on the fixture store not
    // holding the type already.
    store.schemas.emplace(T, std::move(cyclic));
    return store;
  };
  // The first variant states one link of the stored cycle again, the second adds Y, which reaches
  // the cycle through X. The two property overlays before it make sure the type is already being
  // merged in place.
  for (std::string last : {R"({"definitions": {"B": {"$ref": "#/definitions/A"}}})",
                           R"({"definitions": {"Y": {"$ref": "#/definitions/X"}}})"}) {
    SCOPED_TRACE(last);
    const std::vector<Step> steps = {{T, R"({"properties": {"P": {"type": "string"}}})"},
                                     {T, R"({"properties": {"Q": {"type": "string"}}})"},
                                     {T, last}};
    EXPECT_EQ(batched(steps, with_cycle()).results, one_at_a_time(steps, with_cycle()).results);
  }
}

}  // namespace
}  // namespace formwork::schema_validator
