# Every make target the README, docs/, the manual pages and the browser test's
# messages tell a reader to run ("`make NAME", "run make NAME") is a target of
# the Makefile.
#   cmake -DSOURCE=. -P tests/docs/CheckMakeTargets.cmake
cmake_minimum_required(VERSION 3.20)
get_filename_component(SOURCE "${SOURCE}" ABSOLUTE)
file(STRINGS "${SOURCE}/Makefile" rules REGEX "^[a-z][a-z-]*:")
set(targets "")
foreach(rule IN LISTS rules)
  string(REGEX REPLACE ":.*" "" target "${rule}")
  list(APPEND targets "${target}")
endforeach()
file(GLOB documents "${SOURCE}/README.md" "${SOURCE}/docs/*.md" "${SOURCE}/man/*.1"
  "${SOURCE}/tests/browser/monitor.mjs")
set(unknown "")
foreach(document IN LISTS documents)
  file(READ "${document}" text)
  string(REGEX MATCHALL "(`|run )make [a-z][a-z-]*" mentions "${text}")
  foreach(mention IN LISTS mentions)
    string(REGEX REPLACE ".*make " "" target "${mention}")
    if(NOT target IN_LIST targets)
      file(RELATIVE_PATH name "${SOURCE}" "${document}")
      string(APPEND unknown "\n  ${name}: make ${target}")
    endif()
  endforeach()
endforeach()
if(unknown)
  message(FATAL_ERROR "These name make targets the Makefile does not have:${unknown}")
endif()
