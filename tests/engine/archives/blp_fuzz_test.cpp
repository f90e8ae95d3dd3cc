// Fuzz-style robustness of the picture readers: real BLP files (and PNG
// files made from them) mutated with a fixed seed, so every run tries the
// same inputs. Each decode must end cleanly, either with a picture of the
// size its header declares or with a failure; the sanitizer build catches
// any read or write outside the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/archives/w3g_picture.h"
#include "engine/archives/w3g_storm.h"
#include "foundation/log.h"
#include "picture_test_support.h"

namespace tessa::engine {
namespace {

// One mutated copy of `original`.
std::string mutate(const std::string& original, std::mt19937& random) {
  std::string data = original;
  const auto pick = [&random](std::size_t bound) {
    return bound == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  constexpr std::uint32_t kInteresting[] = {0,          1,          2,      3,          0x7F,       0x80,
                                            0xFF,       0x100,      0xFFFF, 0x10000,    0x7FFFFFFF, 0x80000000,
                                            0xFFFFFFFE, 0xFFFFFFFF, 156,    1024 + 156, 4096,       100000};
  const int steps = 1 + static_cast<int>(pick(4));
  for (int step = 0; step < steps && !data.empty(); ++step) {
    switch (pick(6)) {
      case 0:  // flip one bit anywhere
        data[pick(data.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 1: {  // a header field (compression, sizes, mipmap table, JPEG header size) set to an edge value
        const std::size_t field = std::min<std::size_t>(data.size() / 4, 40);
        if (field > 1) {
          const std::size_t at = 4 * (1 + pick(field - 1));
          if (at + 4 <= data.size()) {
            test::setU32(data, at, kInteresting[pick(std::size(kInteresting))]);
          }
        }
        break;
      }
      case 2:  // cut short
        data.resize(pick(data.size() + 1));
        break;
      case 3: {  // a run of bytes overwritten, mostly inside the JPEG header and first mipmap
        const std::size_t at = pick(std::min<std::size_t>(data.size(), 2048));
        const std::size_t length = std::min(data.size() - at, 1 + pick(64));
        const char value = static_cast<char>(pick(256));
        std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), length, value);
        break;
      }
      case 4: {  // a piece repeated elsewhere (markers out of place)
        const std::size_t from = pick(data.size());
        const std::size_t length = std::min(data.size() - from, 1 + pick(32));
        data.insert(pick(data.size()), data.substr(from, length));
        break;
      }
      default:  // a JPEG marker byte planted
        data[pick(data.size())] = static_cast<char>(0xFF);
        if (!data.empty()) {
          data[pick(data.size())] = static_cast<char>(0xC0 + pick(64));
        }
        break;
    }
  }
  return data;
}

std::vector<std::string> seedPictures() {
  std::vector<std::string> seeds;
  for (const auto& path : test::filesIn(test::sharedBlpDir(), {".blp"})) {
    seeds.push_back(test::readWhole(path));
  }
  // Made-up ones cover what the shared files may lack: a progressive-free
  // grey JPEG, a palette picture, an empty first mipmap.
  const auto grey = [](std::uint32_t x, std::uint32_t y, int) -> std::uint8_t {
    return static_cast<std::uint8_t>(x * y);
  };
  seeds.push_back(test::makeJpegBlp(24, 40, {test::encodeJpeg(24, 40, 1, grey)}));
  seeds.push_back(test::makePaletteBlp(16, 8, {TRgb{1, 2, 3}, TRgb{200, 100, 0}}, std::vector<std::uint8_t>(128, 1)));
  seeds.push_back(test::makeJpegBlp(32, 32, {"", test::encodeJpeg(16, 16, 4, grey)}));
  return seeds;
}

TEST(BlpFuzz, MutatedPicturesDecodeOrFailCleanly) {
  std::mt19937 random(20240613);
  std::size_t decoded = 0;
  std::size_t refused = 0;
  for (const std::string& seed : seedPictures()) {
    // Fewer rounds for the large pictures keep the run short.
    const std::size_t rounds = std::clamp<std::size_t>(1'500'000 / std::max<std::size_t>(seed.size(), 1), 40, 400);
    for (std::size_t round = 0; round < rounds; ++round) {
      const std::string data = mutate(seed, random);
      TBitmap bitmap;
      std::string errorLog;
      if (ExtractImageFromBlp(test::bytesOf(data), "fuzz.blp", bitmap, errorLog)) {
        ++decoded;
        ASSERT_GE(data.size(), test::kBlpContent);
        EXPECT_EQ(bitmap.width(), test::u32At(data, test::kBlpWidth));
        EXPECT_EQ(bitmap.height(), test::u32At(data, test::kBlpHeight));
        EXPECT_EQ(errorLog, "");
      } else {
        ++refused;
      }
    }
    clearlog();  // JPEG failures log a line each
  }
  // The mutations are mild enough that both outcomes occur often.
  EXPECT_GT(decoded, 100u);
  EXPECT_GT(refused, 100u);
}

TEST(BlpFuzz, MutatedPngFilesReadOrRaise) {
  std::mt19937 random(77);
  std::vector<std::string> seeds;
  for (const char* name : {"jp_btncloth.blp", "ap_scorescreen-player-orc.blp"}) {
    const auto path = test::sharedBlpDir() / name;
    if (!std::filesystem::exists(path)) {
      continue;
    }
    const std::string blp = test::readWhole(path);
    TBitmap bitmap;
    std::string errorLog;
    ASSERT_TRUE(ExtractImageFromBlp(test::bytesOf(blp), name, bitmap, errorLog));
    seeds.push_back(pngBytes(bitmap));
  }
  TBitmap small(7, 3);
  small.setPixel(6, 2, TRgb{255, 0, 0});
  seeds.push_back(pngBytes(small));
  std::size_t read = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 300; ++round) {
      const std::string data = mutate(seed, random);
      try {
        const TBitmap bitmap = readPng(test::bytesOf(data));
        EXPECT_TRUE(pictureSizeAllowed(bitmap.width(), bitmap.height()));
        ++read;
      } catch (const TPictureError&) {
      }
    }
  }
  EXPECT_GT(read, 0u);
}

}  // namespace
}  // namespace tessa::engine
