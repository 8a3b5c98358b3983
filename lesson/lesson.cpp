/*
 * Runs the triangle lesson as an endless round of draw, animate and ask again, until the key 1
 * ends it. StartLesson builds the scene and hands over to MoveQ, which steps X2, repaints through
 * DrawTriangle and calls ShowValues when A is pressed. They meet only in the shared variables, so
 * the corners must be set before DrawTriangle runs.
 */
#include "lesson/lesson.h"

#include "screen/services.h"

namespace lesson {

#define LESSON_DEFINE(type, name) type name;
LESSON_STATE(LESSON_DEFINE)
#undef LESSON_DEFINE

State SaveState() {
  State s;
#define LESSON_SAVE(type, name) s.name = name;
  LESSON_STATE(LESSON_SAVE)
#undef LESSON_SAVE
  return s;
}

void RestoreState(const State& s) {
#define LESSON_RESTORE(type, name) name = s.name;
  LESSON_STATE(LESSON_RESTORE)
#undef LESSON_RESTORE
}

// State{} holds an empty string and zeros, just as the globals do at program start.
void ResetState() { RestoreState(State{}); }

// Every counted loop has one form: the first pass runs without a test, the
// counter goes up by 1 and the body runs again while it is at most the end.

void LessonMain() {
  PsCLS();
  CN = 0;
  PsCONSOLE(0, 23);
  PsWINDOW1(0.0f, 0.0f, 639.0f, 399.0f);
  for (;;) {
    StartLesson();
    A_str = PfINPUT241(1);
    PsLOCATE(40, 5);
    PsCOLOR(7);
    PsPRINTs();
    PsPRINT5(" 終了しますか。（Ｙ＝１，Ｎ＝９） "_sj, 0);
    PsPRINTend();
    do {
      do {
        A_str = PfINKEY24();
        PbCheckTrapMsg();
      } while (A_str == "");
    } while (A_str != "1" && A_str != "9");
    PsCLS();
    CN = 0;
    PsCONSOLE(0, 23);
    if (A_str == "1") PsEND();
  }
}

void StartLesson() {
  PsCLS();
  CN = 0;
  PsCONSOLE(0, 23);
  DrawTable();
  PsSYMBOL40(625, 205, "Ｘ"_sj, 1, 1, 15, 0);
  PsSYMBOL40(35, 100, "Ａ"_sj, 1, 1, 15, 0);
  PsSYMBOL40(35, 200, "Ｂ"_sj, 1, 1, 15, 0);
  PsSYMBOL40(55, 205, "Ｑ"_sj, 1, 1, 15, 0);
  X1 = 50;
  Y1 = 200;
  X2 = 60;
  Y2 = 100;
  PsLINE(50, 200, 639, 200, 15);
  PsLINE(50, 201, 639, 201, 15);
  PsLINE(50, 202, 639, 202, 15);
  DrawTriangle();
  PsLOCATE(10, 15);
  PsPRINTs();
  PsPRINT5("エンターキーを押してください。点Ｑが移動します。"_sj, 0);
  PsPRINTend();
  PsLOCATE(10, 17);
  PsPRINTs();
  PsPRINT5("このとき，△ＡＢＱの面積はどうなるでしょう。"_sj, 0);
  PsPRINTend();
  PsLOCATE(10, 19);
  PsPRINTs();
  PsPRINT5("また，Ａのキーを押すと数値が表示されます。"_sj, 0);
  PsPRINTend();
  A_str = PfINPUT241(1);
  MoveQ();
}

void DrawTriangle() {
  PsSYMBOL40(55, 205, "Ｑ"_sj, 1, 1, 15, 1);
  PsLINE(X1, Y1, X1, Y2, 11);
  PsLINE(X1, Y2, X2, Y1, 11);
  PsLINE(X2, Y1, X1, Y1, 11);
  // The fill starts one pixel inside the right angle at B, (51, 199) for B = (50, 200); the three
  // sides must be drawn first to hold it in.
  PsPAINT(X1 + 1, Y1 - 1, 11);
  PsCIRCLE(X2, Y1, 2.0f, 13, 13);
  PsSYMBOL40(X2, Y1 + 5, "Ｑ"_sj, 1, 1, 15, 0);
}

void MoveQ() {
  PsSYMBOL40(625, 205, "Ｘ"_sj, 1, 1, 15, 0);
  PsSYMBOL40(35, 100, "Ａ"_sj, 1, 1, 15, 0);
  PsSYMBOL40(35, 200, "Ｂ"_sj, 1, 1, 15, 0);
  PsSYMBOL40(55, 205, "Ｑ"_sj, 1, 1, 15, 0);
  X1 = 50;
  Y1 = 200;
  X2 = 60;
  Y2 = 100;
  XX = 140;
  PsLINE(50, 200, 639, 200, 15);
  PsLINE(50, 201, 639, 201, 15);
  PsLINE(50, 202, 639, 202, 15);
  I = 1;
  do {
    PsLINE(XX, 199, XX, 206, 5);
    XX = XX + 80;
    I = I + 1;
    PbCheckTrapMsg();
  } while (I <= 5);
  DrawTriangle();

  I = 1;
  do {
    // Both marks go at the old X2, so they have to come before the step.
    PsCIRCLE(X2, Y1, 2.0f, 15, 15);
    PsSYMBOL40(X2, Y1 + 5, "Ｑ"_sj, 1, 1, 15, 1);
    X2 = X2 + 2;
    J = 1;
    // A delay counted in event checks: 300000 passes for each 2-pixel step, so this count sets Q's
    // speed.
    do {
      J = J + 1;
      PbCheckTrapMsg();
    } while (J <= 300000);
    DrawTriangle();
    A_str = PfINKEY24();
    if (A_str == "a" || A_str == "A") ShowValues();
    if (A_str == "1") PsEND();
    I = I + 1;
    PbCheckTrapMsg();
  } while (I <= 200);

  I = 15;
  do {
    PsLOCATE(10, static_cast<int>(I));
    PsPRINTs();
    // Item code 2 keeps the cursor on its row. With 0, the line end on row 22, the last print row,
    // would scroll the readouts away.
    PsPRINT5(PfSPACE24(60), 2);
    PsPRINTend();
    I = I + 1;
    PbCheckTrapMsg();
  } while (I <= 22);
  PsSYMBOL40(50, 250, "２０秒"_sj, 3, 3, 9, 0);
  PsSYMBOL40(50, 300, "２００平方センチメートル"_sj, 3, 3, 11, 0);
  PsSYMBOL40(350, 350, "エンターキーを押してください。"_sj, 1, 1, 15, 0);
}

void DrawTable() {
  PsCLS();
  XX1 = 0;
  YY1 = 0;
  YY2 = 50;
  I = 1;
  do {
    PsLINE(XX1, YY1, XX1, YY2, 15);
    XX1 = XX1 + 56;
    I = I + 1;
    PbCheckTrapMsg();
  } while (I <= 12);
  YY = 0;
  // The loop ends one step past the last rule: 672 goes back to 616.
  XX1 = XX1 - 56;
  I = 1;
  do {
    PsLINE(0, YY, XX1, YY, 15);
    YY = YY + 25;
    I = I + 1;
    PbCheckTrapMsg();
  } while (I <= 3);
  PsSYMBOL40(10, 5, "時間"_sj, 1, 1, 9, 0);
  PsSYMBOL40(10, 30, "面積"_sj, 1, 1, 11, 0);
}

void ShowValues() {
  CN = CN + 1;
  // Ten readouts fit, at columns 7 to 70. Later requests still raise CN but print nothing until a
  // new start clears it.
  if (CN >= 11) return;
  // Time 0 is X2 = 60, and 20 pixels make one second: X2 = 100 gives T = 2 and M = 20, the final
  // 460 gives 20 and 200.
  T = (X2 - 60) / 20;
  M = 10 * T;
  PsCOLOR(4);
  PsLOCATE(static_cast<int>(CN * 7), 0);
  PsPRINT_USINGs(" ###.# "_sj);
  PsPRINT_USING4(T, 0);
  PsPRINT_USINGend();
  PsCOLOR(5);
  PsLOCATE(static_cast<int>(CN * 7), 2);
  PsPRINT_USINGs(" ###.# "_sj);
  PsPRINT_USING4(M, 0);
  PsPRINT_USINGend();
  PsCOLOR(7);
}

}  // namespace lesson
