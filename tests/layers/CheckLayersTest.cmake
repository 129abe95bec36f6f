# The layering check's cases: each writes a tree of a few files, its floors
# and its known exceptions, runs the check on it, and expects a status and a
# line of the output. The floors: low, mid, high, and side on high's floor
# but apart from it; mid/B.h includes low, high/C.cpp includes mid.
#   cmake -DCHECK=scripts/CheckLayers.cmake -DWORK=DIR -P CheckLayersTest.cmake

cmake_minimum_required(VERSION 3.25)

set(baseFloors "low: low\nmid: mid\nhigh: high side\napart: high | side\n")
set(floors "${baseFloors}")
set(failures 0)

# Case(NAME PASS|FAIL "EXPECTED-REGEX" KNOWN-TEXT [PATH CONTENT]...): the base
# tree plus the given files, checked with KNOWN-TEXT as its known list.
function(Case name outcome expected known)
  set(root "${WORK}/${name}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/low/A.h" "#pragma once\n")
  file(WRITE "${root}/mid/B.h" "#pragma once\n#include <vector>\n#include \"low/A.h\"\n")
  file(WRITE "${root}/high/C.cpp" "// C\n#include \"mid/B.h\"\n#include \"high/C.h\"\n")
  file(WRITE "${root}/high/C.h" "#pragma once\n")
  file(WRITE "${root}/side/D.h" "#pragma once\n#include \"mid/B.h\"\n")
  file(WRITE "${root}/layers.txt" "${floors}")
  file(WRITE "${root}/known.txt" "# known\n${known}")
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files path content)
    file(WRITE "${root}/${path}" "${content}")
  endwhile()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DLAYERS=${root}/layers.txt
      -DKNOWN=${root}/known.txt -P ${CHECK}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(outcome STREQUAL "PASS")
    set(ok FALSE)
    if(status EQUAL 0)
      set(ok TRUE)
    endif()
  else()
    set(ok FALSE)
    if(NOT status EQUAL 0)
      set(ok TRUE)
    endif()
  endif()
  if(NOT ok OR NOT out MATCHES "${expected}")
    message("case ${name}: expected ${outcome} and the line '${expected}'; status ${status}, output:\n${out}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

Case(CleanTreePassesWithItsFigures PASS
  "layers: 4 folders, 3 arrows between folders, 0 against the floors, 0 circles between folders" "")
Case(IncludeUpAFloorFails FAIL
  "low/E.h:2: #include \"mid/B.h\" runs from low up to mid \\(layers.txt\\)" ""
  low/E.h "#pragma once\n#include \"mid/B.h\"\n")
Case(IncludeBetweenFoldersApartFails FAIL
  "high/F.h:3: #include \"side/D.h\" runs from high to side, which must not meet" ""
  high/F.h "#pragma once\n\n#include \"side/D.h\"\n")
Case(HeaderOnNoFloorFails FAIL
  "mid/G.h:1: #include \"elsewhere/X.h\" reaches elsewhere/X.h, which is on no floor" ""
  mid/G.h "#include \"elsewhere/X.h\"\n")
# A folder that appears under a floor's top folder but on no floor.
set(floors "low: low\nmid: mid\nhigh: high/C.h high/C.cpp side\n")
Case(FileOnNoFloorFails FAIL "high/loose/H.cpp: is on no floor: add its folder to layers.txt" ""
  high/loose/H.cpp "\n")
set(floors "${baseFloors}")
Case(KnownExceptionPassesAndCounts PASS
  "1 against the floors, 1 circles between folders.*a circle: low mid" "low/E.h -> mid/B.h\n"
  low/E.h "#pragma once\n#include \"mid/B.h\"\n")
Case(StaleExceptionFails FAIL
  "known.txt:2: low/A.h -> mid/B.h no longer runs against the floors: delete the line"
  "low/A.h -> mid/B.h\n")
Case(AllowedIncludeListedAsExceptionFails FAIL
  "known.txt:2: high/C.cpp -> mid/B.h no longer runs against the floors" "high/C.cpp -> mid/B.h\n")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases of the layering check failed")
endif()
message("every case of the layering check holds")
