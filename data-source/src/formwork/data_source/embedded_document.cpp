#include "formwork/data_source/embedded_document.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstring>
#include <memory>
#include <string>

#include "formwork/common/fault.hpp"

namespace formwork::data_source {

namespace {

// Releases the decoder state on every exit path.
struct DStreamDeleter {
  void operator()(ZSTD_DStream* s) const noexcept { ZSTD_freeDStream(s); }
};

// Errors that the frame header alone causes: the stream cannot even start.
bool header_error(size_t code) {
  switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_prefix_unknown:
    case ZSTD_error_version_unsupported:
    case ZSTD_error_frameParameter_unsupported:
    case ZSTD_error_frameParameter_windowTooLarge:
    case ZSTD_error_dictionary_wrong:
      return true;
    default:
      return false;
  }
}

char* leak_copy(const std::string& text) {
  char* p = new char[text.size() + 1];
  std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

}  // namespace

std::span<const unsigned char> EmbeddedDocument::frame() const noexcept {
  if (frame_begin_ == nullptr || frame_end_ < frame_begin_) return {};
  return {frame_begin_, static_cast<std::size_t>(frame_end_ - frame_begin_)};
}

std::string_view EmbeddedDocument::bytes() const {
  std::call_once(once_, [this] { decode(); });
  if (fault_ != nullptr) throw InternalFault(fault_);
  return {data_, size_};
}

// Runs once. Records either the decoded text or the fault text; never throws, so the
// once-guard always completes and a failed document stays failed.
void EmbeddedDocument::decode() const {
  decodes_.fetch_add(1, std::memory_order_acq_rel);
  const std::span<const unsigned char> src = frame();
  const std::string name(name_);
  try {
    std::unique_ptr<ZSTD_DStream, DStreamDeleter> stream(ZSTD_createDStream());
    if (!stream) {
      fault_ = leak_copy("zstd stream init " + name + ": cannot allocate decoder");
      return;
    }
    const size_t init = ZSTD_initDStream(stream.get());
    if (ZSTD_isError(init) != 0U) {
      fault_ = leak_copy("zstd stream init " + name + ": " + ZSTD_getErrorName(init));
      return;
    }

    // One allocation of the recorded length; grown only if the frame holds more.
    std::size_t capacity = decoded_length_ == 0 ? 1 : decoded_length_;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::size_t used = 0;
    ZSTD_inBuffer in{src.data(), src.size(), 0};
    size_t last = 1;
    while (in.pos < in.size || last != 0) {
      if (used == capacity) {
        const std::size_t grown = capacity * 2;
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), buffer.get(), used);
        buffer = std::move(bigger);
        capacity = grown;
      }
      ZSTD_outBuffer out{buffer.get() + used, capacity - used, 0};
      const std::size_t in_before = in.pos;
      last = ZSTD_decompressStream(stream.get(), &out, &in);
      if (ZSTD_isError(last) != 0U) {
        const char* stage = header_error(last) ? "zstd stream init " : "zstd decode ";
        fault_ = leak_copy(stage + name + ": " + ZSTD_getErrorName(last));
        return;
      }
      used += out.pos;
      // Input exhausted mid-frame, with room left for output: the frame is cut short.
      if (last != 0 && in.pos == in.size && out.pos < out.size && in.pos == in_before &&
          out.pos == 0) {
        fault_ = leak_copy("zstd decode " + name + ": frame is truncated");
        return;
      }
    }
    data_ = buffer.release();
    size_ = used;
  } catch (const std::bad_alloc&) {
    fault_ = leak_copy("zstd decode " + name + ": out of memory");
  }
}

}  // namespace formwork::data_source
