#pragma once
// Helpers of the builtin and conversion tests: a model from template text, an interpreter
// with the engine's builtins, and the answer of one expression as text.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "formwork/common/json.hpp"
#include "formwork/rego/rego.hpp"
#include "formwork/rego_engine/builtins/register.hpp"
#include "formwork/rego_engine/conversion.hpp"
#include "formwork/rego_engine/evaluation_context.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace rego_builtins_test {

namespace re = formwork::rego_engine;
namespace rego = formwork::rego;
using formwork::Json;

inline re::ModelPtr build_model(std::string_view text) {
  auto r = formwork::template_model::model::SemanticModel::parse(text);
  if (!r) {
    ADD_FAILURE() << "model build failed";
    return nullptr;
  }
  return *r;
}

// An interpreter with every builtin that exists registered (and the embedded artifact table).
inline rego::Interpreter interpreter_with_builtins() {
  rego::Interpreter in;
  in.set_strict_builtin_errors(false);
  auto r = re::builtins::register_all(in, {});
  if (!r) ADD_FAILURE() << "registration failed: " << r.error();
  return in;
}

// The value of `expr` as compact JSON text, "undefined", or "error: <message>".
inline std::string eval_text(rego::Interpreter& in, const std::string& expr) {
  auto r = in.eval_query("x := " + expr);
  if (!r.ok()) return "error: " + r.error().message();
  if (r.value().empty()) return "undefined";
  auto j = re::builtins::value_to_json(r.value().front().front().second);
  if (!j) return "unwritable: " + j.error();
  return j->dump();
}

// Runs `fn` on a thread with a small stack, so that recursion over a deep value would fail.
// Optimised builds get 256 KiB; unoptimised and sanitizer frames are larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
inline constexpr std::size_t kSmallStack = std::size_t{4} << 20;
#else
inline constexpr std::size_t kSmallStack = std::size_t{256} << 10;
#endif

inline void run_on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  auto* task = new std::function<void()>(fn);
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* p) -> void* {
                  auto* f = static_cast<std::function<void()>*>(p);
                  (*f)();
                  delete f;
                  return nullptr;
                },
                task),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace rego_builtins_test
