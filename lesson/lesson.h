// The lesson: triangle ABQ, whose corner Q moves along the base line while
// the learner reads off time and area. Six routines without arguments over
// shared state, each reading statement by statement as the lesson's steps.
#pragma once

#include <string>

namespace lesson {

// The lesson state. Every number is single precision.
extern std::string A_str;  // the last key read
extern float X1, Y1, X2, Y2;  // corners: A = (X1, Y2), B = (X1, Y1), Q = (X2, Y1)
extern float XX;              // x of the next tick
extern float XX1, YY, YY1, YY2;  // the table's rules
extern float I, J;            // loop counters
extern float CN;              // readout requests since the last reset
extern float T, M;            // time and area of the last readout

// Back to the values at program start (for tests that run the lesson again).
void ResetState();

[[noreturn]] void LessonMain();
void StartLesson();
void DrawTriangle();
void MoveQ();
void DrawTable();
void ShowValues();

}  // namespace lesson
