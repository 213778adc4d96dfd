/* The C-level interface of libformwork: the only thing the host's binding layer calls.
 *
 * Values other than object handles and plain integers travel as bytes in a `FwForeignBuffer`
 * (the wire encoding of bindings-python/interface/wire_interface.txt). Every fallible function
 * takes a `FwCallStatus` last: code 0 success (untouched), 1 the operation's error (the
 * encoded error in `failure_buffer`), 2 an unexpected failure (its message as UTF-8 bytes).
 * Buffers passed in belong to the library from then on; buffers handed out belong to the host
 * until it passes them back or frees them. Every handle passed to a method or as an object
 * argument gives up one reference; clone adds one.
 *
 * A handle is a number that is never given out twice. A handle whose object is gone (kept
 * after its last reference was given up, freed twice, or passed to a call on one thread while
 * another frees it), a handle of another object kind and 0 are refused: clone returns 0, and
 * free and every method end with code 2 and the message "invalid handle". No object is touched
 * and none is destroyed by a refused handle. A call holds its object until it returns.
 */
#ifndef FORMWORK_CABI_H
#define FORMWORK_CABI_H

#include <stdint.h>

#ifdef __cplusplus
#define FW_CABI_NOEXCEPT noexcept
extern "C" {
#else
#define FW_CABI_NOEXCEPT
#endif

typedef struct FwForeignBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} FwForeignBuffer;

typedef struct FwHostBytes {
  int32_t len;
  const uint8_t* data;
} FwHostBytes;

typedef struct FwCallStatus {
  int8_t code;
  FwForeignBuffer failure_buffer;
} FwCallStatus;

typedef uint64_t FwHandle;
typedef void (*FwContinuation)(uint64_t data, int8_t code);

#define FW_CABI_FUTURE_FAMILY(ns, kind, type)                                                      \
  void ffi_##ns##_future_poll_##kind(FwHandle future, FwContinuation continuation,                 \
                                     uint64_t data) FW_CABI_NOEXCEPT;                              \
  void ffi_##ns##_future_cancel_##kind(FwHandle future) FW_CABI_NOEXCEPT;                          \
  type ffi_##ns##_future_complete_##kind(FwHandle future, FwCallStatus* status) FW_CABI_NOEXCEPT;  \
  void ffi_##ns##_future_free_##kind(FwHandle future) FW_CABI_NOEXCEPT;

/* The families every namespace of the interface has: buffers, the contract version and the
 * asynchronous-call functions (no operation is asynchronous, so no future handle exists). */
#define FW_CABI_NAMESPACE(ns)                                                                      \
  FwForeignBuffer ffi_##ns##_buffer_alloc(uint64_t size, FwCallStatus* status) FW_CABI_NOEXCEPT;   \
  FwForeignBuffer ffi_##ns##_buffer_from_bytes(FwHostBytes bytes, FwCallStatus* status) FW_CABI_NOEXCEPT; \
  void ffi_##ns##_buffer_free(FwForeignBuffer buffer, FwCallStatus* status) FW_CABI_NOEXCEPT;      \
  FwForeignBuffer ffi_##ns##_buffer_reserve(FwForeignBuffer buffer, uint64_t additional,           \
                                            FwCallStatus* status) FW_CABI_NOEXCEPT;                \
  uint32_t ffi_##ns##_formwork_contract_version(void) FW_CABI_NOEXCEPT;                            \
  FW_CABI_FUTURE_FAMILY(ns, u8, uint8_t)                                                           \
  FW_CABI_FUTURE_FAMILY(ns, i8, int8_t)                                                            \
  FW_CABI_FUTURE_FAMILY(ns, u16, uint16_t)                                                         \
  FW_CABI_FUTURE_FAMILY(ns, i16, int16_t)                                                          \
  FW_CABI_FUTURE_FAMILY(ns, u32, uint32_t)                                                         \
  FW_CABI_FUTURE_FAMILY(ns, i32, int32_t)                                                          \
  FW_CABI_FUTURE_FAMILY(ns, u64, uint64_t)                                                         \
  FW_CABI_FUTURE_FAMILY(ns, i64, int64_t)                                                          \
  FW_CABI_FUTURE_FAMILY(ns, f32, float)                                                            \
  FW_CABI_FUTURE_FAMILY(ns, f64, double)                                                           \
  FW_CABI_FUTURE_FAMILY(ns, buffer, FwForeignBuffer)                                               \
  FW_CABI_FUTURE_FAMILY(ns, void, void)

FW_CABI_NAMESPACE(bindings_python)
FW_CABI_NAMESPACE(data_source)
FW_CABI_NAMESPACE(diagnostics)
FW_CABI_NAMESPACE(rules)
FW_CABI_NAMESPACE(schema_validator)
FW_CABI_NAMESPACE(template_model)
FW_CABI_NAMESPACE(validation_engine)

/* Objects: clone and free. */
#define FW_CABI_OBJECT(name)                                                                       \
  FwHandle formwork_bindings_python_fn_clone_##name(FwHandle handle) FW_CABI_NOEXCEPT;             \
  void formwork_bindings_python_fn_free_##name(FwHandle handle, FwCallStatus* status) FW_CABI_NOEXCEPT;

FW_CABI_OBJECT(pycelengine)
FW_CABI_OBJECT(pyregoengine)
FW_CABI_OBJECT(pycompositeengine)
FW_CABI_OBJECT(pyschemavalidator)
FW_CABI_OBJECT(pysemanticmodel)

/* The library's log records: `sink` receives each record of at least `min_level` (0 debug,
 * 1 info, 2 warning, 3 error) with its target and message as UTF-8 bytes that stay valid for
 * the call only, on whichever thread wrote it. A null sink removes the sink. */
typedef void (*FwLogSink)(int32_t level, const uint8_t* target, uint64_t target_len, const uint8_t* message,
                          uint64_t message_len);
void formwork_bindings_python_fn_set_log_sink(FwLogSink sink, int32_t min_level) FW_CABI_NOEXCEPT;

/* The library version, as text. */
FwForeignBuffer formwork_bindings_python_fn_func_version(FwCallStatus* status) FW_CABI_NOEXCEPT;

/* For tests of a host: waits inside the library, at most `max_wait_ms` milliseconds, until
 * another call enters it, and answers 1 if one did (two threads were then inside at once), else 0. */
uint32_t formwork_bindings_python_probe_wait_for_entry(uint32_t max_wait_ms) FW_CABI_NOEXCEPT;

/* The three engine objects. `config` is an encoded EngineConfig (CompositeEngineConfig for the
 * composite); `file_path` is text; `template` an encoded byte sequence. */
#define FW_CABI_ENGINE(name)                                                                       \
  FwHandle formwork_bindings_python_fn_constructor_##name##_new(FwForeignBuffer config,            \
                                                                FwCallStatus* status) FW_CABI_NOEXCEPT; \
  FwForeignBuffer formwork_bindings_python_fn_method_##name##_engine_name(FwHandle self,           \
                                                                          FwCallStatus* status) FW_CABI_NOEXCEPT; \
  FwForeignBuffer formwork_bindings_python_fn_method_##name##_list_rules(FwHandle self,            \
                                                                         FwCallStatus* status) FW_CABI_NOEXCEPT; \
  FwForeignBuffer formwork_bindings_python_fn_method_##name##_validate_aws_cli_command(            \
      FwHandle self, FwForeignBuffer request, FwCallStatus* status) FW_CABI_NOEXCEPT;              \
  FwForeignBuffer formwork_bindings_python_fn_method_##name##_validate_template(                   \
      FwHandle self, FwForeignBuffer template_bytes, FwForeignBuffer config,                       \
      FwForeignBuffer file_path, FwCallStatus* status) FW_CABI_NOEXCEPT;

FW_CABI_ENGINE(pycelengine)
FW_CABI_ENGINE(pyregoengine)
FW_CABI_ENGINE(pycompositeengine)

FwHandle formwork_bindings_python_fn_constructor_pyschemavalidator_new(FwForeignBuffer config,
                                                                       FwCallStatus* status) FW_CABI_NOEXCEPT;
FwForeignBuffer formwork_bindings_python_fn_method_pyschemavalidator_list_rules(FwHandle self,
                                                                                FwCallStatus* status) FW_CABI_NOEXCEPT;
uint32_t formwork_bindings_python_fn_method_pyschemavalidator_schema_count(FwHandle self,
                                                                           FwCallStatus* status) FW_CABI_NOEXCEPT;
FwForeignBuffer formwork_bindings_python_fn_method_pyschemavalidator_validate(
    FwHandle self, FwHandle model, FwForeignBuffer region, FwCallStatus* status) FW_CABI_NOEXCEPT;

FwHandle formwork_bindings_python_fn_constructor_pysemanticmodel_parse(FwForeignBuffer template_bytes,
                                                                       FwCallStatus* status) FW_CABI_NOEXCEPT;
#define FW_CABI_MODEL_QUERY(query)                                                                 \
  FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_##query(FwHandle self,        \
                                                                             FwCallStatus* status) FW_CABI_NOEXCEPT;
FW_CABI_MODEL_QUERY(conditions)
FW_CABI_MODEL_QUERY(description)
FW_CABI_MODEL_QUERY(format_version)
FW_CABI_MODEL_QUERY(outputs)
FW_CABI_MODEL_QUERY(parameters)
FW_CABI_MODEL_QUERY(resources)
FW_CABI_MODEL_QUERY(to_diagnostic_model)
FW_CABI_MODEL_QUERY(transforms)
FwForeignBuffer formwork_bindings_python_fn_method_pysemanticmodel_source_location(
    FwHandle self, FwForeignBuffer path, FwCallStatus* status) FW_CABI_NOEXCEPT;

/* Checksums of the callable items' description records. */
#define FW_CABI_CHECKSUM(tail) uint16_t formwork_bindings_python_checksum_##tail(void) FW_CABI_NOEXCEPT;
FW_CABI_CHECKSUM(func_version)
FW_CABI_CHECKSUM(constructor_pycelengine_new)
FW_CABI_CHECKSUM(constructor_pyregoengine_new)
FW_CABI_CHECKSUM(constructor_pycompositeengine_new)
FW_CABI_CHECKSUM(constructor_pyschemavalidator_new)
FW_CABI_CHECKSUM(constructor_pysemanticmodel_parse)
FW_CABI_CHECKSUM(method_pycelengine_engine_name)
FW_CABI_CHECKSUM(method_pycelengine_list_rules)
FW_CABI_CHECKSUM(method_pycelengine_validate_aws_cli_command)
FW_CABI_CHECKSUM(method_pycelengine_validate_template)
FW_CABI_CHECKSUM(method_pyregoengine_engine_name)
FW_CABI_CHECKSUM(method_pyregoengine_list_rules)
FW_CABI_CHECKSUM(method_pyregoengine_validate_aws_cli_command)
FW_CABI_CHECKSUM(method_pyregoengine_validate_template)
FW_CABI_CHECKSUM(method_pycompositeengine_engine_name)
FW_CABI_CHECKSUM(method_pycompositeengine_list_rules)
FW_CABI_CHECKSUM(method_pycompositeengine_validate_aws_cli_command)
FW_CABI_CHECKSUM(method_pycompositeengine_validate_template)
FW_CABI_CHECKSUM(method_pyschemavalidator_list_rules)
FW_CABI_CHECKSUM(method_pyschemavalidator_schema_count)
FW_CABI_CHECKSUM(method_pyschemavalidator_validate)
FW_CABI_CHECKSUM(method_pysemanticmodel_conditions)
FW_CABI_CHECKSUM(method_pysemanticmodel_description)
FW_CABI_CHECKSUM(method_pysemanticmodel_format_version)
FW_CABI_CHECKSUM(method_pysemanticmodel_outputs)
FW_CABI_CHECKSUM(method_pysemanticmodel_parameters)
FW_CABI_CHECKSUM(method_pysemanticmodel_resources)
FW_CABI_CHECKSUM(method_pysemanticmodel_source_location)
FW_CABI_CHECKSUM(method_pysemanticmodel_to_diagnostic_model)
FW_CABI_CHECKSUM(method_pysemanticmodel_transforms)

#ifdef __cplusplus
}
#endif

#endif /* FORMWORK_CABI_H */
