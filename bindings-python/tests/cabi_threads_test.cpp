// One object shared by eight threads through the C interface: each clones its own references,
// validates with them and frees them, so the counts change on every thread at once. The run
// must leave exactly the original reference, and a sanitizer build must find no race or leak.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cabi_client.hpp"
#include "formwork/bindings_python/records.hpp"
#include "formwork/bindings_python/wire_records.hpp"

namespace {

namespace bp = formwork::bindings_python;
namespace wire = formwork::bindings_python::wire;
using cabi_test::buffer;
using cabi_test::encoded;
using cabi_test::Status;
using cabi_test::take;

constexpr std::string_view kThreadsTemplate = R"(Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Properties:
      BucketName: Not_A_Valid_Name
      Nope: 1
)";

TEST(CabiThreads, EightThreadsCloneValidateAndFreeOneEngine) {
  Status c;
  FwHandle engine = formwork_bindings_python_fn_constructor_pycelengine_new(
      encoded<wire::Named<formwork::validation_engine::EngineConfig>>(formwork::validation_engine::EngineConfig{}),
      c.get());
  ASSERT_EQ(c.code(), 0) << c.text();
  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  std::atomic<int> failures{0};
  std::atomic<int> validated{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // A clone given up by free, and a clone given up by the call.
        if (formwork_bindings_python_fn_clone_pycelengine(engine) != engine) ++failures;
        Status f;
        formwork_bindings_python_fn_free_pycelengine(engine, f.get());
        if (f.code() != 0) ++failures;
        if (formwork_bindings_python_fn_clone_pycelengine(engine) != engine) ++failures;
        Status s;
        std::string report = take(formwork_bindings_python_fn_method_pycelengine_validate_template(
            engine, encoded<wire::ByteSeq>(std::vector<std::uint8_t>(kThreadsTemplate.begin(), kThreadsTemplate.end())),
            encoded<wire::Named<bp::ValidateConfig>>(bp::ValidateConfig{}), buffer("t.yaml"), s.get()));
        if (s.code() != 0 || report.find("'Nope'") == std::string::npos) ++failures;
        ++validated;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(validated.load(), kThreads * kRounds);
  // Only the constructor's reference is left.
  Status last, gone;
  formwork_bindings_python_fn_free_pycelengine(engine, last.get());
  EXPECT_EQ(last.code(), 0);
  formwork_bindings_python_fn_free_pycelengine(engine, gone.get());
  EXPECT_EQ(gone.code(), 2);
}

TEST(CabiThreads, ModelsAreCreatedQueriedAndDestroyedOnManyThreads) {
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        Status p;
        FwHandle model = formwork_bindings_python_fn_constructor_pysemanticmodel_parse(
            encoded<wire::ByteSeq>(std::vector<std::uint8_t>(kThreadsTemplate.begin(), kThreadsTemplate.end())), p.get());
        if (p.code() != 0 || model == 0) {
          ++failures;
          continue;
        }
        Status q;
        std::string resources = take(formwork_bindings_python_fn_method_pysemanticmodel_resources(model, q.get()));
        if (q.code() != 0 || resources.find("AWS::S3::Bucket") == std::string::npos) ++failures;
        if (formwork_bindings_python_fn_clone_pysemanticmodel(model) != 0) ++failures;  // destroyed by the call
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

FwHandle parse_model() {
  Status p;
  FwHandle model = formwork_bindings_python_fn_constructor_pysemanticmodel_parse(
      encoded<wire::ByteSeq>(std::vector<std::uint8_t>(kThreadsTemplate.begin(), kThreadsTemplate.end())), p.get());
  return p.code() == 0 ? model : 0;
}

// Two threads give up the one reference of a model at the same moment: a host fault, but one
// the library must survive. Exactly one of them has the reference; the other is told the
// handle is invalid, and nothing reads the object after it is gone.
TEST(CabiThreads, TheOneReferenceIsTakenByExactlyOneOfTwoRacingCalls) {
  struct Race {
    const char* name;
    bool second_is_call;  // the second thread queries the model instead of freeing it
  };
  const Race races[] = {{"free racing free", false}, {"free racing a call", true}};
  constexpr int kRounds = 300;
  for (const Race& race : races) {
    int one_winner = 0;
    for (int i = 0; i < kRounds; ++i) {
      const FwHandle model = parse_model();
      ASSERT_NE(model, 0u);
      std::atomic<int> ready{0};
      int codes[2] = {-1, -1};
      auto start = [&] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
      };
      std::thread first([&] {
        Status f;
        start();
        formwork_bindings_python_fn_free_pysemanticmodel(model, f.get());
        codes[0] = f.code();
      });
      std::thread second([&] {
        Status s;
        start();
        if (race.second_is_call) {
          std::string out = take(formwork_bindings_python_fn_method_pysemanticmodel_resources(model, s.get()));
          const bool answered = s.code() != 0 || out.find("AWS::S3::Bucket") != std::string::npos;
          codes[1] = answered ? s.code() : -1;
        } else {
          formwork_bindings_python_fn_free_pysemanticmodel(model, s.get());
          codes[1] = s.code();
        }
      });
      first.join();
      second.join();
      if ((codes[0] == 0 && codes[1] == 2) || (codes[0] == 2 && codes[1] == 0)) ++one_winner;
    }
    EXPECT_EQ(one_winner, kRounds) << race.name;
  }
}

// A handle value, once its object is gone, is never given to another object: a stale copy
// the host still holds is refused instead of freeing whatever was made next.
TEST(CabiThreads, AFreedHandleNeverNamesAnotherObject) {
  std::set<FwHandle> seen;
  for (int i = 0; i < 64; ++i) {
    const FwHandle model = parse_model();
    ASSERT_NE(model, 0u);
    EXPECT_TRUE(seen.insert(model).second) << "handle value handed out twice";
    Status f;
    formwork_bindings_python_fn_free_pysemanticmodel(model, f.get());
    ASSERT_EQ(f.code(), 0);
  }
  const FwHandle live = parse_model();
  for (FwHandle stale : seen) {
    Status s;
    formwork_bindings_python_fn_free_pysemanticmodel(stale, s.get());
    EXPECT_EQ(s.code(), 2);
    EXPECT_EQ(s.text(), "invalid handle");
    EXPECT_EQ(formwork_bindings_python_fn_clone_pysemanticmodel(stale), 0u);
  }
  Status q;
  take(formwork_bindings_python_fn_method_pysemanticmodel_resources(live, q.get()));
  EXPECT_EQ(q.code(), 0) << "a stale free destroyed a live object";
}

}  // namespace
