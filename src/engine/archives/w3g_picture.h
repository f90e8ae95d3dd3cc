// Pictures as plain RGB buffers, and the codecs behind them: JPEG decoding
// (the content of most BLP pictures) and PNG reading and writing (the image
// folder).
//
// Every picture read here may come from a stranger's map or a damaged file,
// so sizes are bounded before anything is allocated and codec failures come
// back as errors, never as a crash.
#ifndef TESSA_ENGINE_W3G_PICTURE_H
#define TESSA_ENGINE_W3G_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::engine {

/// The largest width or height of a picture we decode or read.
inline constexpr std::uint32_t kMaxPictureSide = 8192;
/// The largest number of pixels of one picture (48 MiB of RGB).
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{4096} * 4096;

/// A failure of a picture codec (malformed data, unreadable or unwritable file).
class TPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Whether a picture of this size may be held.
[[nodiscard]] constexpr bool pictureSizeAllowed(std::uint64_t width, std::uint64_t height) noexcept {
  return width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= kMaxPicturePixels;
}

/// One colour as three bytes.
struct TRgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

/// A 24-bit picture: rows top-down, each pixel three bytes in the order red,
/// green, blue, no padding between rows. A new or resized picture is black.
class TBitmap {
 public:
  TBitmap() = default;
  /// Throws TPictureError when the size is not allowed.
  TBitmap(std::uint32_t width, std::uint32_t height) { setSize(width, height); }

  /// Resizes to `width` x `height`, all black; throws TPictureError when the
  /// size is not allowed.
  void setSize(std::uint32_t width, std::uint32_t height);

  [[nodiscard]] std::uint32_t width() const noexcept { return width_; }
  [[nodiscard]] std::uint32_t height() const noexcept { return height_; }
  [[nodiscard]] bool empty() const noexcept { return width_ == 0 || height_ == 0; }

  /// The colour at column `x`, row `y` (both inside the picture).
  [[nodiscard]] TRgb pixel(std::uint32_t x, std::uint32_t y) const noexcept {
    const std::uint8_t* p = &pixels_[offset(x, y)];
    return TRgb{p[0], p[1], p[2]};
  }
  void setPixel(std::uint32_t x, std::uint32_t y, TRgb colour) noexcept {
    std::uint8_t* p = &pixels_[offset(x, y)];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
  }

  /// Every byte, row after row.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return pixels_; }
  [[nodiscard]] std::span<std::uint8_t> bytes() noexcept { return pixels_; }
  /// The bytes of row `y`.
  [[nodiscard]] std::span<std::uint8_t> row(std::uint32_t y) noexcept {
    return std::span<std::uint8_t>(pixels_).subspan(std::size_t{y} * width_ * 3, std::size_t{width_} * 3);
  }
  [[nodiscard]] std::span<const std::uint8_t> row(std::uint32_t y) const noexcept {
    return std::span<const std::uint8_t>(pixels_).subspan(std::size_t{y} * width_ * 3, std::size_t{width_} * 3);
  }

  friend bool operator==(const TBitmap&, const TBitmap&) = default;

 private:
  [[nodiscard]] std::size_t offset(std::uint32_t x, std::uint32_t y) const noexcept {
    return (std::size_t{y} * width_ + x) * 3;
  }

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

/// Decodes the first complete JPEG image of `data` into `bitmap`, whose size
/// the caller has set: rows and columns beyond either size are dropped, and
/// parts the JPEG does not cover stay as they were. Grey and YCbCr JPEGs give
/// their colours; any other channel count (BLP pictures carry four: blue,
/// green, red, alpha) has its first three channels copied unconverted as
/// blue, green and red. Throws TPictureError on malformed data.
void DecodeJPGFileToBMP(std::span<const std::uint8_t> data, TBitmap& bitmap);

/// Reads a PNG picture (any colour type and depth; alpha is dropped).
/// Throws TPictureError when the file is unreadable, not a PNG, or too large.
[[nodiscard]] TBitmap readPng(const std::string& fileName);
/// Reads a PNG picture held in memory; throws TPictureError as readPng.
[[nodiscard]] TBitmap readPng(std::span<const std::uint8_t> data);
/// `bitmap` encoded as a 24-bit PNG with zlib compression level 6; throws
/// TPictureError for an empty picture.
[[nodiscard]] std::string pngBytes(const TBitmap& bitmap);
/// Writes `bitmap` as a 24-bit PNG with zlib compression level 6. Throws
/// TPictureError when the file cannot be written.
void writePng(const TBitmap& bitmap, const std::string& fileName);

/// Scales `source` into `target` (which gets `width` x `height`) by bilinear
/// interpolation per colour byte.
void ImgResize(const TBitmap& source, TBitmap& target, std::uint32_t width, std::uint32_t height);

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_PICTURE_H
