/*
 * Packs 0xAARRGGBB pixels into 8-bit PNG rows and writes them through libpng. A console is first
 * rendered into a frame, a frame goes out without alpha at the fixed screen size, and a caller's
 * own pixels keep their alpha. All three ways end in one function that opens the file, fills the
 * rows and reports failure as false with a reason in `error`.
 */
#include "tools/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace screen {

namespace {

bool write(const std::uint32_t* argb, int width, int height, bool alpha, const std::string& path,
           std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = path + ": out of memory";
    return false;
  }
  const std::size_t channels = alpha ? 4 : 3;
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  // Both vectors are built before setjmp: an error inside libpng jumps back there, and such a jump
  // must not skip the destructor of an object created after it.
  std::vector<png_byte> rows(w * h * channels);
  for (std::size_t i = 0; i < w * h; ++i) {
    png_byte* px = &rows[i * channels];
    // The casts keep the low byte: 0xFF102030 gives 10, 20, 30 and, with alpha, FF.
    px[0] = static_cast<png_byte>(argb[i] >> 16);
    px[1] = static_cast<png_byte>(argb[i] >> 8);
    px[2] = static_cast<png_byte>(argb[i]);
    if (alpha) px[3] = static_cast<png_byte>(argb[i] >> 24);
  }
  std::vector<png_bytep> rowPointers(h);
  for (std::size_t y = 0; y < h; ++y) rowPointers[y] = &rows[y * w * channels];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = path + ": could not write the image";
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rowPointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushing here brings out a late write error, such as a full disk, while it can still be
  // reported; the closing by `file` returns nothing.
  if (std::fflush(file.get()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool writePng(const screen::Frame& frame, const std::string& path, std::string& error) {
  return write(frame.data(), kWidth, kHeight, false, path, error);
}

bool writePng(const std::uint32_t* argb, int width, int height, const std::string& path,
              std::string& error) {
  return write(argb, width, height, true, path, error);
}

bool writePng(const Console& console, const std::string& path, std::string& error) {
  auto frame = std::make_unique<screen::Frame>();
  console.render(*frame);
  return writePng(*frame, path, error);
}

}  // namespace screen
