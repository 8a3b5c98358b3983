#include "app/phase.h"

namespace app {

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::Start: return "start";
    case Phase::Motion: return "motion";
    case Phase::Closing: return "closing";
    case Phase::Prompt: return "prompt";
  }
  return "";
}

namespace {

Phase next(Phase phase) {
  switch (phase) {
    case Phase::Start: return Phase::Motion;
    case Phase::Motion: return Phase::Closing;
    case Phase::Closing: return Phase::Prompt;
    case Phase::Prompt: return Phase::Start;
  }
  return Phase::Start;
}

}  // namespace

void PhaseWatch::read(screen::KeyRead kind, bool gotKey, std::uint64_t checks,
                      const std::function<void(Phase)>& enter) {
  // A poll that finds the program waiting reports the wait at the same
  // check as the empty poll: still the loop that polls.
  const bool pollWaits = kind == screen::KeyRead::Wait && emptyPollLast_ && checks == lastReadAt_;
  const bool busyPoll = pollWaits || (kind == screen::KeyRead::Poll && checks - lastReadAt_ < kMotionGap);
  std::optional<Phase> target;
  if (busyPoll) {
    if (phase_ && *phase_ != Phase::Start) target = Phase::Prompt;
  } else if (kind == screen::KeyRead::Poll) {
    target = Phase::Motion;
  } else {
    target = phase_ == Phase::Motion ? Phase::Closing : Phase::Start;
  }
  lastReadAt_ = checks;
  emptyPollLast_ = kind == screen::KeyRead::Poll && !gotKey;
  if (!target || phase_ == target) return;
  // The lesson begins on the start screen, whatever its first read.
  if (!phase_) {
    phase_ = Phase::Start;
    enter(*phase_);
  }
  while (phase_ != target) {
    phase_ = next(*phase_);
    enter(*phase_);
  }
}

}  // namespace app
