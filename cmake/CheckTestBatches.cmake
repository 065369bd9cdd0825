# ctest check (script mode): the batches written for a test program
# (QuarelTestBatches.cmake) hold each of its cases once. gtest itself says
# which cases the batches' filters pick.
#   cmake -DEXECUTABLE=<program> -DTESTS=<its batches file> -P CheckTestBatches.cmake
function(count_cases out)
  execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests ${ARGN}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} could not list its tests (${rc})")
  endif()
  string(REGEX MATCHALL "\n  [^ \n]+" cases "${listing}")
  list(FILTER cases EXCLUDE REGEX "DISABLED_")
  list(LENGTH cases count)
  set(${out} ${count} PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${TESTS}")
  message(FATAL_ERROR "${TESTS} is missing: ctest writes it before the tests run")
endif()
file(READ "${TESTS}" batches)
string(REGEX MATCHALL "--gtest_filter=[^]]+" filters "${batches}")
list(TRANSFORM filters REPLACE "^--gtest_filter=" "")
string(REPLACE ";" ":" all "${filters}")
string(REPLACE ":" ";" named "${all}")
list(LENGTH named named_count)
set(unique ${named})
list(REMOVE_DUPLICATES unique)
list(LENGTH unique unique_count)
if(NOT named_count EQUAL unique_count)
  message(FATAL_ERROR "a case is in more than one batch of ${EXECUTABLE}")
endif()

count_cases(every)
count_cases(picked "--gtest_filter=${all}")
if(NOT every EQUAL picked OR NOT every EQUAL named_count)
  message(FATAL_ERROR "${EXECUTABLE} has ${every} cases; its batches name ${named_count}, of which gtest finds ${picked}")
endif()
message(STATUS "${every} cases in the batches of ${EXECUTABLE}")
