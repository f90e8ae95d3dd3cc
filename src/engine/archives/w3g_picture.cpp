// RGB pictures, JPEG decoding through libjpeg and PNG reading and writing
// through libpng.
//
// Both codecs report fatal errors by jumping out of their own code. The
// functions that call them keep nothing with a destructor alive in the frame
// the jump returns to, and the C++ side turns a failure into a TPictureError
// once it is back on safe ground.
#include "engine/archives/w3g_picture.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE and size_t declared first

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <jpeglib.h>

namespace tessa::engine {
namespace {

// libjpeg keeps coefficient buffers for progressive pictures; this caps them
// so that a small hostile file cannot make it allocate without bound.
constexpr long kMaxJpegMemory = 256L << 20;
// A progressive picture may carry any number of scans, each a pass over the
// whole picture; real ones have about ten.
constexpr int kMaxJpegScans = 256;
// The largest PNG file read from the image folder.
constexpr std::uintmax_t kMaxPngFileSize = std::uintmax_t{64} << 20;

// ---- JPEG ----------------------------------------------------------------------------

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  std::array<char, JMSG_LENGTH_MAX> message;
};

void onJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message.data());
  std::longjmp(err->jump, 1);
}

// Warnings (a stream cut short, stray bytes) are not worth a word: libjpeg
// fills the missing part and carries on, as a viewer would.
void onJpegMessage(j_common_ptr /*cinfo*/) {}

struct JpegProgress {
  jpeg_progress_mgr pub;
  JpegErrorManager* err;
};

void onJpegProgress(j_common_ptr cinfo) {
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxJpegScans) {
    std::snprintf(progress->err->message.data(), progress->err->message.size(), "JPEG picture has too many scans");
    std::longjmp(progress->err->jump, 1);
  }
}

// Copies one decoded row into the bitmap row, clipped to both widths.
void copyJpegRow(const JSAMPLE* in, std::uint32_t inWidth, int components, std::uint8_t* out, std::uint32_t outWidth) {
  const std::uint32_t width = std::min(inWidth, outWidth);
  for (std::uint32_t x = 0; x < width; ++x, in += components, out += 3) {
    if (components == 1) {
      out[0] = out[1] = out[2] = in[0];
    } else if (components == 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    } else {
      // Unconverted channels stand for blue, green and red in that order.
      out[2] = in[0];
      out[1] = components > 1 ? in[1] : 0;
      out[0] = components > 2 ? in[2] : 0;
    }
  }
}

// The decoding itself. Only plain data lives in this frame, so the jump back
// from the error handler skips no destructor. Returns false with `message`
// set on failure.
bool decodeJpeg(const unsigned char* data, unsigned long size, std::uint8_t* pixels, std::uint32_t width,
                std::uint32_t height, char* message, std::size_t messageSize) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegProgress progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onJpegError;
  err.pub.output_message = onJpegMessage;
  err.message[0] = '\0';
  if (setjmp(err.jump) != 0) {
    std::snprintf(message, messageSize, "%s", err.message.data());
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxJpegMemory;
  progress.pub.progress_monitor = onJpegProgress;
  progress.err = &err;
  cinfo.progress = &progress.pub;
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  if (!pictureSizeAllowed(cinfo.image_width, cinfo.image_height)) {
    std::snprintf(message, messageSize, "JPEG picture of %ux%u is too large", cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  switch (cinfo.num_components) {
    case 1:
      cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case 3:
      cinfo.out_color_space = JCS_RGB;
      break;
    default:
      // No colour conversion: the channels come out as stored.
      cinfo.jpeg_color_space = JCS_UNKNOWN;
      cinfo.out_color_space = JCS_UNKNOWN;
      break;
  }
  jpeg_start_decompress(&cinfo);
  const int components = cinfo.output_components;
  const JDIMENSION rowBytes = cinfo.output_width * static_cast<JDIMENSION>(components);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, rowBytes, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION y = cinfo.output_scanline;
    if (y >= height) {
      break;  // nothing more fits into the bitmap
    }
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) {
      break;
    }
    copyJpegRow(row[0], cinfo.output_width, components, pixels + std::size_t{y} * width * 3, width);
  }
  if (cinfo.output_scanline < cinfo.output_height) {
    jpeg_abort_decompress(&cinfo);
  } else {
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// ---- PNG -----------------------------------------------------------------------------

struct PngWriteTarget {
  std::string* bytes;
};

void onPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* target = static_cast<PngWriteTarget*>(png_get_io_ptr(png));
  try {
    target->bytes->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    png_error(png, "out of memory");
  }
}

void onPngFlush(png_structp /*png*/) {}

void onPngError(png_structp png, png_const_charp text) {
  auto* message = static_cast<std::array<char, 200>*>(png_get_error_ptr(png));
  std::snprintf(message->data(), message->size(), "%s", text);
  png_longjmp(png, 1);
}

void onPngWarning(png_structp /*png*/, png_const_charp /*text*/) {}

// Encodes `pixels` into `out`. Plain data only in this frame (see decodeJpeg).
bool encodePng(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::string* out,
               std::array<char, 200>* message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, onPngError, onPngWarning);
  if (png == nullptr) {
    std::snprintf(message->data(), message->size(), "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(message->data(), message->size(), "out of memory");
    return false;
  }
  PngWriteTarget target{out};
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &target, onPngWrite, onPngFlush);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, pixels + std::size_t{y} * width * 3);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The bytes of a file of at most `limit` bytes.
std::string readWholeFile(const std::string& fileName, std::uintmax_t limit) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    throw TPictureError(fileName + ": cannot be opened");
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uintmax_t>(size) > limit) {
    throw TPictureError(fileName + ": file too large or unreadable");
  }
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) {
    throw TPictureError(fileName + ": cannot be read");
  }
  return bytes;
}

// ---- scaling -------------------------------------------------------------------------

// One colour byte of the scaled picture at source position (fx, fy).
std::uint8_t interpolate(const TBitmap& source, double fx, double fy, int channel) {
  const std::uint32_t lastColumn = source.width() - 1;
  const std::uint32_t lastRow = source.height() - 1;
  const auto column = static_cast<std::uint32_t>(std::clamp(std::floor(fx), 0.0, double(lastColumn)));
  const auto rowIndex = static_cast<std::uint32_t>(std::clamp(std::floor(fy), 0.0, double(lastRow)));
  const double dx = fx - std::floor(fx);
  const double dy = fy - std::floor(fy);
  // A neighbour past the last column or row is the edge itself, so every
  // difference reaching over the edge is 0.
  const std::uint32_t nextColumn = std::min(column + 1, lastColumn);
  const std::uint32_t nextRow = std::min(rowIndex + 1, lastRow);
  const auto p = [&](std::uint32_t c, std::uint32_t r) {
    return double(source.bytes()[(std::size_t{r} * source.width() + c) * 3 + static_cast<std::size_t>(channel)]);
  };
  const double p00 = p(column, rowIndex);
  const double p10 = p(nextColumn, rowIndex);
  const double p01 = p(column, nextRow);
  const double p11 = p(nextColumn, nextRow);
  const double value = p00 + dx * (p10 - p00) + dy * (p01 - p00) + dx * dy * (p00 + p11 - p10 - p01);
  return static_cast<std::uint8_t>(std::clamp(std::trunc(value), 0.0, 255.0));
}

}  // namespace

// ---- TBitmap -----------------------------------------------------------------------------

void TBitmap::setSize(std::uint32_t width, std::uint32_t height) {
  if (!pictureSizeAllowed(width, height)) {
    throw TPictureError("picture of " + std::to_string(width) + "x" + std::to_string(height) + " is too large");
  }
  pixels_.assign(std::size_t{width} * height * 3, 0);
  width_ = width;
  height_ = height;
}

// ---- codecs ------------------------------------------------------------------------------

void DecodeJPGFileToBMP(std::span<const std::uint8_t> data, TBitmap& bitmap) {
  if (data.size() > std::numeric_limits<unsigned long>::max()) {
    throw TPictureError("JPEG data too large");
  }
  std::array<char, JMSG_LENGTH_MAX> message{};
  if (!decodeJpeg(data.data(), static_cast<unsigned long>(data.size()), bitmap.bytes().data(), bitmap.width(),
                  bitmap.height(), message.data(), message.size())) {
    throw TPictureError(message.data());
  }
}

TBitmap readPng(std::span<const std::uint8_t> data) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, data.data(), data.size()) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw TPictureError("not a PNG picture: " + message);
  }
  if (!pictureSizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    throw TPictureError("PNG picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                        " is too large");
  }
  TBitmap bitmap(image.width, image.height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_finish_read(&image, nullptr, bitmap.bytes().data(), static_cast<png_int_32>(image.width * 3),
                            nullptr) == 0) {
    const std::string message = image.message;
    png_image_free(&image);
    throw TPictureError("damaged PNG picture: " + message);
  }
  return bitmap;
}

TBitmap readPng(const std::string& fileName) {
  const std::string bytes = readWholeFile(fileName, kMaxPngFileSize);
  try {
    return readPng(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  } catch (const TPictureError& e) {
    throw TPictureError(fileName + ": " + e.what());
  }
}

std::string pngBytes(const TBitmap& bitmap) {
  if (bitmap.empty()) {
    throw TPictureError("an empty picture cannot be written as PNG");
  }
  std::string encoded;
  std::array<char, 200> message{};
  if (!encodePng(bitmap.bytes().data(), bitmap.width(), bitmap.height(), &encoded, &message)) {
    throw TPictureError(std::string("PNG encoding failed: ") + message.data());
  }
  return encoded;
}

void writePng(const TBitmap& bitmap, const std::string& fileName) {
  std::string encoded;
  try {
    encoded = pngBytes(bitmap);
  } catch (const TPictureError& e) {
    throw TPictureError(fileName + ": " + e.what());
  }
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(encoded.data(), static_cast<std::streamsize>(encoded.size())) || !out.flush()) {
    throw TPictureError(fileName + ": cannot be written");
  }
}

void ImgResize(const TBitmap& source, TBitmap& target, std::uint32_t width, std::uint32_t height) {
  target.setSize(width, height);
  if (source.empty() || width == 0 || height == 0) {
    return;
  }
  const double rx = double(width) / double(source.width());
  const double ry = double(height) / double(source.height());
  for (std::uint32_t y = 0; y < height; ++y) {
    const double fy = double(y) / ry + (ry < 1.0 ? ry : 0.0);
    for (std::uint32_t x = 0; x < width; ++x) {
      const double fx = double(x) / rx + (rx < 1.0 ? rx : 0.0);
      target.setPixel(
          x, y, TRgb{interpolate(source, fx, fy, 0), interpolate(source, fx, fy, 1), interpolate(source, fx, fy, 2)});
    }
  }
}

}  // namespace tessa::engine
