// Calls through the C interface: argument decoding and its failures, results, the operation's
// own errors, and the references that every call gives up, whatever its outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cabi_client.hpp"
#include "wire_support.hpp"
#include "formwork/bindings_python/records.hpp"
#include "formwork/bindings_python/wire_records.hpp"

namespace {

namespace bp = formwork::bindings_python;
namespace wire = formwork::bindings_python::wire;
using cabi_test::buffer;
using cabi_test::encoded;
using cabi_test::Status;
using cabi_test::take;
using formwork::schema_validator::SchemaValidatorConfig;
using formwork::validation_engine::CompositeEngineConfig;
using formwork::validation_engine::EngineConfig;

// The tests below rely on details of this template: the description, the version, the condition
// IsProd, the parameter Env, the single bucket, and the property Nope, whose quoted name is looked
// for in validation results. Changing one of them changes expected bytes or findings.
constexpr std::string_view kTemplate = R"(AWSTemplateFormatVersion: "2010-09-09"
Description: one bucket
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Parameters:
  Env:
    Type: String
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: Not_A_Valid_Name
      Nope: 1
)";

// The template travels as an encoded byte sequence, a four-byte count with the most significant
// byte first and then the bytes. The file path, by contrast, is passed as bare bytes through
// buffer().
FwForeignBuffer template_arg(std::string_view text) {
  return encoded<wire::ByteSeq>(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A string as it travels inside an encoded value.
std::string wire_string(std::string_view s) {
  // The writer puts a four-byte length in front of the text, so "t.yaml" becomes 4 + 6 = 10 bytes.
  wire::Writer w;
  w.string(s);
  auto b = w.take();
  return std::string(b.begin(), b.end());
}

// The object is gone: its handle is refused.
bool destroyed_cel(FwHandle h) { return formwork_bindings_python_fn_clone_pycelengine(h) == 0; }

// The returned handle carries one reference. A method call gives up the reference it is passed, so
// a test that needs the engine afterwards clones the handle first.
FwHandle new_cel() {
  Status s;
  FwHandle h = formwork_bindings_python_fn_constructor_pycelengine_new(encoded<wire::Named<EngineConfig>>(EngineConfig{}),
                                                                      s.get());
  EXPECT_EQ(s.code(), 0) << s.text();
  EXPECT_NE(h, 0u);
  return h;
}

FwHandle new_model(std::string_view text = kTemplate) {
  Status s;
  FwHandle h = formwork_bindings_python_fn_constructor_pysemanticmodel_parse(template_arg(text), s.get());
  EXPECT_EQ(s.code(), 0) << s.text();
  return h;
}

TEST(CabiCalls, VersionAndEngineNamesAreBareTextAndLeaveTheStatusAlone) {
  Status s;
  EXPECT_EQ(take(formwork_bindings_python_fn_func_version(s.get())), "1.12.1");
  EXPECT_EQ(s.code(), 0);
  EXPECT_EQ(s.raw.failure_buffer.data, nullptr);

  Status c;
  FwHandle composite = formwork_bindings_python_fn_constructor_pycompositeengine_new(
      encoded<wire::Named<CompositeEngineConfig>>(CompositeEngineConfig{}), c.get());
  ASSERT_EQ(c.code(), 0) << c.text();
  Status n;
  // This call uses up the only reference to the composite engine, which is why no free follows.
  EXPECT_EQ(take(formwork_bindings_python_fn_method_pycompositeengine_engine_name(composite, n.get())), "composite");
  EXPECT_EQ(n.code(), 0);
}

TEST(CabiCalls, AMethodCallWithTheSoleReferenceDestroysTheObject) {
  FwHandle h = new_cel();
  Status s;
  EXPECT_EQ(take(formwork_bindings_python_fn_method_pycelengine_engine_name(h, s.get())), "cel");
  EXPECT_EQ(s.code(), 0);
  EXPECT_TRUE(destroyed_cel(h));
  Status again;
  formwork_bindings_python_fn_free_pycelengine(h, again.get());
  EXPECT_EQ(again.code(), 2);
  EXPECT_EQ(again.text(), "invalid handle");
}

TEST(CabiCalls, CloneThenFreeIsNeutralAndTwoFreesAfterOneCloneDestroy) {
  // The count runs 1 after construction, 2 after the clone, 1 after the first free, 2 after the
  // probe, then 1 and 0 after the last two frees, when the handle stops being valid.
  FwHandle h = new_cel();
  EXPECT_EQ(formwork_bindings_python_fn_clone_pycelengine(h), h);
  Status f1;
  formwork_bindings_python_fn_free_pycelengine(h, f1.get());
  EXPECT_EQ(f1.code(), 0);
  EXPECT_FALSE(destroyed_cel(h));  // the probe itself took a reference: count 2 again
  Status f2, f3;
  formwork_bindings_python_fn_free_pycelengine(h, f2.get());
  formwork_bindings_python_fn_free_pycelengine(h, f3.get());
  EXPECT_EQ(f2.code(), 0);
  EXPECT_EQ(f3.code(), 0);
  EXPECT_TRUE(destroyed_cel(h));
}

TEST(CabiCalls, JunkAfterTheConfigFailsTheArgumentAndGivesUpOneReference) {
  FwHandle h = new_cel();
  ASSERT_EQ(formwork_bindings_python_fn_clone_pycelengine(h), h);  // count 2
  auto config = wire::encode<wire::Named<bp::ValidateConfig>>(bp::ValidateConfig{});
  // One byte more than the config's encoding. Its fields decode without trouble, so only the check
  // for leftover bytes can reject it, and the message counts exactly this one.
  config.push_back(0);
  Status s;
  FwForeignBuffer out = formwork_bindings_python_fn_method_pycelengine_validate_template(
      h, template_arg(kTemplate), buffer(config), buffer("t.yaml"), s.get());
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.len, 0u);
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(s.text(), "Failed to convert arg 'config':\njunk data left in buffer after lifting (count: 1)");
  // One reference is left: the first free destroys the object, the second finds nothing.
  Status f1, f2;
  formwork_bindings_python_fn_free_pycelengine(h, f1.get());
  formwork_bindings_python_fn_free_pycelengine(h, f2.get());
  EXPECT_EQ(f1.code(), 0);
  EXPECT_EQ(f2.code(), 2);
}

TEST(CabiCalls, ArgumentFailuresNameTheArgument) {
  const auto good_config = wire::encode<wire::Named<bp::ValidateConfig>>(bp::ValidateConfig{});
  // The first template announces 9 bytes but holds only the two of {}, so reading stops when 0
  // bytes remain and 1 is needed. In the last path, the byte ff comes after "ok" and is rejected
  // at index 2. Each expected message opens with the argument at fault.
  struct Case {
    const char* name;
    std::string template_bytes, config, file_path, expected;
  } cases[] = {
      {"template count past the end", std::string("\x00\x00\x00\x09{}", 6), std::string(good_config.begin(), good_config.end()),
       "t", "Failed to convert arg 'template':\nnot enough bytes remaining in buffer (0 < 1)"},
      {"detail level out of range", wire_string("{}"),
       [&] {
         std::string c(good_config.begin(), good_config.end());
         // include and exclude are empty lists (8 x 4 bytes each); then the detail level.
         c[64] = 1;
         // The two list groups take 2 x 32 = 64 bytes, so byte 64 is the tag that says whether a
         // detail level is present. Once it is 1, a four-byte value must follow at offset 65; the
         // 3 put there is outside the enum.
         c.insert(65, std::string("\x00\x00\x00\x03", 4));
         return c;
       }(),
       "t", "Failed to convert arg 'config':\nInvalid DetailLevel enum value: 3"},
      {"file path not UTF-8", wire_string("{}"), std::string(good_config.begin(), good_config.end()), "ok\xff",
       "Failed to convert arg 'file_path':\ninvalid utf-8 sequence of 1 bytes from index 2"},
  };
  FwHandle h = new_cel();
  for (const auto& c : cases) {
    ASSERT_EQ(formwork_bindings_python_fn_clone_pycelengine(h), h);
    Status s;
    FwForeignBuffer out = formwork_bindings_python_fn_method_pycelengine_validate_template(
        h, buffer(c.template_bytes), buffer(c.config), buffer(c.file_path), s.get());
    EXPECT_EQ(out.data, nullptr) << c.name;
    EXPECT_EQ(s.code(), 2) << c.name;
    EXPECT_EQ(s.text(), c.expected) << c.name;
  }
  // Each failed call gave up exactly the reference it was passed.
  Status last;
  formwork_bindings_python_fn_free_pycelengine(h, last.get());
  EXPECT_EQ(last.code(), 0);
  EXPECT_TRUE(destroyed_cel(h));
}

TEST(CabiCalls, ABrokenArgumentBufferFailsTheCallWithoutThePrefix) {
  FwHandle h = new_cel();
  Status s;
  // The buffer is malformed in itself, so the failure comes from the buffer check and not from
  // decoding the config, and the message names no argument. The engine has only one reference
  // here, and its destruction shows that even this failure gives it up.
  FwForeignBuffer out = formwork_bindings_python_fn_method_pycelengine_validate_template(
      h, template_arg(kTemplate), FwForeignBuffer{0, 5, nullptr}, buffer("t.yaml"), s.get());
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(s.text(), "buffer has no data but a non-zero capacity or length");
  EXPECT_TRUE(destroyed_cel(h));
}

TEST(CabiCalls, ValidateTemplateReturnsTheEncodedReport) {
  FwHandle h = new_cel();
  bp::ValidateConfig config;
  config.detail_level = formwork::diagnostics::DetailLevel::Standard;
  Status s;
  std::string report = take(formwork_bindings_python_fn_method_pycelengine_validate_template(
      h, template_arg(kTemplate), encoded<wire::Named<bp::ValidateConfig>>(config), buffer("t.yaml"), s.get()));
  ASSERT_EQ(s.code(), 0) << s.text();
  // The report begins with its file path and its status (Ok, findings or not).
  EXPECT_EQ(report.substr(0, 10), wire_string("t.yaml"));
  EXPECT_EQ(report.substr(10, 4), std::string("\x00\x00\x00\x01", 4));
  EXPECT_NE(report.find("'Nope'"), std::string::npos) << report;
  EXPECT_TRUE(destroyed_cel(h));
}

// A template over the size limit is refused where it lies: neither the parse nor the
// validation copies its bytes before judging the size.
TEST(CabiCalls, AnOversizeTemplateIsRefusedWithoutCopyingIt) {
  const std::string text(formwork::template_model::model::MAX_TEMPLATE_BYTES + 1, ' ');
  // All arguments and the engine are made before the measuring starts, because building the
  // encoded texts allocates blocks as large as the template itself.
  FwForeignBuffer model_text = template_arg(text);
  FwForeignBuffer validate_text = template_arg(text);
  FwForeignBuffer config = encoded<wire::Named<bp::ValidateConfig>>(bp::ValidateConfig{});
  FwForeignBuffer path = buffer("big.yaml");
  FwHandle engine = new_cel();
  wire_test::LargestAllocation largest;
  Status p;
  // The parse reports the limit as its own error with a null handle. The validation below succeeds
  // instead, with code 0, and carries the same message inside its report.
  EXPECT_EQ(formwork_bindings_python_fn_constructor_pysemanticmodel_parse(model_text, p.get()), 0u);
  EXPECT_EQ(p.error_message(), "Template exceeds maximum size of 10MB");
  Status v;
  std::string report =
      take(formwork_bindings_python_fn_method_pycelengine_validate_template(engine, validate_text, config, path, v.get()));
  EXPECT_EQ(v.code(), 0) << v.text();
  EXPECT_NE(report.find("Template exceeds maximum size of 10MB"), std::string::npos);
  // A copy of the template in one piece would need a block of at least text.size() bytes, so a
  // largest block below a quarter of that rules it out and still leaves room for the report and
  // other small allocations.
  EXPECT_LT(largest.bytes(), text.size() / 4);
}

TEST(CabiCalls, AFailedConstructorReturnsANullHandleWithTheEncodedError) {
  SchemaValidatorConfig bad_schema;
  // This text is not JSON, so building the validator fails in the operation itself: code 1 with an
  // encoded error, which error_message() decodes. Code 2, by contrast, stands for interface
  // failures and carries bare text.
  bad_schema.additional_schemas.push_back({std::nullopt, "not a schema"});
  Status s;
  FwHandle v = formwork_bindings_python_fn_constructor_pyschemavalidator_new(
      encoded<wire::Named<SchemaValidatorConfig>>(bad_schema), s.get());
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(s.code(), 1);
  EXPECT_FALSE(s.error_message().empty()) << s.text();

  Status e;
  FwHandle engine = formwork_bindings_python_fn_constructor_pyregoengine_new(
      encoded<wire::Named<EngineConfig>>(EngineConfig{{{"bad.rego", "package"}}, {}, std::nullopt}), e.get());
  EXPECT_EQ(engine, 0u);
  EXPECT_EQ(e.code(), 1);
  EXPECT_FALSE(e.error_message().empty()) << e.text();

  Status p;
  FwHandle model = formwork_bindings_python_fn_constructor_pysemanticmodel_parse(template_arg("{\"Resources\": "), p.get());
  EXPECT_EQ(model, 0u);
  EXPECT_EQ(p.code(), 1);
  EXPECT_FALSE(p.error_message().empty());
}

TEST(CabiCalls, UnknownAndMistypedHandlesAreRefused) {
  FwHandle model = new_model();
  // The third handle is live but belongs to another kind of object, so a lookup that checked only
  // whether the handle exists would accept it.
  struct Case {
    const char* name;
    FwHandle handle;
  } cases[] = {{"null", 0}, {"never issued", 0x1234560}, {"a model passed as an engine", model}};
  for (const auto& c : cases) {
    Status s;
    FwForeignBuffer out = formwork_bindings_python_fn_method_pycelengine_list_rules(c.handle, s.get());
    EXPECT_EQ(out.data, nullptr) << c.name;
    EXPECT_EQ(s.code(), 2) << c.name;
    EXPECT_EQ(s.text(), "invalid handle") << c.name;
    EXPECT_EQ(formwork_bindings_python_fn_clone_pycelengine(c.handle), 0u) << c.name;
    Status count;
    EXPECT_EQ(formwork_bindings_python_fn_method_pyschemavalidator_schema_count(c.handle, count.get()), 0u);
    EXPECT_EQ(count.code(), 2) << c.name;
  }
  // The mistyped use took nothing from the model.
  Status d;
  // The optional text comes as the tag byte 1 followed by the encoded string. This call can
  // succeed only if the model still holds its reference, which it then gives up.
  EXPECT_EQ(take(formwork_bindings_python_fn_method_pysemanticmodel_description(model, d.get())),
            std::string("\x01") + wire_string("one bucket"));
  EXPECT_EQ(d.code(), 0);
}

TEST(CabiCalls, SchemaValidateGivesUpBothReferencesOnSuccessAndOnFailure) {
  // Both passes hand over the sole reference of each of two objects; the second fails while
  // decoding the region, although both handles are valid. Either way, nothing may be left to free.
  for (bool junk_region : {false, true}) {
    Status c;
    FwHandle validator = formwork_bindings_python_fn_constructor_pyschemavalidator_new(
        encoded<wire::Named<SchemaValidatorConfig>>(SchemaValidatorConfig{}), c.get());
    ASSERT_EQ(c.code(), 0) << c.text();
    FwHandle model = new_model();
    // An optional value begins with a tag, 1 meaning that a value follows. The lone byte 2 is no
    // valid tag, so the argument fails on the tag itself.
    const std::string region = junk_region ? std::string("\x02", 1) : std::string("\x01") + wire_string("us-east-1");
    Status s;
    std::string result =
        take(formwork_bindings_python_fn_method_pyschemavalidator_validate(validator, model, buffer(region), s.get()));
    if (junk_region) {
      EXPECT_EQ(s.code(), 2);
      EXPECT_EQ(s.text(), "Failed to convert arg 'region':\nunexpected tag byte for Option");
    } else {
      EXPECT_EQ(s.code(), 0) << s.text();
      EXPECT_NE(result.find("'Nope'"), std::string::npos);
    }
    EXPECT_EQ(formwork_bindings_python_fn_clone_pyschemavalidator(validator), 0u);
    EXPECT_EQ(formwork_bindings_python_fn_clone_pysemanticmodel(model), 0u);
  }
}

TEST(CabiCalls, SemanticModelQueries) {
  FwHandle model = new_model();
  // Each query consumes one reference, so the helper clones first and the model keeps its original
  // one for the next query.
  auto call = [&](auto fn) {
    EXPECT_EQ(formwork_bindings_python_fn_clone_pysemanticmodel(model), model);
    Status s;
    std::string out = take(fn(model, s.get()));
    EXPECT_EQ(s.code(), 0) << s.text();
    return out;
  };
  EXPECT_EQ(call(formwork_bindings_python_fn_method_pysemanticmodel_format_version),
            std::string("\x01") + wire_string("2010-09-09"));
  EXPECT_EQ(call(formwork_bindings_python_fn_method_pysemanticmodel_transforms), std::string(4, '\0'));
  EXPECT_EQ(call(formwork_bindings_python_fn_method_pysemanticmodel_conditions),
            std::string("\x00\x00\x00\x01", 4) + wire_string("IsProd"));
  EXPECT_NE(call(formwork_bindings_python_fn_method_pysemanticmodel_resources).find("AWS::S3::Bucket"), std::string::npos);
  EXPECT_NE(call(formwork_bindings_python_fn_method_pysemanticmodel_parameters).find("Env"), std::string::npos);
  EXPECT_EQ(call(formwork_bindings_python_fn_method_pysemanticmodel_outputs), std::string(4, '\0'));
  EXPECT_FALSE(call(formwork_bindings_python_fn_method_pysemanticmodel_to_diagnostic_model).empty());

  // Path parts are separated by slashes. The dotted form finds nothing, yet that is a successful
  // call with an absent result and not an error.
  struct Case {
    const char* path;
    bool found;
  } paths[] = {{"Resources/Bucket/Properties/BucketName", true}, {"Resources.Bucket.Properties.BucketName", false}};
  for (const auto& c : paths) {
    EXPECT_EQ(formwork_bindings_python_fn_clone_pysemanticmodel(model), model);
    Status s;
    std::string span = take(formwork_bindings_python_fn_method_pysemanticmodel_source_location(model, buffer(c.path), s.get()));
    EXPECT_EQ(s.code(), 0) << s.text();
    // A found span is the tag byte plus 16 bytes of position, 17 in all; an absent one is the tag
    // alone.
    EXPECT_EQ(span.size(), c.found ? 17u : 1u) << c.path;
  }
  // A path that is not UTF-8 fails the argument.
  Status bad;
  // No clone precedes this call, so it gives up the last reference even though the argument fails.
  // The byte c3 opens a two-byte sequence that never ends, hence "incomplete" where ff would be
  // "invalid".
  take(formwork_bindings_python_fn_method_pysemanticmodel_source_location(model, buffer("\xc3"), bad.get()));
  EXPECT_EQ(bad.code(), 2);
  EXPECT_EQ(bad.text(), "Failed to convert arg 'path':\nincomplete utf-8 byte sequence from index 0");
  EXPECT_EQ(formwork_bindings_python_fn_clone_pysemanticmodel(model), 0u);
}

TEST(CabiCalls, SchemaValidatorCountsAndListsItsRules) {
  Status c;
  FwHandle validator = formwork_bindings_python_fn_constructor_pyschemavalidator_new(
      encoded<wire::Named<SchemaValidatorConfig>>(SchemaValidatorConfig{}), c.get());
  ASSERT_EQ(c.code(), 0);
  // Two calls follow and each consumes a reference, so one clone is enough and no free is needed.
  ASSERT_EQ(formwork_bindings_python_fn_clone_pyschemavalidator(validator), validator);
  Status n;
  EXPECT_GT(formwork_bindings_python_fn_method_pyschemavalidator_schema_count(validator, n.get()), 100u);
  EXPECT_EQ(n.code(), 0);
  Status l;
  std::string rules = take(formwork_bindings_python_fn_method_pyschemavalidator_list_rules(validator, l.get()));
  EXPECT_EQ(l.code(), 0);
  EXPECT_EQ(rules.substr(0, 4), std::string("\x00\x00\x00\x26", 4));  // 38 rules
  EXPECT_EQ(rules.substr(4, 9), wire_string("F3002"));
}

}  // namespace

// A validation that meets a heap limit ends the call the same way wherever it meets it (reading
// the arguments, building the model, the engine's rules, encoding the report): with the
// validation's error for running out of memory, never an interface failure or an abort. The
// engine is still usable after each refusal.
TEST(CabiCalls, RunningOutOfMemoryEndsTheCallWithTheValidationsErrorWhereverItHappens) {
  // The engines' functions share these signatures, so a table of pointers lets one loop run the
  // same checks on each.
  struct EngineCalls {
    const char* name;
    FwHandle (*make)(FwForeignBuffer, FwCallStatus*);
    FwHandle (*clone)(FwHandle);
    void (*release)(FwHandle, FwCallStatus*);
    FwForeignBuffer (*validate)(FwHandle, FwForeignBuffer, FwForeignBuffer, FwForeignBuffer, FwCallStatus*);
  };
  const EngineCalls engines[] = {
      {"cel", formwork_bindings_python_fn_constructor_pycelengine_new, formwork_bindings_python_fn_clone_pycelengine,
       formwork_bindings_python_fn_free_pycelengine, formwork_bindings_python_fn_method_pycelengine_validate_template},
      {"rego", formwork_bindings_python_fn_constructor_pyregoengine_new, formwork_bindings_python_fn_clone_pyregoengine,
       formwork_bindings_python_fn_free_pyregoengine, formwork_bindings_python_fn_method_pyregoengine_validate_template},
  };
  for (const auto& e : engines) {
    SCOPED_TRACE(e.name);
    Status made;
    FwHandle engine = e.make(encoded<wire::Named<EngineConfig>>(EngineConfig{}), made.get());
    ASSERT_EQ(made.code(), 0) << made.text();
    // The limit doubles from 1 KiB to 256 MiB, 19 steps in all. Both outcomes are counted, because
    // a loop that met only one of them would pass its inner checks without testing the other.
    int reported = 0;
    int refused = 0;
    // From a limit that leaves room only for reporting the error (the memory a failed step
    // held is free again then) to one the whole validation fits in.
    for (std::size_t limit = 1024; limit <= (std::size_t{256} << 20); limit *= 2) {
      SCOPED_TRACE(limit);
      ASSERT_EQ(e.clone(engine), engine);  // each call gives up one reference
      // The arguments are built before the limit applies, so that only the call itself can run out
      // of memory.
      FwForeignBuffer text = template_arg(kTemplate);
      FwForeignBuffer config = encoded<wire::Named<bp::ValidateConfig>>(bp::ValidateConfig{});
      FwForeignBuffer path = buffer("t.yaml");
      Status s;
      FwForeignBuffer out{};
      {
        // The limit lasts only for this block, so reading the result and the checks below can
        // allocate freely. That is why out is declared outside it.
        wire_test::HeapLimit heap(limit);
        out = e.validate(engine, text, config, path, s.get());
      }
      // The result is taken before the code is checked, so it is freed on both paths; a refused
      // call returns an empty buffer, which free accepts.
      const std::string report = take(out);
      if (s.code() == 0) {
        ++reported;
        EXPECT_EQ(report.substr(0, 10), wire_string("t.yaml"));
        continue;
      }
      ++refused;
      EXPECT_EQ(s.code(), 1) << s.text();
      EXPECT_EQ(s.error_message(), "Internal validation error: std::bad_alloc");
      EXPECT_TRUE(report.empty());
    }
    // Small limits are refused, the largest holds the whole validation.
    EXPECT_GT(refused, 0);
    EXPECT_GT(reported, 0);
    ASSERT_EQ(e.clone(engine), engine);
    Status again;
    take(e.validate(engine, template_arg(kTemplate), encoded<wire::Named<bp::ValidateConfig>>(bp::ValidateConfig{}),
                    buffer("t.yaml"), again.get()));
    EXPECT_EQ(again.code(), 0) << again.text();
  }
}
