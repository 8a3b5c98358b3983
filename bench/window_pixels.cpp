// Counts the pixels of one colour in a rectangle of an X window, so that the
// window bench can tell which screen the program shows.
// Usage: window_pixels WINDOW RRGGBB X Y W H   (window pixels; prints the count)

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The 0-255 value of a colour channel from a pixel, by the visual's mask.
unsigned long channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return ((pixel & mask) >> shift) * 255 / max;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: window_pixels WINDOW RRGGBB X Y W H\n");
    return 2;
  }
  const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const unsigned long want = std::strtoul(argv[2], nullptr, 16);
  const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
  const auto w = static_cast<unsigned>(std::atoi(argv[5])), h = static_cast<unsigned>(std::atoi(argv[6]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_pixels: no display\n");
    return 1;
  }
  XImage* image = XGetImage(display, window, x, y, w, h, AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "window_pixels: cannot read the window\n");
    XCloseDisplay(display);
    return 1;
  }
  unsigned long count = 0;
  for (unsigned row = 0; row < h; ++row)
    for (unsigned col = 0; col < w; ++col) {
      const unsigned long p = XGetPixel(image, static_cast<int>(col), static_cast<int>(row));
      const unsigned long rgb = channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                                channel(p, image->blue_mask);
      if (rgb == want) ++count;
    }
  std::printf("%lu\n", count);
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
