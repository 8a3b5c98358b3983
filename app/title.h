// The program's name, as the window's title bar and the page show it.
#pragma once

namespace app {

inline constexpr const char* kTitle = "三角形の面積 — 点Ｑの移動";

// The desktop entry's id: the window's class ties the window to its entry.
inline constexpr const char* kAppId = "org.trianglelesson.TriangleLesson";

}  // namespace app
