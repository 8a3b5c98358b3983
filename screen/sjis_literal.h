// "時間"_sj: a UTF-8 literal turned into its Shift-JIS (code page 932) bytes
// at compile time. A character that Shift-JIS cannot hold is a compile error.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "screen/utf8.h"
#include "sjis_map.h"  // generated: kUnicodeToSjis, sorted by code point

namespace screen::sjis_literal {

template <std::size_t N>
struct Utf8 {
  char bytes[N]{};
  constexpr Utf8(const char (&s)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
};

// The next code point of the literal's UTF-8; advances i.
constexpr char32_t next(const char* s, std::size_t& i) {
  const std::size_t size = std::char_traits<char>::length(s);
  const char32_t cp = utf8::next(std::string_view(s, size), i);
  if (cp == utf8::kInvalid) throw "invalid UTF-8 in a Shift-JIS literal";
  return cp;
}

// The Shift-JIS code of a code point above ASCII.
constexpr unsigned encode(char32_t cp) {
  std::size_t lo = 0, hi = std::size(kUnicodeToSjis);
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (kUnicodeToSjis[mid].unicode < cp) lo = mid + 1;
    else hi = mid;
  }
  if (lo == std::size(kUnicodeToSjis) || kUnicodeToSjis[lo].unicode != cp)
    throw "character not in Shift-JIS";
  return kUnicodeToSjis[lo].sjis;
}

template <Utf8 L>
constexpr std::size_t length() {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < sizeof(L.bytes);) {
    const char32_t cp = next(L.bytes, i);
    n += cp < 0x80 || encode(cp) < 0x100 ? 1 : 2;
  }
  return n;
}

template <std::size_t N>
struct Text {
  std::array<char, N> bytes{};
  constexpr operator std::string_view() const {  // NOLINT: implicit by design
    return {bytes.data(), N};
  }
  operator std::string() const { return {bytes.data(), N}; }  // NOLINT
};

}  // namespace screen::sjis_literal

template <screen::sjis_literal::Utf8 L>
consteval auto operator""_sj() {
  using namespace screen::sjis_literal;
  Text<length<L>()> out;
  std::size_t o = 0;
  for (std::size_t i = 0; i + 1 < sizeof(L.bytes);) {
    const char32_t cp = next(L.bytes, i);
    if (cp < 0x80) {
      out.bytes[o++] = static_cast<char>(cp);
      continue;
    }
    const unsigned code = encode(cp);
    if (code >= 0x100) out.bytes[o++] = static_cast<char>(code >> 8);
    out.bytes[o++] = static_cast<char>(code & 0xFF);
  }
  return out;
}
