# The sources of the machine, the lesson and its host, written once for the
# desktop, fuzz and web builds. Include with LESSON_ROOT set to the
# repository's root.
set(LESSON_SCREEN_SOURCES
  ${LESSON_ROOT}/screen/console.cpp
  ${LESSON_ROOT}/screen/font.cpp
  ${LESSON_ROOT}/screen/headless.cpp
  ${LESSON_ROOT}/screen/keys.cpp
  ${LESSON_ROOT}/screen/number_format.cpp
  ${LESSON_ROOT}/screen/pace.cpp
  ${LESSON_ROOT}/screen/services.cpp)
set(LESSON_CORE_SOURCES ${LESSON_ROOT}/lesson/lesson.cpp)
set(LESSON_HOST_SOURCES ${LESSON_ROOT}/app/host.cpp)
