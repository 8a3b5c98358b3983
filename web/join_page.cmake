# Joins the page's parts (web/page/, in the order their list gives) into
# the site's one page.js, a classic script, so that the page also opens
# from a folder (file://), where modules do not load. The parts share one
# scope: each defines what the ones after it use.
#   cmake -DOUT=site/page.js -DLIST=page/parts.txt -P join_page.cmake
include(${CMAKE_CURRENT_LIST_DIR}/page_parts.cmake)
page_parts(${LIST} PARTS)
set(text "// The page around the lesson, joined from its parts at build time.\n'use strict';\n\nvar Module = (function () {\n")
foreach(part IN LISTS PARTS)
  get_filename_component(name ${part} NAME)
  file(READ ${part} body)
  string(APPEND text "// ---- ${name}\n${body}\n")
endforeach()
string(APPEND text "return lessonPage();\n})();\n")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
