// Shared by the archive, BLP and image pool tests: the shared picture and map
// folders, a temporary folder, and builders for BLP1 pictures and JPEG
// streams of known content.
#ifndef TESSA_TESTS_ENGINE_PICTURE_TEST_SUPPORT_H
#define TESSA_TESTS_ENGINE_PICTURE_TEST_SUPPORT_H

#include <stdio.h>  // jpeglib.h needs FILE and size_t declared first

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <jpeglib.h>

#include "engine/archives/w3g_picture.h"
#include "support/scratch.h"

namespace tessa::test {

namespace fs = std::filesystem;

/// The stripe colours of the test pictures.
inline constexpr engine::TRgb kRed{255, 0, 0};
inline constexpr engine::TRgb kGreen{0, 255, 0};
inline constexpr engine::TRgb kBlue{0, 0, 255};

inline fs::path sharedBlpDir() { return fs::path(TESSA_SOURCE_DIR "/../shared/data/blp").lexically_normal(); }
inline fs::path sharedMapsDir() { return fs::path(TESSA_SOURCE_DIR "/../shared/data/maps").lexically_normal(); }

/// Every file of a shared folder with one of the extensions, in name order.
inline std::vector<fs::path> filesIn(const fs::path& folder, std::initializer_list<std::string_view> extensions) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    for (const auto extension : extensions) {
      if (it->path().extension() == extension) {
        files.push_back(it->path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

#define TESSA_REQUIRE_SHARED_FOLDER(folder)                                              \
  do {                                                                                   \
    if (!std::filesystem::is_directory(folder)) {                                        \
      GTEST_SKIP() << "shared data not found at " << (folder).string()                   \
                   << " (the folder 'shared' beside the repository holds it; skipping)"; \
    }                                                                                    \
  } while (false)

inline std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeWhole(const fs::path& path, std::string_view bytes) {
  if (!path.parent_path().empty()) {
    fs::create_directories(path.parent_path());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

inline std::span<const std::uint8_t> bytesOf(std::string_view data) {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

/// A fresh folder under the system's temporary folder, removed with its
/// content when the holder goes.
class TempDir : public ScratchFolder {
 public:
  /// The folder as text with a trailing separator.
  [[nodiscard]] std::string folder() const { return path().string() + "/"; }
};

// ---- little-endian writing ----------------------------------------------------------

inline void putU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

inline void setU32(std::string& out, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

/// Offsets of the header fields of a BLP1 file.
inline constexpr std::size_t kBlpCompression = 4;
inline constexpr std::size_t kBlpWidth = 12;
inline constexpr std::size_t kBlpHeight = 16;
inline constexpr std::size_t kBlpOffsets = 28;
inline constexpr std::size_t kBlpSizes = 92;
inline constexpr std::size_t kBlpContent = 156;

inline std::uint32_t u32At(std::string_view data, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= std::uint32_t{static_cast<std::uint8_t>(data[offset + i])} << (8 * i);
  }
  return value;
}

/// The 156-byte BLP1 header.
inline std::string blpHeader(std::uint32_t compression, std::uint32_t width, std::uint32_t height,
                             const std::array<std::uint32_t, 16>& offsets, const std::array<std::uint32_t, 16>& sizes,
                             std::string_view magic = "BLP1") {
  std::string out(magic);
  putU32(out, compression);
  putU32(out, 8);  // alpha bits
  putU32(out, width);
  putU32(out, height);
  putU32(out, 4);  // picture type
  putU32(out, 1);  // has mipmaps
  for (auto offset : offsets) {
    putU32(out, offset);
  }
  for (auto size : sizes) {
    putU32(out, size);
  }
  return out;
}

/// Palette colours as stored: blue, green, red, unused.
inline std::string paletteBytes(const std::vector<engine::TRgb>& colours) {
  std::string out;
  for (std::size_t i = 0; i < 256; ++i) {
    const engine::TRgb c = i < colours.size() ? colours[i] : engine::TRgb{};
    out.push_back(static_cast<char>(c.b));
    out.push_back(static_cast<char>(c.g));
    out.push_back(static_cast<char>(c.r));
    out.push_back(0);
  }
  return out;
}

/// A palette BLP1: up to 256 colours, the mipmap 0 index bytes (as many
/// alpha bytes follow). `declaredMip0Size` overrides the declared size of
/// mipmap 0 when not 0.
inline std::string makePaletteBlp(std::uint32_t width, std::uint32_t height, const std::vector<engine::TRgb>& colours,
                                  const std::vector<std::uint8_t>& indexes, std::uint32_t declaredMip0Size = 0) {
  std::array<std::uint32_t, 16> offsets{};
  std::array<std::uint32_t, 16> sizes{};
  offsets[0] = static_cast<std::uint32_t>(kBlpContent + 256 * 4);
  sizes[0] = declaredMip0Size != 0 ? declaredMip0Size : static_cast<std::uint32_t>(indexes.size() * 2);
  std::string out = blpHeader(1, width, height, offsets, sizes) + paletteBytes(colours);
  out.append(reinterpret_cast<const char*>(indexes.data()), indexes.size());
  out.append(indexes.size(), '\xFF');  // alpha
  return out;
}

/// A baseline JPEG of `width` x `height` whose pixel (x, y) has the channel
/// values `channel(x, y, c)`. Four channels are stored without colour
/// transform (as BLP pictures keep blue, green, red, alpha); three are
/// stored as YCbCr from red, green, blue; one as grey.
inline std::string encodeJpeg(std::uint32_t width, std::uint32_t height, int channels,
                              const std::function<std::uint8_t(std::uint32_t, std::uint32_t, int)>& channel,
                              int quality = 95) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = channels;
  cinfo.in_color_space = channels == 4 ? JCS_CMYK : channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  if (channels == 4) {
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    cinfo.write_Adobe_marker = FALSE;
  }
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(std::size_t{width} * static_cast<std::size_t>(channels));
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint32_t y = cinfo.next_scanline;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        row[std::size_t{x} * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = channel(x, y, c);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

/// The offset of the first start-of-scan marker: what comes before it is
/// the part BLP pictures share between their mipmaps.
inline std::size_t startOfScan(std::string_view jpeg) {
  const auto pos = jpeg.find("\xFF\xDA");
  if (pos == std::string_view::npos) {
    throw std::runtime_error("no start of scan");
  }
  return pos;
}

/// A JPEG-content BLP1 of `width` x `height` whose mipmaps are the given JPEG
/// streams (cut at their start of scan; all must share the part before it,
/// which is taken from the first non-empty one). An empty stream makes an
/// empty mipmap entry.
inline std::string makeJpegBlp(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& jpegs) {
  std::string shared;
  for (const auto& jpeg : jpegs) {
    if (!jpeg.empty()) {
      shared = jpeg.substr(0, startOfScan(jpeg));
      break;
    }
  }
  std::array<std::uint32_t, 16> offsets{};
  std::array<std::uint32_t, 16> sizes{};
  std::string content;
  std::uint32_t offset = static_cast<std::uint32_t>(kBlpContent + 4 + shared.size());
  for (std::size_t i = 0; i < jpegs.size() && i < 16; ++i) {
    if (jpegs[i].empty()) {
      continue;
    }
    const std::string scan = jpegs[i].substr(startOfScan(jpegs[i]));
    offsets[i] = offset;
    sizes[i] = static_cast<std::uint32_t>(scan.size());
    content += scan;
    offset += static_cast<std::uint32_t>(scan.size());
  }
  std::string out = blpHeader(0, width, height, offsets, sizes);
  putU32(out, static_cast<std::uint32_t>(shared.size()));
  return out + shared + content;
}

/// A BLP picture of one flat colour, JPEG content with the game's four
/// channels (blue, green, red, alpha).
inline std::string flatJpegBlp(std::uint32_t width, std::uint32_t height, engine::TRgb colour) {
  const auto channel = [colour](std::uint32_t, std::uint32_t, int c) -> std::uint8_t {
    switch (c) {
      case 0:
        return colour.b;
      case 1:
        return colour.g;
      case 2:
        return colour.r;
      default:
        return 255;
    }
  };
  return makeJpegBlp(width, height, {encodeJpeg(width, height, 4, channel)});
}

/// Whether two colours differ by at most `tolerance` in every byte.
inline bool near(engine::TRgb a, engine::TRgb b, int tolerance) {
  const auto close = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

}  // namespace tessa::test

#endif  // TESSA_TESTS_ENGINE_PICTURE_TEST_SUPPORT_H
