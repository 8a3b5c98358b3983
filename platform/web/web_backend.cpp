#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "screen/key_buffer.h"
#include "screen/keys.h"

namespace {

// The oldest key press the page holds: its KeyboardEvent.key into `key`,
// its code into `code`; -1 when none is waiting, else the flags below.
constexpr int kRepeat = 1;     // a held key repeating
constexpr int kShift = 2;      // Shift held
constexpr int kComposing = 4;  // an input method holds the press
// The script body cannot see the constants above, so its 1, 2 and 4 must be kept equal to them by
// hand. A repeating press with Shift held gives 3.
EM_JS(int, web_next_key, (char* key, int keySize, char* code, int codeSize), {
  var keys = Module['lessonKeys'];
  if (!keys || keys.length == 0) return -1;
  var press = keys.shift();
  stringToUTF8(String(press.key), key, keySize);
  stringToUTF8(String(press.code || ""), code, codeSize);
  return (press.repeat ? 1 : 0) | (press.shift ? 2 : 0) | (press.composing ? 4 : 0);
});

EM_JS(int, web_keys_waiting, (), {
  var keys = Module['lessonKeys'];
  return keys ? keys.length : 0;
});

// Gives the browser up to `ms` milliseconds; a key press ends it early.
EM_ASYNC_JS(void, web_wait, (int ms), {
  await new Promise(function(resolve) {
    var timer = 0;
    function done() {
      clearTimeout(timer);
      if (Module['lessonWake'] === done) Module['lessonWake'] = null;
      resolve();
    }
    // No key event can run between this check and setting lessonWake below, so a press is either
    // found here or wakes the wait.
    var keys = Module['lessonKeys'];
    if (keys && keys.length) return resolve();
    timer = setTimeout(done, ms);
    Module['lessonWake'] = done;
  });
});

// The frame's rows top .. top + rows - 1, whole, and the columns of them
// that changed, left .. right - 1: the page paints only those.
EM_JS(void, web_show, (const unsigned char* rgba, int top, int rows, int left, int right), {
  if (Module['lessonShow'])
    Module['lessonShow'](HEAPU8.subarray(rgba, rgba + rows * 640 * 4), top, rows, left, right);
});

EM_JS(void, web_text, (const char* json), {
  if (Module['lessonText']) Module['lessonText'](UTF8ToString(json));
});

EM_JS(void, web_ended, (), {
  if (Module['lessonEnded']) Module['lessonEnded']();
});

}  // namespace

namespace platform::web {

using screen::kHeight;
using screen::kWidth;
using screen::KeyBuffer;
using screen::Rect;

WebBackend::WebBackend() : rgba_(static_cast<std::size_t>(kWidth) * kHeight * 4, 0xFF) { lastYield_ = now(); }

double WebBackend::now() { return emscripten_get_now() / 1000.0; }

void WebBackend::wait(double seconds) {
  web_wait(std::max(0, static_cast<int>(std::floor(seconds * 1000.0))));
  lastYield_ = now();
}

// May return before `when`: wait rounds down to whole milliseconds (0.0167 s becomes 16), and a
// key press cuts it short.
void WebBackend::sleepUntil(double when) {
  // The browser's timers count whole milliseconds: less is not worth a yield.
  if (when - now() >= 0.001) wait(when - now());
}

bool WebBackend::takeEvents(KeyBuffer& keys) {
  // A program that polls without ever sleeping would otherwise keep the browser from delivering
  // keys or painting.
  if (now() - lastYield_ >= kMaxBusySeconds) wait(0);
  char name[64], code[64];
  // A plain press has flags 0, so only a negative result means the queue is empty.
  for (int flags; (flags = web_next_key(name, sizeof name, code, sizeof code)) >= 0;) {
    std::string key = screen::keys::fromPage(name, code, (flags & kShift) != 0, (flags & kComposing) != 0);
    if (key.empty()) continue;
    if (flags & kRepeat) keys.pushRepeat(std::move(key));
    else keys.push(std::move(key));
  }
  return true;
}

bool WebBackend::waitEvents(KeyBuffer& keys, double seconds) {
  if (web_keys_waiting() == 0) wait(seconds);
  return takeEvents(keys);
}

void WebBackend::present(const screen::Frame& frame, const Rect& changed) {
  const Rect r = changed.clipped();
  if (r.empty()) return;
  // rgba_ holds the whole frame as last shown, so only the changed
  // rectangle is converted; and as it is, the pixels that really changed
  // are found (a figure drawn again in its place changes none), so that
  // the page paints only their rectangle. The page's first frame is whole.
  int x0 = kWidth, x1 = 0, y0 = kHeight, y1 = 0;
  for (int y = r.y; y < r.bottom(); ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(r.x);
    const std::uint32_t* in = frame.data() + at;
    std::uint8_t* out = rgba_.data() + at * 4;
    int first = -1, last = -1;
    for (int i = 0; i < r.w; ++i) {
      // 0x00RRGGBB to the bytes R, G, B, 255 (WebAssembly is little-endian).
      const std::uint32_t rgb = in[i];
      const std::uint32_t rgba = 0xFF000000u | ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
      std::uint32_t was;
      std::memcpy(&was, out + 4 * i, 4);
      if (was == rgba && shown_) continue;
      std::memcpy(out + 4 * i, &rgba, 4);
      if (first < 0) first = i;
      last = i;
    }
    if (first < 0) continue;
    x0 = std::min(x0, r.x + first);
    x1 = std::max(x1, r.x + last + 1);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (!shown_) {
    shown_ = true;
    x0 = r.x, x1 = r.right(), y0 = r.y, y1 = r.bottom();
  }
  if (x0 >= x1) return;
  // The page is given the rows whole, and the columns that changed.
  web_show(rgba_.data() + static_cast<std::size_t>(y0) * kWidth * 4, y0, y1 - y0, x0, x1);
}

void WebBackend::presentText(const screen::ScreenSays& says) { web_text(screen::toJson(says).c_str()); }

void WebBackend::ended() { web_ended(); }

}  // namespace platform::web
