# The test log reads: every test is named by its case, not by a dump of its
# parameter's bytes ("# GetParam() = 24-byte object <...>"), and no name makes
# a line of ctest's list longer than 150 characters.
#   cmake -DBUILD=build -P tests/docs/CheckTestNames.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BUILD}" -N
  RESULT_VARIABLE status OUTPUT_VARIABLE listing)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N in ${BUILD} failed (${status})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(unreadable "")
foreach(line IN LISTS lines)
  string(LENGTH "${line}" length)
  if(length GREATER 150 OR line MATCHES "GetParam\\(\\)")
    string(SUBSTRING "${line}" 0 150 start)
    string(APPEND unreadable "\n  ${start}")
  endif()
endforeach()
if(unreadable)
  message(FATAL_ERROR "These tests are not named by their case (give the parameter a PrintTo and "
    "discover the tests with NO_PRETTY_VALUES), or their names run past 150 characters:"
    "${unreadable}")
endif()
