// The program's name, as the window's title bar and the page show it.
#pragma once

namespace app {

inline constexpr const char* kTitle = "三角形の面積 — 点Ｑの移動";

}  // namespace app
