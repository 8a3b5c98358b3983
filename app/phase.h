// The lesson's phase, for a host that shows more than the picture (the
// page): worked out from the key reads, which is all a host sees of the
// lesson. The lesson goes round one cycle: the start screen waits for a
// key, Q moves with a key poll at every step, the closing texts wait for a
// key, and the quit prompt polls until 1 or 9.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "screen/pace.h"

namespace app {

enum class Phase { Start, Motion, Closing, Prompt };

// "start", "motion", "closing", "prompt".
const char* phaseName(Phase phase);

class PhaseWatch {
 public:
  // Two polls at least this far apart are the motion's; closer ones are a
  // loop that polls and does nothing else between (the quit prompt).
  static constexpr std::uint64_t kMotionGap = screen::kStepChecks / 2;

  // At every key read (the run's onRead hook), with the event checks so
  // far. `enter` hears each phase the lesson has come into, in the
  // lesson's order, even one it passed through with no read of its own
  // (a key typed ahead ends a wait before it waits).
  void read(screen::KeyRead kind, bool gotKey, std::uint64_t checks, const std::function<void(Phase)>& enter);

  std::optional<Phase> phase() const { return phase_; }

 private:
  std::optional<Phase> phase_;
  std::uint64_t lastReadAt_ = 0;
  bool emptyPollLast_ = false;
};

}  // namespace app
