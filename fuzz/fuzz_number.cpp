// PRINT USING with any float, in the lesson's field " ###.# " and in fields
// built from the input, held against an exact reference: the float's exact
// decimal expansion (printf prints it digit for digit), rounded half away
// from zero by hand. For values that are no tie, printf's own rounding to
// the field's decimals must agree too. Any bytes as a format must not crash.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "screen/number_format.h"

namespace {

struct Field {
  int intPlaces = 3;
  bool point = true;
  int decimals = 1;
};

// The exact decimal expansion of |v|: a float has at most 149 decimals; a
// few more zeros after them leave room to round at any place.
std::string exact(float v, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::max(150, decimals + 1), static_cast<double>(std::fabs(v)));
  return buf;
}

struct Rounded {
  std::string whole;     // integer digits, no sign
  std::string fraction;  // exactly `decimals` digits
  bool zero;
  bool tie;  // exactly half way between two results
};

Rounded roundHalfAway(float v, int decimals) {
  const std::string e = exact(v, decimals);
  const std::size_t dot = e.find('.');
  std::string digits = e.substr(0, dot) + e.substr(dot + 1, static_cast<std::size_t>(decimals));
  const std::string rest = e.substr(dot + 1 + static_cast<std::size_t>(decimals));
  const bool up = !rest.empty() && rest[0] >= '5';
  const bool tie = !rest.empty() && rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
  if (up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) digits.insert(0, "1");
    else ++digits[i - 1];
  }
  Rounded r;
  r.whole = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  r.whole.erase(0, std::min(r.whole.find_first_not_of('0'), r.whole.size() - 1));
  r.fraction = digits.substr(digits.size() - static_cast<std::size_t>(decimals));
  r.zero = digits.find_first_not_of('0') == std::string::npos;
  r.tie = tie;
  return r;
}

// The whole field as the rules have it: padded to its width, or '%' and
// the whole number when it does not fit.
std::string expectedField(const Field& f, float v) {
  if (std::isnan(v)) return "%NaN";
  if (std::isinf(v)) return v < 0 ? "%-INF" : "%INF";
  const Rounded r = roundHalfAway(v, f.decimals);
  std::string whole = (v < 0 && !r.zero ? "-" : "") + r.whole;
  if (f.intPlaces == 0 && whole == "0") whole.clear();  // ".5", not "0.5", in a field with no places
  std::string out;
  if (static_cast<int>(whole.size()) <= f.intPlaces)
    out = std::string(static_cast<std::size_t>(f.intPlaces) - whole.size(), ' ') + whole;
  else
    out = "%" + whole;
  if (f.point) out += "." + r.fraction;
  return out;
}

void checkField(const std::string& prefix, const Field& f, const std::string& suffix, float v) {
  const std::string format =
      prefix + std::string(static_cast<std::size_t>(f.intPlaces), '#') + (f.point ? "." : "") +
      std::string(static_cast<std::size_t>(f.decimals), '#') + suffix;
  const std::string got = screen::formatUsing(format, v);
  const std::string field = expectedField(f, v);
  if (got != prefix + field + suffix) {
    std::fprintf(stderr, "format \"%s\" value %.9g (%a): got \"%s\", expected \"%s\"\n",
                 format.c_str(), double{v}, double{v}, got.c_str(), (prefix + field + suffix).c_str());
    fuzz::fail("formatUsing");
  }
  if (!std::isfinite(v)) return;
  const bool fits = field[0] != '%';
  if (fits) FUZZ_CHECK(got.size() == format.size(), static_cast<long long>(got.size()));
  // Read back, the printed number is the value rounded to the field; where
  // the value is no tie, printf's rounding (half to even) gives the same.
  const std::string number = field.substr(field.find_first_not_of(" %"));
  const Rounded r = roundHalfAway(v, f.decimals);
  if (!r.tie) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", f.decimals, double{v});
    std::string printed = buf;
    if (printed[0] == '-' && r.zero) printed.erase(0, 1);
    if (f.intPlaces == 0 && printed.rfind("0.", 0) == 0) printed.erase(0, 1);
    if (f.point && f.decimals == 0) printed += '.';
    if (number != printed) {
      std::fprintf(stderr, "value %a: printed \"%s\", printf \"%s\"\n", double{v}, number.c_str(), buf);
      fuzz::fail("round trip against printf");
    }
  }
  const long double back = std::strtold(number.c_str(), nullptr);
  const long double exactValue = v;
  // Within half a unit of the last place, give or take what reading the
  // decimal into a long double rounds away.
  const long double slack = std::fabs(exactValue) * 1e-18L;
  FUZZ_CHECK(std::fabs(back - exactValue) <= 0.5L * std::pow(10.0L, -f.decimals) + slack);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const float v = fuzz::anyFloat(in);
  checkField(" ", Field{}, " ", v);  // the lesson's readout field

  Field f;
  f.intPlaces = in.ConsumeIntegralInRange(0, 45);
  f.decimals = in.ConsumeIntegralInRange(0, 160);
  f.point = f.intPlaces == 0 || in.ConsumeBool();
  if (!f.point) f.decimals = 0;
  if (f.intPlaces == 0) f.decimals = std::max(f.decimals, 1);  // a lone '.' is no field
  // Literal text around the field: no '#' or '.' that would join it.
  auto literal = [&](std::size_t max) {
    std::string s = in.ConsumeRandomLengthString(max);
    for (char& ch : s)
      if (ch == '#' || ch == '.') ch = '_';
    return s;
  };
  const std::string prefix = literal(8), suffix = literal(8);
  checkField(prefix, f, suffix, v);

  // Any bytes at all as the format.
  const std::string format = in.ConsumeRemainingBytesAsString();
  const std::string out = screen::formatUsing(format, v);
  FUZZ_CHECK(out.size() >= format.size() || out.find('%') != std::string::npos);
  return 0;
}
