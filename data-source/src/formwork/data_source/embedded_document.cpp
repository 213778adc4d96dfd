#include "formwork/data_source/embedded_document.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

// Memory for one decoded text, kept for the life of the process once released. A text of
// megabytes is given whole huge pages where the system offers them: it is written once, front
// to back, and a fault per small page costs more than the decoding of it.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= HUGE_PAGE) {
      mapped_ = (size + 2 * HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
      void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p != MAP_FAILED) {
        base_ = static_cast<char*>(p);
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        data_ = base_ + ((HUGE_PAGE - at % HUGE_PAGE) % HUGE_PAGE);
        (void)madvise(data_, (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);
        return;
      }
      mapped_ = 0;
    }
#endif
    data_ = new (std::nothrow) char[size];
  }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() {
    if (data_ == nullptr) return;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (base_ != nullptr) {
      munmap(base_, mapped_);
      return;
    }
#endif
    delete[] data_;
  }

  char* data() const noexcept { return data_; }
  // Hands the memory over for good.
  char* release() noexcept {
    char* p = data_;
    data_ = nullptr;
    return p;
  }

 private:
  static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20U;
  std::size_t mapped_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* c) const noexcept { ZSTD_freeDCtx(c); }
};

}  // namespace

// The common case in one call, straight into a buffer of the recorded length: no window
// buffer, no copy out of it. Any other outcome (a frame holding more than recorded, a damaged
// frame) is left to the streamed decode, which sizes the buffer as it goes and words the fault.
bool EmbeddedDocument::decode_whole(std::span<const unsigned char> src) const {
  if (decoded_length_ == 0 || src.empty()) return false;
  std::unique_ptr<ZSTD_DCtx, DCtxDeleter> context(ZSTD_createDCtx());
  if (!context) return false;
  TextBuffer buffer(decoded_length_);
  if (buffer.data() == nullptr) return false;
  const size_t got = ZSTD_decompressDCtx(context.get(), buffer.data(), decoded_length_, src.data(), src.size());
  if (ZSTD_isError(got) != 0U) return false;
  data_ = buffer.release();
  size_ = got;
  return true;
}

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
    if (decode_whole(src)) return;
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
