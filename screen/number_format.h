// PRINT USING for one number: a field of '#' places with an optional point,
// literal text around it. Our own rules, not printf's:
// - rounding half away from zero, on the exact value the float holds;
// - a 0 before the point when the integer part is 0 and the field has an
//   integer place ("#.#" gives 0.5); a field with none (".#") gives .5;
// - a minus sign takes one of the integer places;
// - a value too wide for its field shows as '%' and the whole number.
#pragma once

#include <string>
#include <string_view>

namespace screen {

std::string formatUsing(std::string_view format, float value);

}  // namespace screen
