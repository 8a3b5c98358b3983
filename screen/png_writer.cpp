/*
 * Turns a frame of 0xRRGGBB pixels into an 8-bit RGB PNG through libpng. The Console overload
 * renders into a frame of its own and passes it to the Frame overload, which does all the file
 * work. A failure there returns false with the path and a reason in `error`. The file handle
 * closes itself on every return, but the libpng structs have to be destroyed by hand.
 */
#include "screen/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace screen {

bool writePng(const Console::Frame& frame, const std::string& path, std::string& error) {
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
  std::vector<png_byte> rows(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The casts keep the low byte: 0xFF5500 becomes FF, 55, 00.
    rows[i * 3] = static_cast<png_byte>(frame[i] >> 16);
    rows[i * 3 + 1] = static_cast<png_byte>(frame[i] >> 8);
    rows[i * 3 + 2] = static_cast<png_byte>(frame[i]);
  }
  std::vector<png_bytep> rowPointers(kHeight);
  for (int y = 0; y < kHeight; ++y) rowPointers[y] = &rows[static_cast<std::size_t>(y) * kWidth * 3];
  // libpng reports errors by jumping back here, so the vectors are built beforehand and no jump
  // skips their destructors.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = path + ": could not write the image";
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rowPointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // Bytes still buffered go out here, where a failure can still be reported.
  if (std::fflush(file.get()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool writePng(const Console& console, const std::string& path, std::string& error) {
  auto frame = std::make_unique<Console::Frame>();
  console.render(*frame);
  return writePng(*frame, path, error);
}

}  // namespace screen
