/*
 * Prints a number into a '#' field with integer arithmetic, so no floating-point error creeps into
 * the rounding. The format is split into prefix, field and suffix; the value is scaled by ten for
 * each decimal place, rounded to a whole number and turned into digits. The point then goes back
 * in by counting digits from the right, and the result is padded or marked as too wide.
 */
#include "screen/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace screen {
namespace {

// Just enough of an unsigned big integer to print any float exactly.
class BigUint {
 public:
  explicit BigUint(std::uint32_t v) : limbs_{v} {}

  void mulSmall(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (auto& l : limbs_) {
      // The largest product plus carry is (2^32 - 1) * 2^32, which still fits in 64 bits.
      const std::uint64_t t = std::uint64_t{l} * f + carry;
      l = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  void shiftLeft(int bits) {
    for (; bits > 0; --bits) mulSmall(2);
  }
  // Divides by 2^bits, rounding half away from zero.
  void shiftRightRounded(int bits) {
    bool half = false;
    for (; bits > 0; --bits) {
      // After the loop this holds the last bit shifted out, the one worth a half: 5 shifted by 1
      // leaves 2 with half set, and rounds to 3.
      half = limbs_[0] & 1u;
      std::uint32_t carry = 0;
      for (std::size_t i = limbs_.size(); i-- > 0;) {
        const std::uint32_t next = limbs_[i] & 1u;
        limbs_[i] = (limbs_[i] >> 1) | (carry << 31);
        carry = next;
      }
    }
    if (half) addOne();
  }
  std::string decimal() const {
    std::vector<std::uint32_t> n = limbs_;
    std::string digits;
    auto zero = [&] { return std::all_of(n.begin(), n.end(), [](auto l) { return l == 0; }); };
    // Running the body before the test makes a zero value give "0" and not an empty string.
    do {
      std::uint64_t rem = 0;
      for (std::size_t i = n.size(); i-- > 0;) {
        const std::uint64_t cur = (rem << 32) | n[i];
        n[i] = static_cast<std::uint32_t>(cur / 10);
        rem = cur % 10;
      }
      digits.push_back(static_cast<char>('0' + rem));
    } while (!zero());
    std::reverse(digits.begin(), digits.end());
    return digits;
  }

 private:
  void addOne() {
    for (auto& l : limbs_)
      if (++l != 0) return;
    limbs_.push_back(1);
  }
  // Least significant limb first. High limbs may be zero after a right shift, and decimal() does
  // not mind them.
  std::vector<std::uint32_t> limbs_;
};

// |value| rounded to `decimals` places, as digits with the point implied.
std::string roundedDigits(float value, int decimals) {
  int exp = 0;
  const float frac = std::frexp(std::fabs(value), &exp);  // value = frac * 2^exp
  // A float has at most 24 significant bits, so this product is whole and nothing is lost. For
  // 2.5, frac is 0.625, n is 10485760 and exp becomes -22; with no decimals the shift gives 2 and
  // a half, rounded to 3.
  BigUint n(static_cast<std::uint32_t>(std::ldexp(frac, 24)));
  exp -= 24;
  for (int i = 0; i < decimals; ++i) n.mulSmall(10);
  if (exp >= 0) n.shiftLeft(exp);
  else n.shiftRightRounded(-exp);
  std::string digits = n.decimal();
  // Keeps at least one digit before the implied point: 5 with two decimals becomes "005", read as
  // 0.05.
  if (static_cast<int>(digits.size()) <= decimals)
    digits.insert(0, static_cast<std::size_t>(decimals + 1) - digits.size(), '0');
  return digits;
}

}  // namespace

std::string formatUsing(std::string_view format, float value) {
  // The field: '#' places with at most one point among or before them.
  std::size_t begin = format.size();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '#' || (format[i] == '.' && i + 1 < format.size() && format[i + 1] == '#')) {
      begin = i;
      break;
    }
  }
  std::size_t end = begin;
  int intPlaces = 0, decimals = 0;
  bool point = false;
  for (; end < format.size(); ++end) {
    if (format[end] == '#') (point ? decimals : intPlaces) += 1;
    else if (format[end] == '.' && !point) point = true;
    else break;
  }
  const std::string_view prefix = format.substr(0, begin);
  const std::string_view suffix = format.substr(end);

  std::string body;
  bool fits = true;
  if (std::isnan(value)) {
    body = "NaN";
    fits = false;
  } else if (std::isinf(value)) {
    body = value < 0 ? "-INF" : "INF";
    fits = false;
  } else {
    const std::string digits = roundedDigits(value, decimals);
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
    // A value that rounds to zero gets no sign, so -0.04 in "#.#" shows as 0.0.
    if (value < 0 && !zero) whole.insert(0, "-");
    if (intPlaces == 0 && whole == "0" && point) whole.clear();
    fits = static_cast<int>(whole.size()) <= intPlaces;
    if (fits) whole.insert(0, static_cast<std::size_t>(intPlaces) - whole.size(), ' ');
    body = whole;
    if (point) body += "." + digits.substr(digits.size() - static_cast<std::size_t>(decimals));
  }
  std::string out(prefix);
  // Without a field the whole format is prefix, and the number follows it after '%'.
  if (!fits || begin == format.size()) out += '%';
  out += body;
  out += suffix;
  return out;
}

}  // namespace screen
