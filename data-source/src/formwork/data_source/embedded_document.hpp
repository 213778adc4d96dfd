#pragma once
// EmbeddedDocument: one reference document built into the library as a compressed
// Zstandard frame, decoded on first use and kept, unchanged, until the process ends.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>
#include <string_view>

namespace formwork::data_source {

class EmbeddedDocument {
 public:
  // `name` is used only in fault messages; [frame_begin, frame_end) is one Zstandard
  // frame; `decoded_length` sizes the buffer the frame is decoded into.
  constexpr EmbeddedDocument(const char* name, const unsigned char* frame_begin,
                             const unsigned char* frame_end, std::size_t decoded_length) noexcept
      : name_(name), frame_begin_(frame_begin), frame_end_(frame_end),
        decoded_length_(decoded_length) {}

  EmbeddedDocument(const EmbeddedDocument&) = delete;
  EmbeddedDocument& operator=(const EmbeddedDocument&) = delete;

  std::string_view name() const noexcept { return name_; }
  std::span<const unsigned char> frame() const noexcept;
  std::size_t recorded_length() const noexcept { return decoded_length_; }

  // The document's exact JSON text. The first call from any thread decodes the frame;
  // concurrent first callers wait for it; later calls return the same bytes without
  // work. A frame that cannot be decoded raises InternalFault ("zstd stream init NAME:
  // ..." or "zstd decode NAME: ...") at this and every later call.
  std::string_view bytes() const;

  // How many times the frame has been decoded (0 or 1): for checks of decode-once.
  std::size_t decode_count() const noexcept { return decodes_.load(std::memory_order_acquire); }

 private:
  void decode() const;
  bool decode_whole(std::span<const unsigned char> src) const;

  const char* name_;
  const unsigned char* frame_begin_;
  const unsigned char* frame_end_;
  std::size_t decoded_length_;
  // Decoded text or fault text; both are allocated once and never freed, so views
  // handed out stay valid for the life of the process.
  mutable std::once_flag once_;
  mutable const char* data_ = nullptr;
  mutable std::size_t size_ = 0;
  mutable const char* fault_ = nullptr;
  mutable std::atomic<std::size_t> decodes_{0};
};

}  // namespace formwork::data_source
