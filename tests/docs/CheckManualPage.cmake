# Renders one manual page as a terminal shows it (groff's man macros, -Tutf8)
# with every warning on (-ww) and the output dropped (-z); any warning fails.
#   cmake -DPAGE=man/talo.1 -P tests/docs/CheckManualPage.cmake
execute_process(COMMAND groff -ww -z -man -Tutf8 "${PAGE}"
  RESULT_VARIABLE status ERROR_VARIABLE warnings OUTPUT_QUIET)
if(status MATCHES "No such file|not found")
  message(FATAL_ERROR "groff is missing, so ${PAGE} cannot be checked: scripts/setup groff-base")
endif()
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not render cleanly (groff status ${status}):\n${warnings}")
endif()
