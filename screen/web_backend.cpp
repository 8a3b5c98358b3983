#include "screen/web_backend.h"

#include <emscripten.h>

#include <cmath>

#include "screen/font.h"

namespace {

// The oldest key press the page holds: its KeyboardEvent.key into `buf`;
// 1 for a held key repeating, 0 for a new press, -1 when none is waiting.
EM_JS(int, web_next_key, (char* buf, int size), {
  var keys = Module['lessonKeys'];
  if (!keys || keys.length == 0) return -1;
  var press = keys.shift();
  stringToUTF8(String(press.key), buf, size);
  return press.repeat ? 1 : 0;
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
    var keys = Module['lessonKeys'];
    if (keys && keys.length) return resolve();
    timer = setTimeout(done, ms);
    Module['lessonWake'] = done;
  });
});

EM_JS(void, web_show, (const unsigned char* rgba, int bytes), {
  if (Module['lessonShow']) Module['lessonShow'](HEAPU8.subarray(rgba, rgba + bytes));
});

EM_JS(void, web_ended, (), {
  if (Module['lessonEnded']) Module['lessonEnded']();
});

}  // namespace

namespace screen {

std::string keyFromPage(std::string_view key) {
  struct Named {
    std::string_view name;
    char code;
  };
  static constexpr Named kControls[] = {
      {"Enter", '\r'},        {"Escape", '\x1b'},    {"Backspace", '\b'},    {"Tab", '\t'},
      {"ArrowUp", '\x1e'},    {"ArrowDown", '\x1f'}, {"ArrowRight", '\x1c'}, {"ArrowLeft", '\x1d'},
  };
  for (const Named& n : kControls)
    if (key == n.name) return std::string(1, n.code);
  if (key.empty()) return {};
  const auto lead = static_cast<std::uint8_t>(key[0]);
  // Names of keys that type nothing ("Shift", "F1", "Dead") are words.
  if (lead < 0x80) return key.size() == 1 && lead >= 0x20 && lead < 0x7F ? std::string(key) : std::string();
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || key.size() != length) return {};
  std::string sjis = font::sjisFromUtf8(key);
  // Shift-JIS trail bytes are never '?', so '?' means "cannot hold".
  if (sjis.empty() || sjis.size() > 2 || sjis.find('?') != std::string::npos) return {};
  return sjis;
}

WebBackend::WebBackend() : rgba_(static_cast<std::size_t>(kWidth) * kHeight * 4, 0xFF) {
  frame_->fill(0);
  rateStartMs_ = lastYieldMs_ = nowMs();
}

double WebBackend::nowMs() const { return emscripten_get_now(); }

void WebBackend::takeKeys(Console& c) {
  char name[64];
  for (int repeat; (repeat = web_next_key(name, sizeof name)) >= 0;) {
    std::string key = keyFromPage(name);
    if (key.empty()) continue;
    if (repeat) c.keys.pushRepeat(std::move(key));
    else c.keys.push(std::move(key));
  }
}

void WebBackend::sleep(Console& c, double ms) {
  emscripten_sleep(static_cast<unsigned>(ms));
  lastYieldMs_ = nowMs();
  takeKeys(c);
}

void WebBackend::wait(Console& c, int ms) {
  web_wait(ms);
  lastYieldMs_ = nowMs();
  takeKeys(c);
}

void WebBackend::restartRate(const Console& c) {
  rateStartMs_ = nowMs();
  rateChecks_ = c.checks;
}

void WebBackend::keepPace(Console& c) {
  const double due = rateStartMs_ + static_cast<double>(c.checks - rateChecks_) * 1000.0 / kChecksPerSecond;
  const double t = nowMs();
  if (due - t >= kMinSleepMs) {
    sleep(c, std::floor(due - t));
    return;
  }
  if (t - due > kMaxLagMs) restartRate(c);
  if (t - lastYieldMs_ >= kMaxBusyMs) sleep(c, 0);
}

void WebBackend::show(Console& c, double now) {
  c.render(*frame_);
  std::uint8_t* out = rgba_.data();
  for (const std::uint32_t rgb : *frame_) {
    out[0] = static_cast<std::uint8_t>(rgb >> 16);
    out[1] = static_cast<std::uint8_t>(rgb >> 8);
    out[2] = static_cast<std::uint8_t>(rgb);
    out += 4;  // alpha stays opaque
  }
  web_show(rgba_.data(), static_cast<int>(rgba_.size()));
  c.changed = false;
  pacer_.shown(now);
}

void WebBackend::service(Console& c) {
  c.nextService = c.checks + kServiceChecks;
  keepPace(c);
  const double t = lessonSeconds(c);
  if (pacer_.atService(t, c.changed)) show(c, t);
}

void WebBackend::polled(Console& c, bool gotKey) {
  const double t = lessonSeconds(c);
  pacer_.keyRead(t);
  if (pacer_.atPoll(t, c.changed)) show(c, t);
  const bool waiting = pollWatch_.waiting(c.checks, gotKey);
  if (!waiting) return;
  // A program waiting for a key: give the browser the time instead of
  // counting it; the frames still see it pass.
  if (c.keys.empty()) {
    const double begin = nowMs();
    wait(c, kIdleWaitMs);
    waitedMs_ += nowMs() - begin;
  }
  restartRate(c);
}

void WebBackend::waitForKey(Console& c) {
  const double t = lessonSeconds(c);
  pacer_.keyRead(t);
  if (pacer_.atWait(c.changed)) show(c, t);
  pollWatch_.reset();
  takeKeys(c);
  // The wait is no lesson time, so Q's first erased dot is not shown as long work.
  while (c.keys.empty()) wait(c, kWaitSliceMs);
  restartRate(c);
}

void WebBackend::ended(Console& c) {
  show(c, lessonSeconds(c));
  web_ended();
}

}  // namespace screen
