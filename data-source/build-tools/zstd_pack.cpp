// Build-time compressor for the embedded reference documents.
//
//   fw_zstd_pack <input.json> <output.zst>
//
// Writes one standard Zstandard frame holding the input bytes unchanged. The frame
// records neither the content size nor a checksum: the library keeps the decoded
// length beside the frame itself and sizes its buffer from that.
#include <zstd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool check(size_t code, const char* what) {
  if (ZSTD_isError(code) != 0U) {
    std::cerr << "fw_zstd_pack: " << what << ": " << ZSTD_getErrorName(code) << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fw_zstd_pack <input.json> <output.zst>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "fw_zstd_pack: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  if (cctx == nullptr) {
    std::cerr << "fw_zstd_pack: out of memory\n";
    return 1;
  }
  // Level 19 keeps the library small; the largest document still packs in a few seconds.
  const int level = input.size() > (4U << 20U) ? 17 : 19;
  bool ok = check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level), "level") &&
            check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0), "checksum flag") &&
            check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0), "content size flag");

  std::vector<char> out;
  if (ok) {
    std::vector<char> chunk(ZSTD_CStreamOutSize());
    ZSTD_inBuffer src{input.data(), input.size(), 0};
    for (;;) {
      ZSTD_outBuffer dst{chunk.data(), chunk.size(), 0};
      const size_t remaining = ZSTD_compressStream2(cctx, &dst, &src, ZSTD_e_end);
      if (!check(remaining, "compress")) {
        ok = false;
        break;
      }
      out.insert(out.end(), chunk.data(), chunk.data() + dst.pos);
      if (remaining == 0) break;
    }
  }
  ZSTD_freeCCtx(cctx);
  if (!ok) return 1;

  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream os(tmp, std::ios::binary | std::ios::trunc);
    os.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!os) {
      std::cerr << "fw_zstd_pack: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::cerr << "fw_zstd_pack: cannot rename " << tmp << "\n";
    return 1;
  }
  return 0;
}
