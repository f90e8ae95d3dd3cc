// BLP1 decoding (JPEG and palette content), the PNG layer and picture
// scaling: the real pictures of the shared data, damaged and hostile
// headers, and colours checked against known references.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "engine/archives/w3g_picture.h"
#include "engine/archives/w3g_storm.h"
#include "foundation/log.h"
#include "picture_test_support.h"

namespace tessa::engine {
namespace {

using test::bytesOf;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::near;

constexpr TRgb kBlack{0, 0, 0};
constexpr TRgb kWhite{255, 255, 255};

struct Decoded {
  bool ok = false;
  TBitmap bitmap;
  std::string errorLog;
};

Decoded decode(std::string_view data, std::string_view name = "pic.blp", std::string errorLog = {}) {
  Decoded result;
  result.errorLog = std::move(errorLog);
  result.ok = ExtractImageFromBlp(bytesOf(data), name, result.bitmap, result.errorLog);
  return result;
}

// ---- real pictures --------------------------------------------------------------------

class SharedBlp : public ::testing::TestWithParam<std::string> {};

TEST_P(SharedBlp, Blp1DecodesAtItsDeclaredSizeAndBlp2IsRefused) {
  TESSA_REQUIRE_SHARED_FOLDER(test::sharedBlpDir());
  const auto path = test::sharedBlpDir() / GetParam();
  const std::string data = test::readWhole(path);
  const Decoded result = decode(data, GetParam());
  if (data.starts_with("BLP2")) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorLog, GetParam() + " file is not a blp");
    return;
  }
  ASSERT_TRUE(result.ok) << result.errorLog;
  EXPECT_EQ(result.errorLog, "");
  EXPECT_EQ(result.bitmap.width(), test::u32At(data, test::kBlpWidth));
  EXPECT_EQ(result.bitmap.height(), test::u32At(data, test::kBlpHeight));
  // A decoded picture is never all black: every sample has real content.
  bool anyColour = false;
  for (const std::uint8_t byte : result.bitmap.bytes()) {
    anyColour = anyColour || byte > 16;
  }
  EXPECT_TRUE(anyColour);
}

std::vector<std::string> sharedBlpNames() {
  std::vector<std::string> names;
  for (const auto& path : test::filesIn(test::sharedBlpDir(), {".blp"})) {
    names.push_back(path.filename().string());
  }
  if (names.empty()) {
    names.push_back("absent.blp");  // the test then skips
  }
  return names;
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (const char c : info.param) {
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_');
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, SharedBlp, ::testing::ValuesIn(sharedBlpNames()), testName);

// The colour test pictures hold vertical stripes of 8 pixels: red, green,
// blue, black, red, green, blue, white, twice over. The JPEG and the palette
// variant must both show them, in this order.
TEST(BlpReference, JpegAndPaletteStripesKeepTheirColours) {
  TESSA_REQUIRE_SHARED_FOLDER(test::sharedBlpDir());
  const std::vector<TRgb> stripes = {kRed, kGreen, kBlue, kBlack, kRed, kGreen, kBlue, kWhite,
                                     kRed, kGreen, kBlue, kBlack, kRed, kGreen, kBlue, kWhite};
  for (const char* file : {"war3net_colorJpg75Mip8Blp1.blp", "war3net_colorPalettedMip8Blp1.blp"}) {
    SCOPED_TRACE(file);
    const Decoded result = decode(test::readWhole(test::sharedBlpDir() / file), file);
    ASSERT_TRUE(result.ok) << result.errorLog;
    for (const std::uint32_t y : {4u, 64u, 124u}) {
      for (std::uint32_t stripe = 0; stripe < stripes.size(); ++stripe) {
        const TRgb pixel = result.bitmap.pixel(stripe * 8 + 4, y);
        EXPECT_TRUE(near(pixel, stripes[stripe], 8)) << "stripe " << stripe << " row " << y << ": " << int(pixel.r)
                                                     << "," << int(pixel.g) << "," << int(pixel.b);
      }
    }
  }
}

// A small reference of a real icon with a 10-byte shared JPEG header: its
// colours at the centres of a 4 x 4 grid.
TEST(BlpReference, IconWithShortSharedHeaderMatchesReference) {
  TESSA_REQUIRE_SHARED_FOLDER(test::sharedBlpDir());
  const std::vector<TRgb> reference = {{255, 255, 238}, {188, 166, 129}, {111, 103, 86},  {248, 253, 251},
                                       {166, 151, 109}, {186, 157, 116}, {144, 117, 90},  {248, 246, 246},
                                       {255, 255, 255}, {255, 252, 253}, {254, 255, 252}, {255, 255, 254},
                                       {253, 255, 255}, {209, 192, 141}, {134, 126, 123}, {253, 251, 255}};
  const Decoded result = decode(test::readWhole(test::sharedBlpDir() / "jp_btnclaws.blp"));
  ASSERT_TRUE(result.ok) << result.errorLog;
  std::size_t i = 0;
  for (std::uint32_t y = 8; y < 64; y += 16) {
    for (std::uint32_t x = 8; x < 64; x += 16, ++i) {
      EXPECT_TRUE(near(result.bitmap.pixel(x, y), reference[i], 3)) << "sample " << i;
    }
  }
}

// ---- made-up pictures ------------------------------------------------------------------

TEST(BlpColour, FlatJpegPicturesKeepTheirColour) {
  for (const TRgb colour : {kRed, kGreen, kBlue, TRgb{200, 120, 40}}) {
    const Decoded result = decode(test::flatJpegBlp(16, 8, colour));
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(near(result.bitmap.pixel(3, 5), colour, 3))
        << int(result.bitmap.pixel(3, 5).r) << "," << int(result.bitmap.pixel(3, 5).g) << ","
        << int(result.bitmap.pixel(3, 5).b);
  }
}

TEST(BlpColour, GreyAndColourJpegsAreConverted) {
  const auto grey = [](std::uint32_t, std::uint32_t, int) -> std::uint8_t { return 90; };
  const auto red = [](std::uint32_t, std::uint32_t, int c) -> std::uint8_t { return c == 0 ? 255 : 0; };
  const Decoded greyResult = decode(test::makeJpegBlp(8, 8, {test::encodeJpeg(8, 8, 1, grey)}));
  const Decoded redResult = decode(test::makeJpegBlp(8, 8, {test::encodeJpeg(8, 8, 3, red)}));
  ASSERT_TRUE(greyResult.ok);
  ASSERT_TRUE(redResult.ok);
  EXPECT_TRUE(near(greyResult.bitmap.pixel(2, 2), TRgb{90, 90, 90}, 2));
  EXPECT_TRUE(near(redResult.bitmap.pixel(2, 2), kRed, 6));
}

TEST(BlpColour, PaletteEntriesAreBlueGreenRed) {
  const Decoded result = decode(test::makePaletteBlp(2, 1, {kBlack, kRed, TRgb{10, 20, 30}}, {1, 2}));
  ASSERT_TRUE(result.ok) << result.errorLog;
  EXPECT_EQ(result.bitmap.pixel(0, 0), kRed);
  EXPECT_EQ(result.bitmap.pixel(1, 0), (TRgb{10, 20, 30}));
}

TEST(BlpPalette, FullSquarePictureIsPaintedToTheLastPixel) {
  std::vector<std::uint8_t> indexes(256 * 256, 1);
  indexes.back() = 2;
  const Decoded result = decode(test::makePaletteBlp(256, 256, {kBlack, kGreen, kRed}, indexes));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.bitmap.pixel(0, 0), kGreen);
  EXPECT_EQ(result.bitmap.pixel(254, 255), kGreen);
  EXPECT_EQ(result.bitmap.pixel(255, 255), kRed);
}

TEST(BlpPalette, PixelPGoesToColumnPModWidthAndRowPDivWidth) {
  std::vector<TRgb> colours;
  for (int i = 0; i < 256; ++i) {
    colours.push_back(TRgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7});
  }
  std::vector<std::uint8_t> indexes(128 * 64);
  for (std::size_t p = 0; p < indexes.size(); ++p) {
    indexes[p] = static_cast<std::uint8_t>((p * 7 + p / 128) & 0xFF);
  }
  const Decoded result = decode(test::makePaletteBlp(128, 64, colours, indexes));
  ASSERT_TRUE(result.ok);
  for (const std::size_t p :
       {std::size_t{0}, std::size_t{127}, std::size_t{128}, std::size_t{5000}, indexes.size() - 1}) {
    EXPECT_EQ(result.bitmap.pixel(static_cast<std::uint32_t>(p % 128), static_cast<std::uint32_t>(p / 128)),
              colours[indexes[p]])
        << "pixel " << p;
  }
}

TEST(BlpJpeg, EmptyFirstMipmapDecodesFromTheNextOne) {
  const auto red = [](std::uint32_t, std::uint32_t, int c) -> std::uint8_t { return c == 2 || c == 3 ? 255 : 0; };
  const Decoded result = decode(test::makeJpegBlp(32, 32, {"", test::encodeJpeg(16, 16, 4, red)}));
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(near(result.bitmap.pixel(8, 8), kRed, 3));
  EXPECT_EQ(result.bitmap.pixel(24, 24), kBlack);  // the half-size mipmap covers the top left only
  EXPECT_EQ(result.bitmap.width(), 32u);
}

TEST(BlpJpeg, ContentLargerThanThePictureIsCutToIt) {
  const auto blue = [](std::uint32_t, std::uint32_t, int c) -> std::uint8_t { return c == 0 || c == 3 ? 255 : 0; };
  std::string data = test::makeJpegBlp(64, 48, {test::encodeJpeg(64, 48, 4, blue)});
  test::setU32(data, test::kBlpWidth, 8);
  test::setU32(data, test::kBlpHeight, 4);
  const Decoded result = decode(data);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.bitmap.width(), 8u);
  EXPECT_EQ(result.bitmap.height(), 4u);
  EXPECT_TRUE(near(result.bitmap.pixel(7, 3), kBlue, 3));
}

TEST(BlpJpeg, DamagedContentFailsWithALogLineAndAClearedErrorLog) {
  std::string data = test::flatJpegBlp(16, 16, kRed);
  data.replace(test::kBlpContent + 4, 2, "XX");  // the start-of-image marker
  clearlog();
  const Decoded result = decode(data, "broken.blp", "earlier text");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorLog, "");
  EXPECT_NE(getLog().find("broken.blp: "), std::string::npos);
  clearlog();
}

// Refusals: the text each case appends to the error log (after the name).
struct Refusal {
  const char* label;
  std::string data;
  std::string text;
};

std::string withU32(std::string data, std::size_t offset, std::uint32_t value) {
  test::setU32(data, offset, value);
  return data;
}

std::vector<Refusal> refusals() {
  const std::string palette = test::makePaletteBlp(4, 4, {kRed}, std::vector<std::uint8_t>(16, 0));
  const std::string jpeg = test::flatJpegBlp(8, 8, kRed);
  const std::string exception = "Exception triggered while trying to convert the file";
  std::array<std::uint32_t, 16> none{};
  return {
      {"Blp2Magic", "BLP2" + palette.substr(4), " file is not a blp"},
      {"Blp0Magic", "BLP0" + palette.substr(4), " file is not a blp"},
      {"ShorterThanMagic", "BL", " file is not a blp"},
      {"Empty", "", " file is not a blp"},
      {"Compression2", test::blpHeader(2, 4, 4, none, none), "Format not supported"},
      {"CompressionHuge", test::blpHeader(0xFFFFFFFF, 4, 4, none, none), "Format not supported"},
      {"HeaderCutShort", palette.substr(0, 100), exception},
      {"PaletteCutShort", palette.substr(0, test::kBlpContent + 500), exception},
      {"Mipmap0PastTheEnd", withU32(palette, test::kBlpOffsets, 0xFFFFFF00), exception},
      {"Mipmap0SizePastTheEnd", withU32(palette, test::kBlpSizes, 0x7FFFFFFF), exception},
      {"PaletteWithoutWidth", withU32(palette, test::kBlpWidth, 0), exception},
      {"HugeWidth", withU32(palette, test::kBlpWidth, 0xFFFFFFFF), exception},
      {"HugeJpegPicture", withU32(withU32(jpeg, test::kBlpWidth, 100000), test::kBlpHeight, 100000), exception},
      {"JpegHeaderSizePastTheEnd", withU32(jpeg, test::kBlpContent, 0xFFFFFFF0), exception},
  };
}

TEST(BlpRefusal, EachCaseFailsWithItsText) {
  for (const Refusal& refusal : refusals()) {
    SCOPED_TRACE(refusal.label);
    const Decoded result = decode(refusal.data, "x.blp", "before|");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorLog, "before|x.blp" + refusal.text);
  }
}

TEST(BlpPalette, ExtraIndexBytesBeyondThePictureAreIgnored) {
  // Mipmap 0 declares more index bytes than the picture has pixels.
  const Decoded result = decode(test::makePaletteBlp(4, 2, {kBlack, kRed}, std::vector<std::uint8_t>(64, 1), 64 * 2));
  ASSERT_TRUE(result.ok) << result.errorLog;
  EXPECT_EQ(result.bitmap.pixel(3, 1), kRed);
}

TEST(BlpPalette, ShortMipmapPaintsOnlyWhatItHolds) {
  const Decoded result = decode(test::makePaletteBlp(4, 4, {kBlack, kRed}, std::vector<std::uint8_t>(5, 1)));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.bitmap.pixel(0, 1), kRed);    // pixel 4
  EXPECT_EQ(result.bitmap.pixel(1, 1), kBlack);  // pixel 5: not painted
}

// ---- PNG ----------------------------------------------------------------------------------

TBitmap gradient(std::uint32_t width, std::uint32_t height) {
  TBitmap bitmap(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bitmap.setPixel(
          x, y,
          TRgb{static_cast<std::uint8_t>(x * 9), static_cast<std::uint8_t>(y * 13), static_cast<std::uint8_t>(x ^ y)});
    }
  }
  return bitmap;
}

TEST(Png, WrittenPictureReadsBackUnchanged) {
  test::TempDir dir;
  const TBitmap original = gradient(19, 7);
  const std::string file = (dir.path() / "g.png").string();
  writePng(original, file);
  EXPECT_EQ(readPng(file), original);
  EXPECT_EQ(test::readWhole(file).substr(1, 3), "PNG");
}

TEST(Png, DecodedBlpSavedAsPngShowsTheSameColours) {
  test::TempDir dir;
  const Decoded result = decode(test::flatJpegBlp(8, 8, kRed));
  ASSERT_TRUE(result.ok);
  const std::string file = (dir.path() / "red.png").string();
  writePng(result.bitmap, file);
  EXPECT_TRUE(near(readPng(file).pixel(4, 4), kRed, 3));
}

TEST(Png, BrokenFilesRaiseAPictureError) {
  test::TempDir dir;
  const std::string good = pngBytes(gradient(5, 5));
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"NotAPng", "just some text"},
      {"Empty", ""},
      {"CutShort", good.substr(0, good.size() / 2)},
      {"HeaderOnly", good.substr(0, 33)},
  };
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    test::writeWhole(dir.path() / "bad.png", bytes);
    EXPECT_THROW((void)readPng((dir.path() / "bad.png").string()), TPictureError);
  }
  EXPECT_THROW((void)readPng((dir.path() / "missing.png").string()), TPictureError);
  EXPECT_THROW(writePng(TBitmap{}, (dir.path() / "empty.png").string()), TPictureError);
  EXPECT_THROW(writePng(gradient(2, 2), (dir.path() / "no" / "folder.png").string()), TPictureError);
}

TEST(Png, HugeDeclaredSizeIsRefusedBeforeAllocating) {
  std::string png = pngBytes(gradient(1, 1));
  // Width and height of the header chunk, then its checksum made right again.
  test::setU32(png, 16, 0xA0860100);  // 100000 big-endian
  test::setU32(png, 20, 0xA0860100);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) {
    png[29 + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  }
  EXPECT_THROW((void)readPng(bytesOf(png)), TPictureError);
}

// ---- scaling ---------------------------------------------------------------------------------

TBitmap row(std::initializer_list<std::uint8_t> values) {
  TBitmap bitmap(static_cast<std::uint32_t>(values.size()), 1);
  std::uint32_t x = 0;
  for (const std::uint8_t v : values) {
    bitmap.setPixel(x++, 0, TRgb{v, v, v});
  }
  return bitmap;
}

struct ResizeCase {
  const char* label;
  TBitmap source;
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> expected;  // red byte of each target pixel, row after row
};

TEST(ImgResize, BilinearArithmetic) {
  TBitmap square(2, 2);
  square.setPixel(0, 0, TRgb{0, 0, 0});
  square.setPixel(1, 0, TRgb{100, 0, 0});
  square.setPixel(0, 1, TRgb{40, 0, 0});
  square.setPixel(1, 1, TRgb{200, 0, 0});
  const std::vector<ResizeCase> cases = {
      // rx = 2: fx = x / 2; the last column has no right neighbour.
      {"UpTwice", row({0, 100}), 4, 1, {0, 50, 100, 100}},
      // rx = 0.5: fx = x / 0.5 + 0.5.
      {"DownHalf", row({0, 100, 200, 250}), 2, 1, {50, 225}},
      // rx = 1: a copy.
      {"Same", row({7, 8, 9}), 3, 1, {7, 8, 9}},
      // Truncated, not rounded: at fx = 2/3 the value is 66.7.
      {"Truncated", row({0, 100}), 3, 1, {0, 66, 100}},
      // Both directions with the cross term: at (0.5, 0.5) the value is
      // 0 + 0.5*100 + 0.5*40 + 0.25*(0 + 200 - 100 - 40) = 85.
      {"Square", square, 4, 4, {0, 50, 100, 100, 20, 85, 150, 150, 40, 120, 200, 200, 40, 120, 200, 200}},
      // Down to one pixel: fx = 0 / 0.5 + 0.5 = 0.5, fy likewise.
      {"OnePixel", square, 1, 1, {85}},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TBitmap target;
    ImgResize(c.source, target, c.width, c.height);
    ASSERT_EQ(target.width(), c.width);
    ASSERT_EQ(target.height(), c.height);
    std::vector<std::uint8_t> reds;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        reds.push_back(target.pixel(x, y).r);
      }
    }
    EXPECT_EQ(reds, c.expected);
  }
}

TEST(ImgResize, AnySourceGivesTheRequestedSize) {
  for (const auto& [w, h] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {64, 64}, {512, 256}, {3, 97}}) {
    TBitmap target;
    ImgResize(gradient(w, h), target, 19, 19);
    EXPECT_EQ(target.width(), 19u);
    EXPECT_EQ(target.height(), 19u);
  }
  TBitmap target;
  ImgResize(TBitmap{}, target, 19, 19);
  EXPECT_EQ(target.width(), 19u);
  EXPECT_EQ(target.pixel(18, 18), kBlack);
}

}  // namespace
}  // namespace tessa::engine
