# The end-to-end harness: the built programs started (ProgramStart) and run in
# folders of their own (ProgramRun, StationOptions), and an X display of a
# run's own (VirtualDisplay). The end-to-end tests and the soak use it, and so
# do the benchmarks, which are also built without the tests: each includes
# this file, and the harness is defined once.
include_guard(GLOBAL)
if(NOT TARGET test_support)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_BINARY_DIR}/tests/support)
endif()
add_library(e2e_harness STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ProgramRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StationOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VirtualDisplay.cpp
)
target_include_directories(e2e_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(e2e_harness PUBLIC test_support PRIVATE talo_warnings PNG::PNG)
