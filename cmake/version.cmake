# The lesson's version, as its first debian/changelog entry gives it: the
# one place it is written. The package, the page and the release's file
# names all read it there.
#   include(cmake/version.cmake)  ->  LESSON_VERSION (e.g. 1.0.0)
get_filename_component(LESSON_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog ABSOLUTE)
file(STRINGS ${LESSON_CHANGELOG} LESSON_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT LESSON_CHANGELOG_TOP MATCHES "^triangle-lesson \\(([0-9][0-9A-Za-z.+~-]*)\\)")
  message(FATAL_ERROR "${LESSON_CHANGELOG}: its first line names no version of triangle-lesson")
endif()
set(LESSON_VERSION ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LESSON_CHANGELOG})
