// A console of the test's own that the services act on, on no run, for the
// test's life.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "screen/console.h"
#include "screen/run.h"

namespace testing_console {

class OnAConsole : public ::testing::Test {
 protected:
  std::unique_ptr<screen::Console> console = std::make_unique<screen::Console>();

 private:
  const screen::ActiveConsole active_{*console};
};

}  // namespace testing_console
