#pragma once
// Test-only documents over copies of real frames, so that a test can damage a frame or
// watch a first decode without touching the library's own documents. They are kept
// reachable for the whole run, like the library's documents.
#include <cstddef>
#include <string>
#include <vector>

#include "formwork/data_source/embedded_document.hpp"

namespace formwork::data_source::testing {

inline const EmbeddedDocument& make_test_document(const char* name, std::vector<unsigned char> frame,
                                                  std::size_t decoded_length) {
  static auto* frames = new std::vector<std::vector<unsigned char>*>();
  static auto* docs = new std::vector<EmbeddedDocument*>();
  auto* owned = new std::vector<unsigned char>(std::move(frame));
  frames->push_back(owned);
  auto* doc = new EmbeddedDocument(name, owned->data(), owned->data() + owned->size(), decoded_length);
  docs->push_back(doc);
  return *doc;
}

inline std::vector<unsigned char> copy_frame(const EmbeddedDocument& doc) {
  const auto f = doc.frame();
  return {f.begin(), f.end()};
}

// Offset of the first block header of a Zstandard frame.
inline std::size_t first_block_offset(const std::vector<unsigned char>& frame) {
  const unsigned fhd = frame.at(4);
  const bool single_segment = (fhd & 0x20U) != 0;
  static constexpr std::size_t DID[] = {0, 1, 2, 4};
  static constexpr std::size_t FCS[] = {0, 2, 4, 8};
  std::size_t fcs = FCS[fhd >> 6U];
  if ((fhd >> 6U) == 0 && single_segment) fcs = 1;
  return 5 + (single_segment ? 0 : 1) + DID[fhd & 3U] + fcs;
}

}  // namespace formwork::data_source::testing
