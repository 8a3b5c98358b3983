#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "screen/number_format.h"

namespace {

struct Case {
  const char* format;
  float value;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.format << "\" " << c.value << " -> \"" << c.expected << '"';
}

class NumberFormat : public ::testing::TestWithParam<Case> {};

TEST_P(NumberFormat, PrintsExactly) {
  const Case& c = GetParam();
  EXPECT_EQ(screen::formatUsing(c.format, c.value), c.expected) << "value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    ReadoutField, NumberFormat,
    ::testing::Values(
        // What the lesson prints.
        Case{" ###.# ", 0.0f, "   0.0 "}, Case{" ###.# ", 0.1f, "   0.1 "},
        Case{" ###.# ", 0.9f, "   0.9 "},  // stored just below 0.9
        Case{" ###.# ", 20.0f, "  20.0 "}, Case{" ###.# ", 200.0f, " 200.0 "},
        Case{" ###.# ", 19.9f, "  19.9 "},
        // Rounding half away from zero on the value as stored.
        Case{" ###.# ", 0.25f, "   0.3 "}, Case{" ###.# ", -0.25f, "  -0.3 "},
        Case{" ###.# ", 0.35f, "   0.3 "},  // stored as 0.34999999...
        Case{" ###.# ", 0.05f, "   0.1 "},  // stored as 0.05000000074...
        Case{" ###.# ", 999.94f, " 999.9 "},
        // The minus sign takes a place; a negative value that rounds to 0 loses it.
        Case{" ###.# ", -99.9f, " -99.9 "}, Case{" ###.# ", -0.04f, "   0.0 "},
        // Too wide: '%' and the whole number.
        Case{" ###.# ", 1000.0f, " %1000.0 "}, Case{" ###.# ", 999.96f, " %1000.0 "},
        Case{" ###.# ", -100.0f, " %-100.0 "},
        Case{" ###.# ", 1e30f, " %1000000015047466219876688855040.0 "},
        Case{" ###.# ", std::numeric_limits<float>::denorm_min(), "   0.0 "},
        Case{" ###.# ", std::numeric_limits<float>::infinity(), " %INF "},
        Case{" ###.# ", -std::numeric_limits<float>::infinity(), " %-INF "},
        Case{" ###.# ", std::nanf(""), " %NaN "}));

INSTANTIATE_TEST_SUITE_P(
    OtherFields, NumberFormat,
    ::testing::Values(Case{"##", 5.5f, " 6"}, Case{"#.##", 3.14159f, "3.14"},
                      Case{".#", 0.5f, ".5"}, Case{"[##]", 7.0f, "[ 7]"},
                      Case{"[##]", 123.0f, "[%123]"}, Case{"#", 0.0f, "0"},
                      Case{"x", 4.0f, "x%4"}));

}  // namespace
