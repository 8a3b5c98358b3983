// The lesson: triangle ABQ, whose corner Q moves along the base line while
// the learner reads off time and area. Six routines without arguments over
// shared state, each reading statement by statement as the lesson's steps.
#pragma once

#include <string>

namespace lesson {

// The lesson state, each variable once: its type, its name. The definitions,
// the reset, a saved copy and a comparison are all made from this list, so
// a new variable cannot be left out of any of them. Every number is single
// precision.
#define LESSON_STATE(X)                                                        \
  X(std::string, A_str) /* the last key read */                               \
  /* corners: A = (X1, Y2), B = (X1, Y1), Q = (X2, Y1) */                       \
  X(float, X1) X(float, Y1) X(float, X2) X(float, Y2)                           \
  X(float, XX) /* x of the next tick */                                         \
  X(float, XX1) X(float, YY) X(float, YY1) X(float, YY2) /* the table's rules */ \
  X(float, I) X(float, J) /* loop counters */                                   \
  X(float, CN) /* readout requests since the last reset */                      \
  X(float, T) X(float, M) /* time and area of the last readout */

#define LESSON_DECLARE(type, name) extern type name;
LESSON_STATE(LESSON_DECLARE)
#undef LESSON_DECLARE

// A copy of the whole state.
struct State {
#define LESSON_FIELD(type, name) type name{};
  LESSON_STATE(LESSON_FIELD)
#undef LESSON_FIELD
  bool operator==(const State&) const = default;
};
State SaveState();
void RestoreState(const State& state);
// Back to the values at program start (for a host that runs the lesson again).
void ResetState();

// The state as it is now, put back when this goes: for drawing with the
// lesson's routines on the side of a run (the icon, tests).
class SavedState {
 public:
  SavedState() : saved_(SaveState()) {}
  ~SavedState() { RestoreState(saved_); }
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  const State saved_;
};

// The labels of the table's two rows as DrawTable prints them (UTF-8), for
// what reads the table off the screen.
inline constexpr const char* kTimeRow = "時間";
inline constexpr const char* kAreaRow = "面積";

[[noreturn]] void LessonMain();
void StartLesson();
void DrawTriangle();
void MoveQ();
void DrawTable();
void ShowValues();

}  // namespace lesson
