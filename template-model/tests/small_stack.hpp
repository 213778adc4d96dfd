#pragma once
// Runs a test body on a thread with a small stack, so that deep inputs prove the code keeps
// its frames small. Optimised builds are held to 512 KiB; sanitizer and unoptimised frames
// are several times larger, so those builds get 8 MiB.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace fw_test_stack {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
inline constexpr std::size_t kSmallStack = std::size_t{8} << 20;
#else
inline constexpr std::size_t kSmallStack = std::size_t{512} << 10;
#endif

inline void run_on_stack(std::size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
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

inline void run_on_small_stack(const std::function<void()>& fn) { run_on_stack(kSmallStack, fn); }

}  // namespace fw_test_stack
