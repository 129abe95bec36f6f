# make bench hands BENCH_ARGS to the benchmarks as words the shell takes as
# they are: the command make would run for a filter with a regular expression
# (as docs/PERFORMANCE.md shows one) must be sound shell.
#   cmake -DSOURCE=. -P tests/docs/CheckMakeBench.cmake
execute_process(COMMAND make -s -n -C "${SOURCE}" bench
    "BENCH_ARGS=--benchmark_filter=(Loop|WeekResume) --benchmark_repetitions=1"
  RESULT_VARIABLE status OUTPUT_VARIABLE commands ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make -n bench failed (${status}): ${errors}")
endif()
string(REGEX MATCH "[^\n]*talo_bench[^\n]*" run "${commands}")
execute_process(COMMAND sh -n -c "${run}" RESULT_VARIABLE syntax ERROR_VARIABLE complaint)
if(NOT syntax EQUAL 0)
  message(FATAL_ERROR "make bench would run \"${run}\", which the shell refuses: ${complaint}")
endif()
