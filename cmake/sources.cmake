# The sources of each layer, written once for the desktop, fuzz and web
# builds: the build files name these lists, never a layer's file. Include
# with LESSON_ROOT set to the repository's root.

# screen/: the services the lesson calls and the machine they act on.
set(SCREEN_SOURCES
  ${LESSON_ROOT}/screen/console.cpp
  ${LESSON_ROOT}/screen/font.cpp
  ${LESSON_ROOT}/screen/keys.cpp
  ${LESSON_ROOT}/screen/number_format.cpp
  ${LESSON_ROOT}/screen/pace.cpp
  ${LESSON_ROOT}/screen/presenter.cpp
  ${LESSON_ROOT}/screen/run.cpp
  ${LESSON_ROOT}/screen/screen_text.cpp
  ${LESSON_ROOT}/screen/services.cpp
  ${LESSON_ROOT}/screen/table_text.cpp)
# platform/headless/: the backend without a screen, on a fake clock.
set(PLATFORM_HEADLESS_SOURCES ${LESSON_ROOT}/platform/headless/headless.cpp)
# platform/window/: the desktop's window (SDL2, with Xlib and Wayland for
# what SDL leaves to the window manager).
set(PLATFORM_WINDOW_SOURCES
  ${LESSON_ROOT}/platform/window/window.cpp
  ${LESSON_ROOT}/platform/window/window_fit.cpp
  ${LESSON_ROOT}/platform/window/window_scale.cpp
  ${LESSON_ROOT}/platform/window/window_x11.cpp
  ${LESSON_ROOT}/platform/window/window_wayland.cpp)
# platform/web/: the browser's page.
set(PLATFORM_WEB_SOURCES ${LESSON_ROOT}/platform/web/web_backend.cpp)
# lesson/: the lesson itself.
set(LESSON_SOURCES ${LESSON_ROOT}/lesson/lesson.cpp)
# app/: the one way the lesson runs, for every host, and the icon, the
# lesson's own figure.
set(APP_SOURCES ${LESSON_ROOT}/app/host.cpp ${LESSON_ROOT}/app/icon.cpp)
