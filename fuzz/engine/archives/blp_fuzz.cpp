// BLP pictures come out of maps strangers make. A decode either gives a
// picture of exactly the size the header declares, with nothing in the error
// text, or fails; the sanitizers catch any stray read or write. A picture
// that decodes (a small one) is also encoded as PNG and read back, as the image pool does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/archives/w3g_picture.h"
#include "engine/archives/w3g_storm.h"
#include "support/fuzz_support.h"

namespace {

constexpr std::size_t kWidthOffset = 12;
constexpr std::size_t kHeightOffset = 16;
constexpr std::size_t kRoundTripPixels = 256 * 256;

std::uint32_t u32At(const std::uint8_t* data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "blp_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessa::engine;
  tessa::fuzz::resetLog();
  TBitmap bitmap;
  std::string errorLog;
  if (!ExtractImageFromBlp(tessa::fuzz::bytes(data, size), "fuzz.blp", bitmap, errorLog)) {
    return 0;
  }
  if (size < kHeightOffset + 4) {
    fail("a picture decoded from a file too short for its header");
  }
  if (bitmap.width() != u32At(data, kWidthOffset) || bitmap.height() != u32At(data, kHeightOffset)) {
    fail("the decoded picture's size differs from the header's");
  }
  if (!errorLog.empty()) {
    fail("a picture decoded with an error text");
  }
  // Small pictures only: encoding a large one costs seconds per input.
  if (!bitmap.empty() && std::size_t{bitmap.width()} * bitmap.height() <= kRoundTripPixels) {
    try {
      const std::string png = pngBytes(bitmap);
      const TBitmap again = readPng(tessa::fuzz::bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
      if (!(again == bitmap)) {
        fail("a picture changed on its way through PNG");
      }
    } catch (const TPictureError&) {
      fail("a decoded picture could not be written or read as PNG");
    }
  }
  return 0;
}
