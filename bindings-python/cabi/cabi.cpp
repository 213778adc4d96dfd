// The exported C-level interface: buffer functions, handles, and one entry point per
// constructor, function and method of the exported objects.
//
// Every entry point is noexcept and runs its whole work under one capture: a failure of the
// operation itself is its `ValidationError` (code 1); anything else that escapes (a buffer
// that breaks its invariants, an argument that does not decode, an unknown handle, a value
// too long to encode, memory exhaustion) ends the call with code 2 and a message. Argument
// buffers and handle references are owned by guards, so every path gives them up.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "formwork/bindings_python/engine_objects.hpp"
#include "formwork/bindings_python/schema_objects.hpp"
#include "formwork/bindings_python/wire.hpp"
#include "formwork/bindings_python/wire_custom.hpp"
#include "formwork/bindings_python/wire_records.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/utf8.hpp"
#include "formwork/validation_engine/engine/pipeline.hpp"
#include "formwork_cabi.h"
#include "handles.hpp"

// Keeps the symbol visible to the dynamic loader even when the library is built with hidden
// visibility as its default.
#define FW_EXPORT __attribute__((visibility("default")))

namespace formwork::bindings_python::cabi {
namespace {

// Lengths move between `std::uint64_t` and `std::size_t` below without range checks; on a platform
// with a narrower `size_t` those conversions would cut them short.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "buffer sizes are 64-bit");

// One number answers for every namespace, since each `..._formwork_contract_version` function
// returns this constant.
constexpr std::uint32_t CONTRACT_VERSION = 30;
// Capacities stay within the signed 64-bit range, 2^63 - 1. Allocation and growth both refuse
// anything larger with "capacity overflow".
constexpr std::uint64_t MAX_CAPACITY = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A failure that ends the call with code 2 and this message.
struct CallFailure {
  // The type does not derive from `std::exception`, so `guarded` needs a handler of its own for
  // it.
  std::string message;
};

// All fields zero is a valid buffer that owns nothing: it passes `invariant_fault`, and releasing
// it does nothing. It also serves as the return value beside an error.
constexpr FwForeignBuffer empty_buffer() noexcept { return FwForeignBuffer{0, 0, nullptr}; }

// Returns null for a sound buffer, otherwise a static text, so it allocates nothing and can be
// called from a destructor. Capacity 8 with length 9 is a fault; a null pointer with both sizes 0
// is not, nor is a non-null pointer with capacity 0.
const char* invariant_fault(const FwForeignBuffer& b) noexcept {
  if (b.data == nullptr && (b.capacity != 0 || b.len != 0))
    return "buffer has no data but a non-zero capacity or length";
  if (b.len > b.capacity) return "buffer length exceeds its capacity";
  return nullptr;
}

// The throwing form of the check. It must run inside `guarded`, because the entry points are
// noexcept and an exception leaving one would terminate the process.
void check_buffer(const FwForeignBuffer& b) {
  if (const char* fault = invariant_fault(b)) throw CallFailure{fault};
}

// A buffer of zero capacity owns no memory, whatever its data pointer.
void release_memory(const FwForeignBuffer& b) noexcept {
  // `std::free` matches the `malloc`, `calloc` and `realloc` used for every buffer made here, so a
  // non-empty buffer passed in must have come from this library's buffer functions or from the
  // same C allocator.
  if (b.capacity != 0) std::free(b.data);
}

FwForeignBuffer allocate_zeroed(std::uint64_t size) {
  // The limit is tested before the allocator is asked, so an impossible size is reported as
  // "capacity overflow" and not as memory exhaustion.
  if (size > MAX_CAPACITY) throw CallFailure{"capacity overflow"};
  if (size == 0) return empty_buffer();
  void* p = std::calloc(size, 1);
  if (p == nullptr) throw std::bad_alloc();
  // The length equals the capacity: the zeroed bytes count as content, not as spare room.
  return FwForeignBuffer{size, size, static_cast<std::uint8_t*>(p)};
}

FwForeignBuffer copy_to_buffer(const void* data, std::size_t n) {
  // Returning early avoids `malloc(0)`, whose result may be null without being a failure, and
  // `memcpy` from a possibly null source.
  if (n == 0) return empty_buffer();
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, data, n);
  return FwForeignBuffer{n, n, static_cast<std::uint8_t*>(p)};
}

FwForeignBuffer to_buffer(const std::vector<std::uint8_t>& bytes) { return copy_to_buffer(bytes.data(), bytes.size()); }

// Code 2 with `message`; when even the message cannot be made, the buffer stays as it was.
void fail(FwCallStatus* status, std::string_view message) noexcept {
  // Without a status there is nowhere to report to, and the caller sees only the zero result that
  // `guarded` returns.
  if (status == nullptr) return;
  // The code is set before the message is allocated. If that allocation throws, the call still
  // counts as failed with code 2, only without a text.
  status->code = 2;
  try {
    status->failure_buffer = copy_to_buffer(message.data(), message.size());
  } catch (...) {
  }
}

// Code 1 with the encoded error.
void set_error(FwCallStatus* status, const ValidationError& error) {
  // Encoding comes before any write to the status. If it throws, the status is still as the caller
  // passed it, and `guarded` turns the exception into code 2.
  FwForeignBuffer encoded = to_buffer(wire::encode_validation_error(error.msg));
  if (status == nullptr) {
    // Nobody will receive the encoded error, so it has to be freed here or it would leak.
    release_memory(encoded);
    return;
  }
  status->code = 1;
  status->failure_buffer = encoded;
}

// How many calls have entered the library: read by the probe the host's tests use.
std::atomic<std::uint64_t> g_entries{0};

// Runs a call's body and turns whatever it throws into code 2. On success the status is not
// written at all, so the caller must pass it in with the code already cleared. An operation's own
// error (code 1) is no exception here: the body records it through `set_error` and returns
// normally.
template <class R, class Body>
R guarded(FwCallStatus* status, Body&& body) noexcept {
  // Relaxed order is enough, as the number is only compared with an earlier reading and guards no
  // other data.
  g_entries.fetch_add(1, std::memory_order_relaxed);
  try {
    return std::forward<Body>(body)();
  } catch (const CallFailure& f) {
    fail(status, f.message);
  } catch (const std::bad_alloc&) {
    // `std::bad_alloc` derives from `std::exception`, so this handler must stay above the general
    // one; below it, the fixed message would never be chosen.
    fail(status, "memory allocation failed");
  } catch (const wire::CountTooLarge&) {
    fail(status, "a string, list or map is too long to encode");
  } catch (const std::exception& e) {
    fail(status, e.what());
  } catch (...) {
    fail(status, "Unknown panic!");
  }
  // After a failure the result is the zero value of its type: handle 0, count 0 or an empty
  // buffer. A caller must look at the status before it reads the result.
  if constexpr (!std::is_void_v<R>) return R{};
}

// A buffer passed in: it belongs to the library, which releases it when the call ends,
// unless it broke its invariants (then nothing about it can be trusted) or was handed back.
class ArgBuffer {
 public:
  // Nothing is checked here, because construction takes place outside `guarded`, where a throw
  // would terminate. A faulty buffer is reported later, by `bytes`.
  explicit ArgBuffer(FwForeignBuffer b) noexcept : b_(b) {}
  // A copy would free the same memory a second time.
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;
  ~ArgBuffer() { release(); }

  // Can be called early, to give the memory back before a long operation, and again by the
  // destructor; `done_` turns the second call into a no-op. A buffer with broken invariants is
  // left unfreed, since its pointer and sizes cannot be relied on.
  void release() noexcept {
    if (!done_ && invariant_fault(b_) == nullptr) release_memory(b_);
    done_ = true;
  }
  // Gives up ownership without freeing, for when the memory has been returned to the caller or
  // replaced by `realloc`.
  void keep() noexcept { done_ = true; }
  // The view points into the buffer and dangles after `release`. The invariant check runs on each
  // call, so no reader gets a view from a faulty buffer.
  std::string_view bytes() const {
    check_buffer(b_);
    return {reinterpret_cast<const char*>(b_.data), static_cast<std::size_t>(b_.len)};
  }

 private:
  FwForeignBuffer b_;
  // True once the memory has been freed or handed on; from then on the guard does nothing.
  bool done_ = false;
};

std::string convert_failure(std::string_view name, std::string_view message) {
  return fmt::format("Failed to convert arg '{}':\n{}", name, message);
}

// Decodes one argument and frees its buffer at once, before the operation starts. `V` must
// therefore own its data; a type that views the bytes needs `byte_sequence_view`. If `bytes`
// itself throws, the guard's destructor takes care of the buffer.
template <class Tag, class V>
V decode_arg(ArgBuffer& arg, std::string_view name) {
  std::string_view bytes = arg.bytes();
  V value{};
  auto fault = wire::decode<Tag>(bytes, value);
  // Released on both paths, before the fault is looked at, so a failed decode does not hold the
  // argument while its message is built.
  arg.release();
  if (fault) throw CallFailure{convert_failure(name, *fault)};
  return value;
}

// A byte sequence argument, viewed where it lies: the buffer is kept until the call ends, and
// the operation judges the size (a template over the size limit is refused before any copy).
std::string_view byte_sequence_view(ArgBuffer& arg, std::string_view name) {
  // On success the buffer is deliberately not released, because the returned view lies inside it.
  // The `ArgBuffer` must outlive all use of the view, which is why callers create it outside the
  // guarded body.
  std::string_view view;
  if (auto fault = wire::decode<wire::ByteView>(arg.bytes(), view)) {
    arg.release();
    throw CallFailure{convert_failure(name, *fault)};
  }
  return view;
}

// A text argument: the buffer's bytes, which must be UTF-8.
std::string decode_text(ArgBuffer& arg, std::string_view name) {
  std::string_view bytes = arg.bytes();
  if (auto bad = template_model::parser::utf8_error(bytes)) {
    arg.release();
    throw CallFailure{convert_failure(name, *bad)};
  }
  // The copy has to come before `release`, as `bytes` points into the memory being freed.
  std::string text(bytes);
  arg.release();
  return text;
}

// Ties each exported class to its registry tag at compile time. The primary template has no
// definition, so using `Ref`, `publish` or `free_handle` with a class that lacks a specialisation
// does not compile.
template <class T>
struct Kind;
template <>
struct Kind<PyCelEngine> : std::integral_constant<ObjectKind, ObjectKind::CelEngine> {};
template <>
struct Kind<PyRegoEngine> : std::integral_constant<ObjectKind, ObjectKind::RegoEngine> {};
template <>
struct Kind<PyCompositeEngine> : std::integral_constant<ObjectKind, ObjectKind::CompositeEngine> {};
template <>
struct Kind<PySchemaValidator> : std::integral_constant<ObjectKind, ObjectKind::SchemaValidator> {};
template <>
struct Kind<PySemanticModel> : std::integral_constant<ObjectKind, ObjectKind::SemanticModel> {};

// The reference a handle argument carries, taken over by the call and given up when the
// call ends; the object lives at least as long as the call. An unknown handle holds nothing.
template <class T>
class Ref {
 public:
  // The cast to `Boxed<T>` rests on the kind passed to `enter`: a handle of another class must be
  // refused there, not reinterpreted here. A null result stays null through the cast and shows up
  // as `valid() == false`.
  explicit Ref(FwHandle handle) noexcept
      : block_(static_cast<Boxed<T>*>(Registry::enter(handle, Kind<T>::value))) {}
  // A copy would make two destructors give up the single reference taken at construction.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (block_ != nullptr) Registry::leave(block_);
  }
  // Must be checked before the object is used; the access operators below do not test for null.
  bool valid() const noexcept { return block_ != nullptr; }
  const T& operator*() const noexcept { return block_->object(); }
  const T* operator->() const noexcept { return &block_->object(); }

 private:
  Boxed<T>* block_;
};

// Marked `[[noreturn]]` because callers go straight on to dereference the `Ref` after the validity
// test.
[[noreturn]] void invalid_handle() { throw CallFailure{"invalid handle"}; }

// Turns the outcome of a constructor into a handle. A failure gives code 1 and handle 0; running
// out of memory for the box throws and becomes code 2 in `guarded`.
template <class T>
FwHandle publish(Fallible<T> made, FwCallStatus* status) {
  if (!made) {
    set_error(status, made.error());
    return 0;
  }
  // The kind is stored with the object, and it is the same `Kind<T>` that later calls present with
  // the handle, so constructor and methods must be instantiated with the same class.
  return Registry::publish(new Boxed<T>(Kind<T>::value, std::move(made).value()));
}

// Bytes to reserve before encoding a result: a report's room follows its findings; other
// results start from nothing.
template <class T>
std::size_t encoded_size_hint(const T&) {
  // The fallback. Overloads brought in by the using-declaration below are preferred where they
  // match more closely, so a result type gets its own estimate by adding an overload in
  // `bindings_python`.
  return 0;
}
using bindings_python::encoded_size_hint;

// Turns an operation's outcome into the returned buffer. `Tag` fixes the wire layout and must suit
// `T`. An error travels in the status with an empty buffer; a successful value that is merely an
// absent optional is still encoded and leaves the status alone.
template <class Tag, class T>
FwForeignBuffer result(Fallible<T> outcome, FwCallStatus* status) {
  if (!outcome) {
    set_error(status, outcome.error());
    return empty_buffer();
  }
  return to_buffer(wire::encode<Tag>(outcome.value(), encoded_size_hint(outcome.value())));
}

// --- buffers, contract version, asynchronous calls ---------------------------------------

FwForeignBuffer buffer_alloc(std::uint64_t size, FwCallStatus* status) noexcept {
  return guarded<FwForeignBuffer>(status, [&] { return allocate_zeroed(size); });
}

FwForeignBuffer buffer_from_bytes(FwHostBytes bytes, FwCallStatus* status) noexcept {
  return guarded<FwForeignBuffer>(status, [&] {
    // The length is signed, so the sign is tested before the cast: -1 would otherwise become 2^64
    // - 1 bytes to copy.
    if (bytes.len < 0) throw CallFailure{"host bytes have a negative length"};
    if (bytes.len > 0 && bytes.data == nullptr) throw CallFailure{"host bytes have no data but a non-zero length"};
    // The bytes are copied, so the host keeps ownership of its own memory and may reuse it after
    // the call.
    return copy_to_buffer(bytes.data, static_cast<std::size_t>(bytes.len));
  });
}

void buffer_free(FwForeignBuffer buffer, FwCallStatus* status) noexcept {
  guarded<void>(status, [&] {
    // Uses an explicit check instead of an `ArgBuffer`, so that a faulty buffer is reported as
    // code 2 and not silently left alone. The check must precede the free.
    check_buffer(buffer);
    release_memory(buffer);
  });
}

// Room for `additional` more bytes; grows to the largest of twice the capacity, the length
// plus `additional`, and 8. The buffer passed in is consumed, also when growing fails.
FwForeignBuffer buffer_reserve(FwForeignBuffer buffer, std::uint64_t additional, FwCallStatus* status) noexcept {
  return guarded<FwForeignBuffer>(status, [&] {
    // Comes first because the subtraction below relies on length not exceeding capacity; otherwise
    // it would wrap to a huge amount of apparent room.
    check_buffer(buffer);
    ArgBuffer owned(buffer);
    if (buffer.capacity - buffer.len >= additional) {
      // The same memory goes back to the caller, so the guard must not free it. With capacity 16,
      // length 10 and 6 more bytes wanted, the room is exactly enough and nothing is reallocated.
      owned.keep();
      return buffer;
    }
    // Phrased as a subtraction from the limit, since `len + additional` could wrap around. The
    // first test keeps that subtraction from going below zero.
    if (buffer.len > MAX_CAPACITY || additional > MAX_CAPACITY - buffer.len) throw CallFailure{"capacity overflow"};
    // Doubling saturates rather than wraps. Once the capacity is past half the limit, the
    // saturated value makes the check below refuse the growth.
    const std::uint64_t doubled =
        buffer.capacity > MAX_CAPACITY / 2 ? std::numeric_limits<std::uint64_t>::max() : buffer.capacity * 2;
    // Capacity 10, length 9 and 5 more give max(20, 14, 8) = 20. Capacity 4, length 4 and 20 more
    // give max(8, 24, 8) = 24. An empty buffer asking for 3 gets 8.
    const std::uint64_t capacity = std::max({doubled, buffer.len + additional, std::uint64_t{8}});
    if (capacity > MAX_CAPACITY) throw CallFailure{"capacity overflow"};
    // A zero-capacity buffer may still carry a non-null pointer that it does not own, and that
    // must not reach `realloc`. The added bytes are not zeroed, unlike those from
    // `allocate_zeroed`.
    void* grown = buffer.capacity == 0 ? std::malloc(capacity) : std::realloc(buffer.data, capacity);
    // A failed `realloc` leaves the old block allocated, and the guard still owns it and frees it
    // as the exception passes.
    if (grown == nullptr) throw std::bad_alloc();
    // After success the old block belongs to `realloc`'s result. Without this line the guard would
    // free a pointer that is no longer valid.
    owned.keep();
    // The length is unchanged; only the spare room has grown.
    return FwForeignBuffer{capacity, buffer.len, static_cast<std::uint8_t*>(grown)};
  });
}

// No operation is asynchronous, so no future handle is ever issued and every one passed in is
// unknown. Polling one reports it ready, so a host that waits goes on to complete it and
// learns that the handle is invalid instead of waiting forever.
void future_poll(FwContinuation continuation, std::uint64_t data) noexcept {
  // `data` goes back unchanged so the host can tell which wait it belongs to. The callback runs on
  // the calling thread, before this function returns.
  if (continuation != nullptr) continuation(data, 0);
}

template <class T>
T future_complete(FwCallStatus* status) noexcept {
  // Writes the status directly, without `guarded`, so these calls do not move the entry counter.
  fail(status, "invalid handle");
  if constexpr (!std::is_void_v<T>) return T{};
}

// --- objects ------------------------------------------------------------------------------

template <class T>
FwHandle clone_handle(FwHandle handle) noexcept {
  // The clone is the same number, not a new one; what is asked of the registry is one more
  // reference, to be matched by its own `free_handle`. There is no status parameter, so 0 is the
  // only sign of an unknown handle or one of the wrong class.
  return Registry::acquire(handle, Kind<T>::value) ? handle : 0;
}

template <class T>
void free_handle(FwHandle handle, FwCallStatus* status) noexcept {
  guarded<void>(status, [&] {
    // A handle the registry refuses, whether unknown or of another class, is reported as code 2.
    if (!Registry::release(handle, Kind<T>::value)) invalid_handle();
  });
}

template <class Obj, class Config>
FwHandle engine_new(FwForeignBuffer config, FwCallStatus* status) noexcept {
  // Created before `guarded` so the config is freed however the body ends. The argument belongs to
  // the library from the moment of the call, even when the call fails.
  ArgBuffer config_arg(config);
  return guarded<FwHandle>(status, [&] {
    auto decoded = decode_arg<wire::Named<Config>, Config>(config_arg, "config");
    return publish(Obj::create(std::move(decoded)), status);
  });
}

template <class Obj>
FwForeignBuffer engine_name(FwHandle self, FwCallStatus* status) noexcept {
  return guarded<FwForeignBuffer>(status, [&] {
    Ref<Obj> object(self);
    if (!object.valid()) invalid_handle();
    // The name is only a view, so it is copied into the result while `object` still holds its
    // reference.
    std::string_view name = object->engine_name();
    return copy_to_buffer(name.data(), name.size());
  });
}

template <class Obj>
FwForeignBuffer list_rules(FwHandle self, FwCallStatus* status) noexcept {
  return guarded<FwForeignBuffer>(status, [&] {
    Ref<Obj> object(self);
    if (!object.valid()) invalid_handle();
    return result<wire::List<wire::Named<rules::RuleInfo>>>(object->list_rules(), status);
  });
}

template <class Obj>
FwForeignBuffer validate_aws_cli_command(FwHandle self, FwForeignBuffer request, FwCallStatus* status) noexcept {
  // The guard precedes the handle check, so the request is released even when the handle turns out
  // to be invalid.
  ArgBuffer request_arg(request);
  return guarded<FwForeignBuffer>(status, [&] {
    Ref<Obj> object(self);
    if (!object.valid()) invalid_handle();
    using Context = validation_engine::cli::AwsCliCommandContext;
    // Decoded after the handle check: a call with both a bad handle and a bad request reports
    // "invalid handle".
    auto decoded = decode_arg<wire::Named<Context>, Context>(request_arg, "request");
    return result<wire::Named<validation_engine::cli::AwsCliCommandValidation>>(
        object->validate_aws_cli_command(std::move(decoded)), status);
  });
}

template <class Obj>
FwForeignBuffer validate_template(FwHandle self, FwForeignBuffer template_bytes, FwForeignBuffer config,
                                  FwForeignBuffer file_path, FwCallStatus* status) noexcept {
  // All three arguments are put under guards before anything can fail, so an early exit caused by
  // one does not leak the others.
  ArgBuffer template_arg(template_bytes);
  ArgBuffer config_arg(config);
  ArgBuffer path_arg(file_path);
  return guarded<FwForeignBuffer>(status, [&] {
    Ref<Obj> object(self);
    if (!object.valid()) invalid_handle();
    // Running out of memory while the arguments are read or the report is encoded ends the
    // call as running out of memory inside the validation does: the validation's error, so
    // the host sees one outcome whichever step met the bound.
    try {
      // Only the template stays a view into its buffer; the config and path are decoded into owned
      // values. The arguments are read in this order, so if several are malformed the message
      // names the first.
      std::string_view text = byte_sequence_view(template_arg, "template");
      auto settings = decode_arg<wire::Named<ValidateConfig>, ValidateConfig>(config_arg, "config");
      std::string path = decode_text(path_arg, "file_path");
      auto outcome = object->validate_template(text, std::move(settings), std::move(path));
      return result<wire::Named<diagnostics::output::ValidationReport>>(std::move(outcome), status);
    } catch (const std::bad_alloc& e) {
      // Gives code 1 where `guarded` would give code 2. A `CallFailure` from an argument is not
      // caught here and still ends as code 2. Should encoding this error run out of memory as
      // well, that exception reaches `guarded` and the call ends with code 2 after all.
      set_error(status, internal_fault_error(std::make_exception_ptr(e)));
      return empty_buffer();
    }
  });
}

// For model accessors whose query returns a `Fallible`: its error becomes code 1 through `result`.
// The query runs while the reference is held and must take no further argument buffers.
template <class Tag, class Query>
FwForeignBuffer model_query(FwHandle self, FwCallStatus* status, Query&& query) noexcept {
  return guarded<FwForeignBuffer>(status, [&] {
    Ref<PySemanticModel> model(self);
    if (!model.valid()) invalid_handle();
    return result<Tag>(query(*model), status);
  });
}

// For accessors whose query returns a plain value with no error of its own. The value is encoded
// directly, so a failure here can only be code 2.
template <class Tag, class Query>
FwForeignBuffer model_text(FwHandle self, FwCallStatus* status, Query&& query) noexcept {
  return guarded<FwForeignBuffer>(status, [&] {
    Ref<PySemanticModel> model(self);
    if (!model.valid()) invalid_handle();
    return to_buffer(wire::encode<Tag>(query(*model)));
  });
}

}  // namespace
}  // namespace formwork::bindings_python::cabi

namespace fwc = formwork::bindings_python::cabi;
namespace fwb = formwork::bindings_python;
namespace fww = formwork::bindings_python::wire;

// Defines poll, cancel, complete and free for one result type. Cancel and free have empty bodies
// because there is no future for them to act on. `type` may be `void`, which `future_complete`
// handles at compile time.
#define FW_FUTURE_FAMILY(ns, kind, type)                                                                     \
  extern "C" FW_EXPORT void ffi_##ns##_future_poll_##kind(FwHandle, FwContinuation continuation,            \
                                                          uint64_t data) noexcept {                         \
    fwc::future_poll(continuation, data);                                                                   \
  }                                                                                                         \
  extern "C" FW_EXPORT void ffi_##ns##_future_cancel_##kind(FwHandle) noexcept {}                            \
  extern "C" FW_EXPORT type ffi_##ns##_future_complete_##kind(FwHandle, FwCallStatus* status) noexcept {     \
    return fwc::future_complete<type>(status);                                                              \
  }                                                                                                         \
  extern "C" FW_EXPORT void ffi_##ns##_future_free_##kind(FwHandle) noexcept {}

// Defines the buffer functions, the version function and the future families under one prefix.
// Every namespace forwards to the same implementation and allocator, so a buffer obtained under
// one prefix can be grown or freed under another.
#define FW_NAMESPACE(ns)                                                                                     \
  extern "C" FW_EXPORT FwForeignBuffer ffi_##ns##_buffer_alloc(uint64_t size, FwCallStatus* status) noexcept { \
    return fwc::buffer_alloc(size, status);                                                                 \
  }                                                                                                         \
  extern "C" FW_EXPORT FwForeignBuffer ffi_##ns##_buffer_from_bytes(FwHostBytes bytes,                      \
                                                                    FwCallStatus* status) noexcept {        \
    return fwc::buffer_from_bytes(bytes, status);                                                           \
  }                                                                                                         \
  extern "C" FW_EXPORT void ffi_##ns##_buffer_free(FwForeignBuffer buffer, FwCallStatus* status) noexcept {  \
    fwc::buffer_free(buffer, status);                                                                       \
  }                                                                                                         \
  extern "C" FW_EXPORT FwForeignBuffer ffi_##ns##_buffer_reserve(FwForeignBuffer buffer, uint64_t additional, \
                                                                 FwCallStatus* status) noexcept {           \
    return fwc::buffer_reserve(buffer, additional, status);                                                 \
  }                                                                                                         \
  extern "C" FW_EXPORT uint32_t ffi_##ns##_formwork_contract_version(void) noexcept {                        \
    return fwc::CONTRACT_VERSION;                                                                           \
  }                                                                                                         \
  FW_FUTURE_FAMILY(ns, u8, uint8_t)                                                                         \
  FW_FUTURE_FAMILY(ns, i8, int8_t)                                                                          \
  FW_FUTURE_FAMILY(ns, u16, uint16_t)                                                                       \
  FW_FUTURE_FAMILY(ns, i16, int16_t)                                                                        \
  FW_FUTURE_FAMILY(ns, u32, uint32_t)                                                                       \
  FW_FUTURE_FAMILY(ns, i32, int32_t)                                                                        \
  FW_FUTURE_FAMILY(ns, u64, uint64_t)                                                                       \
  FW_FUTURE_FAMILY(ns, i64, int64_t)                                                                        \
  FW_FUTURE_FAMILY(ns, f32, float)                                                                          \
  FW_FUTURE_FAMILY(ns, f64, double)                                                                         \
  FW_FUTURE_FAMILY(ns, buffer, FwForeignBuffer)                                                             \
  FW_FUTURE_FAMILY(ns, void, void)

// Each use exports 53 functions: 4 buffer functions, the version, and 12 future families of 4. A
// host that looks up symbols by namespace finds the full set under each of these names.
FW_NAMESPACE(bindings_python)
FW_NAMESPACE(data_source)
FW_NAMESPACE(diagnostics)
FW_NAMESPACE(rules)
FW_NAMESPACE(schema_validator)
FW_NAMESPACE(template_model)
FW_NAMESPACE(validation_engine)

#define FW_OBJECT(name, Type)                                                                                \
  extern "C" FW_EXPORT FwHandle formwork_bindings_python_fn_clone_##name(FwHandle handle) noexcept {         \
    return fwc::clone_handle<Type>(handle);                                                                 \
  }                                                                                                         \
  extern "C" FW_EXPORT void formwork_bindings_python_fn_free_##name(FwHandle handle,                        \
                                                                    FwCallStatus* status) noexcept {        \
    fwc::free_handle<Type>(handle, status);                                                                 \
  }

FW_OBJECT(pycelengine, fwb::PyCelEngine)
FW_OBJECT(pyregoengine, fwb::PyRegoEngine)
FW_OBJECT(pycompositeengine, fwb::PyCompositeEngine)
FW_OBJECT(pyschemavalidator, fwb::PySchemaValidator)
FW_OBJECT(pysemanticmodel, fwb::PySemanticModel)

extern "C" FW_EXPORT void formwork_bindings_python_fn_set_log_sink(FwLogSink sink, int32_t min_level) noexcept {
  namespace log = formwork::log;
  // The function is noexcept and has no status to report through, so an exception leaving the body
  // would terminate the host process.
  try {
    if (sink == nullptr) {
      // A null callback means no logging; `min_level` is ignored in this case.
      log::set_sink(nullptr);
      return;
    }
    // Out-of-range numbers are pulled to the nearest level before the cast: -1 becomes 0 and 7
    // becomes 3. The level is set first, so the new sink is not installed under the old threshold.
    log::set_min_level(static_cast<log::Level>(std::clamp<int32_t>(min_level, 0, 3)));
    log::set_sink([sink](const log::Record& r) {
      // Texts are passed as pointer and length, with no terminator promised. They belong to the
      // record, so a host that wants them after the callback must copy them.
      sink(static_cast<int32_t>(r.level), reinterpret_cast<const uint8_t*>(r.target.data()), r.target.size(),
           reinterpret_cast<const uint8_t*>(r.message.data()), r.message.size());
    });
  } catch (...) {
    // Without memory for the sink the library stays silent, as it is by default.
  }
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_func_version(FwCallStatus* status) noexcept {
  return fwc::guarded<FwForeignBuffer>(status, [] {
    // This is the report version as text, distinct from the numeric `CONTRACT_VERSION`.
    constexpr std::string_view version = formwork::validation_engine::engine::REPORT_VERSION;
    return fwc::copy_to_buffer(version.data(), version.size());
  });
}

// Waits until another thread's call passes through `guarded`, and returns 1 if one did within the
// time, otherwise 0. It does not use `guarded` itself, so it does not count its own entry.
extern "C" FW_EXPORT uint32_t formwork_bindings_python_probe_wait_for_entry(uint32_t max_wait_ms) noexcept {
  // The baseline is read on entry, so calls that began earlier go unnoticed; the probe has to be
  // running before the call it waits for.
  const std::uint64_t start = fwc::g_entries.load(std::memory_order_relaxed);
  // Counts sleeps, not elapsed time. Each sleep lasts at least 1 ms, so the real wait can exceed
  // `max_wait_ms`.
  for (std::uint32_t waited = 0; waited < max_wait_ms; ++waited) {
    if (fwc::g_entries.load(std::memory_order_relaxed) != start) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look catches an entry made during the final sleep, which the loop's own test would
  // miss. With `max_wait_ms` 0 the loop is skipped and this is the only test.
  return fwc::g_entries.load(std::memory_order_relaxed) != start ? 1 : 0;
}

// Generates the constructor and methods shared by the engines. `name` is pasted into the symbols
// the host looks up, while `Type` selects the class and with it the handle kind that the methods
// accept.
#define FW_ENGINE(name, Type, Config)                                                                        \
  extern "C" FW_EXPORT FwHandle formwork_bindings_python_fn_constructor_##name##_new(FwForeignBuffer config, \
                                                                                     FwCallStatus* status) noexcept { \
    return fwc::engine_new<Type, Config>(config, status);                                                   \
  }                                                                                                         \
  extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_##name##_engine_name(             \
      FwHandle self, FwCallStatus* status) noexcept {                                                       \
    return fwc::engine_name<Type>(self, status);                                                            \
  }                                                                                                         \
  extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_##name##_list_rules(              \
      FwHandle self, FwCallStatus* status) noexcept {                                                       \
    return fwc::list_rules<Type>(self, status);                                                             \
  }                                                                                                         \
  extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_##name##_validate_aws_cli_command( \
      FwHandle self, FwForeignBuffer request, FwCallStatus* status) noexcept {                              \
    return fwc::validate_aws_cli_command<Type>(self, request, status);                                      \
  }                                                                                                         \
  extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_##name##_validate_template(        \
      FwHandle self, FwForeignBuffer template_bytes, FwForeignBuffer config, FwForeignBuffer file_path,     \
      FwCallStatus* status) noexcept {                                                                      \
    return fwc::validate_template<Type>(self, template_bytes, config, file_path, status);                   \
  }

// The composite engine is decoded from a config type of its own, so config bytes encoded for one
// of the single engines do not fit its constructor.
FW_ENGINE(pycelengine, fwb::PyCelEngine, formwork::validation_engine::EngineConfig)
FW_ENGINE(pyregoengine, fwb::PyRegoEngine, formwork::validation_engine::EngineConfig)
FW_ENGINE(pycompositeengine, fwb::PyCompositeEngine, formwork::validation_engine::CompositeEngineConfig)

// --- PySchemaValidator ----------------------------------------------------------------------

extern "C" FW_EXPORT FwHandle formwork_bindings_python_fn_constructor_pyschemavalidator_new(
    FwForeignBuffer config, FwCallStatus* status) noexcept {
  using Config = formwork::schema_validator::SchemaValidatorConfig;
  // As with the engines, the guard sits outside the guarded body so that the config is freed on
  // every path.
  fwc::ArgBuffer config_arg(config);
  return fwc::guarded<FwHandle>(status, [&] {
    auto decoded = fwc::decode_arg<fww::Named<Config>, Config>(config_arg, "config");
    return fwc::publish(fwb::PySchemaValidator::create(std::move(decoded)), status);
  });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pyschemavalidator_list_rules(
    FwHandle self, FwCallStatus* status) noexcept {
  return fwc::list_rules<fwb::PySchemaValidator>(self, status);
}

extern "C" FW_EXPORT uint32_t formwork_bindings_python_fn_method_pyschemavalidator_schema_count(
    FwHandle self, FwCallStatus* status) noexcept {
  // A failed call also returns 0, so a count of 0 means something only when the status shows
  // success.
  return fwc::guarded<std::uint32_t>(status, [&] {
    fwc::Ref<fwb::PySchemaValidator> validator(self);
    if (!validator.valid()) fwc::invalid_handle();
    return validator->schema_count();
  });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pyschemavalidator_validate(
    FwHandle self, FwHandle model, FwForeignBuffer region, FwCallStatus* status) noexcept {
  fwc::ArgBuffer region_arg(region);
  return fwc::guarded<FwForeignBuffer>(status, [&] {
    // Both references are held for the whole validation, so another thread may free either handle
    // meanwhile without the object disappearing under this call.
    fwc::Ref<fwb::PySchemaValidator> validator(self);
    fwc::Ref<fwb::PySemanticModel> parsed(model);
    // One message serves both handles; it does not say which of the two was refused.
    if (!validator.valid() || !parsed.valid()) fwc::invalid_handle();
    // The region arrives as an encoded optional, so leaving it out is different from passing an
    // empty text.
    auto decoded = fwc::decode_arg<fww::Opt<fww::Str>, std::optional<std::string>>(region_arg, "region");
    return fwc::result<fww::Named<fwb::PySchemaValidationResult>>(validator->validate(*parsed, std::move(decoded)),
                                                                  status);
  });
}

// --- PySemanticModel ------------------------------------------------------------------------

extern "C" FW_EXPORT FwHandle formwork_bindings_python_fn_constructor_pysemanticmodel_parse(
    FwForeignBuffer template_bytes, FwCallStatus* status) noexcept {
  // Must outlive the parse, which reads the template through a view into this buffer; the memory
  // is freed when the function returns.
  fwc::ArgBuffer template_arg(template_bytes);
  return fwc::guarded<FwHandle>(status, [&] {
    return fwc::publish(fwb::PySemanticModel::parse(fwc::byte_sequence_view(template_arg, "template")), status);
  });
}

namespace tmm = formwork::template_model::model;
namespace tmr = formwork::template_model::resolver;

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_conditions(
    FwHandle self, FwCallStatus* status) noexcept {
  // The tag in angle brackets decides the bytes the host receives, so it has to change together
  // with the accessor's return type and the host's decoder. The same holds for the accessors
  // below.
  return fwc::model_query<fww::List<fww::Str>>(self, status, [](const fwb::PySemanticModel& m) { return m.conditions(); });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_transforms(
    FwHandle self, FwCallStatus* status) noexcept {
  return fwc::model_query<fww::List<fww::Str>>(self, status, [](const fwb::PySemanticModel& m) { return m.transforms(); });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_description(
    FwHandle self, FwCallStatus* status) noexcept {
  // A template without a description is no error: the absent optional is encoded and returned like
  // any other value.
  return fwc::model_text<fww::Opt<fww::Str>>(self, status, [](const fwb::PySemanticModel& m) { return m.description(); });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_format_version(
    FwHandle self, FwCallStatus* status) noexcept {
  return fwc::model_text<fww::Opt<fww::Str>>(self, status,
                                             [](const fwb::PySemanticModel& m) { return m.format_version(); });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_outputs(
    FwHandle self, FwCallStatus* status) noexcept {
  // Goes through `model_query`, so an error from the accessor reaches the host as code 1 with an
  // empty buffer.
  return fwc::model_query<fww::Map<fww::Named<tmm::ResolvedOutput>>>(
      self, status, [](const fwb::PySemanticModel& m) { return m.outputs(); });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_parameters(
    FwHandle self, FwCallStatus* status) noexcept {
  return fwc::model_query<fww::Map<fww::Named<tmr::ParameterInfo>>>(
      self, status, [](const fwb::PySemanticModel& m) { return m.parameters(); });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_resources(
    FwHandle self, FwCallStatus* status) noexcept {
  return fwc::model_query<fww::Map<fww::Named<tmm::ResolvedResource>>>(
      self, status, [](const fwb::PySemanticModel& m) { return m.resources(); });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_to_diagnostic_model(
    FwHandle self, FwCallStatus* status) noexcept {
  return fwc::model_query<fww::Named<formwork::template_model::diagnostic::DiagnosticModel>>(
      self, status, [](const fwb::PySemanticModel& m) { return m.to_diagnostic_model(); });
}

extern "C" FW_EXPORT FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_source_location(
    FwHandle self, FwForeignBuffer path, FwCallStatus* status) noexcept {
  // Written out in full because `model_query` has no place for an argument buffer. The order is
  // the usual one: guard, handle, argument, operation.
  fwc::ArgBuffer path_arg(path);
  return fwc::guarded<FwForeignBuffer>(status, [&] {
    fwc::Ref<fwb::PySemanticModel> model(self);
    if (!model.valid()) fwc::invalid_handle();
    // Read with `decode_text`, so the host sends the bare UTF-8 bytes of the path, not an encoded
    // value as for `region`.
    std::string decoded = fwc::decode_text(path_arg, "path");
    // The result is optional, which lets a path with no known position come back as an absent
    // value, apart from the error case.
    return fwc::result<fww::Opt<fww::Named<formwork::template_model::SourceSpan>>>(
        model->source_location(std::move(decoded)), status);
  });
}
