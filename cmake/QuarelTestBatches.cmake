# Run by ctest before the tests (script mode): lists a test program's cases
# and writes one ctest test per batch of up to BATCH cases of one suite. A
# test process costs far more than most of these cases (a sanitizer build's
# start alone takes about 0.2 s of processor time, more when many start at
# once; a GUI test's X server about as much again), so a few cases share a
# process; each case still gets folders of its own (tests/support/TestMain.cpp,
# GuiTestMain.cpp).
#
# Names: "<prefix>Suite.Case" for a case alone, "<prefix>Suite.*" for a
# whole suite, "<prefix>Suite.*(k/n)" for the k-th of n batches of a suite.

function(quarel_write_test_batches)
  cmake_parse_arguments(B "" "EXECUTABLE;WORKING_DIRECTORY;PREFIX;BATCH;TIMEOUT;LABELS;OUTPUT;DISCOVERY_TIMEOUT;EMULATOR;PROPERTIES" "" ${ARGN})
  execute_process(COMMAND "${B_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${B_WORKING_DIRECTORY}"
                  TIMEOUT ${B_DISCOVERY_TIMEOUT}
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${B_EXECUTABLE} failed (${rc}):\n${listing}\n${errors}")
  endif()

  # gtest's listing: "Suite." at the start of a line, then "  Case" lines;
  # either may end in a "# GetParam() = ..." comment, dropped before the
  # lines become a list (brackets in it would join list items).
  string(REGEX REPLACE " *#[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      list(APPEND suites "${suite}")
      set(cases_${key} "")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      set(case "${CMAKE_MATCH_1}")
      if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
        list(APPEND cases_${key} "${case}")
      endif()
    endif()
  endforeach()

  # A GUI program runs under its X server's starter (EMULATOR); PROPERTIES
  # adds its X slot and environment.
  set(command "")
  if(B_EMULATOR)
    set(command "[==[${B_EMULATOR}]==] ")
  endif()
  set(out "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(LENGTH cases_${key} count)
    if(count EQUAL 0)
      continue()
    endif()
    # Batches of near-equal size: 9 cases at 6 a batch make 5 + 4.
    math(EXPR batches "(${count} + ${B_BATCH} - 1) / ${B_BATCH}")
    set(first 0)
    foreach(k RANGE 1 ${batches})
      math(EXPR last "(${count} * ${k}) / ${batches} - 1")
      set(filter "")
      set(size 0)
      foreach(i RANGE ${first} ${last})
        list(GET cases_${key} ${i} case)
        list(APPEND filter "${suite}.${case}")
        math(EXPR size "${size} + 1")
      endforeach()
      if(size EQUAL 1)
        set(name "${B_PREFIX}${suite}.${case}")
      elseif(batches EQUAL 1)
        set(name "${B_PREFIX}${suite}.*")
      else()
        set(name "${B_PREFIX}${suite}.*(${k}/${batches})")
      endif()
      string(REPLACE ";" ":" filter "${filter}")
      # Each case keeps the time-out a case alone had.
      math(EXPR timeout "${B_TIMEOUT} * ${size}")
      string(APPEND out
        "add_test([==[${name}]==] ${command}[==[${B_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${B_WORKING_DIRECTORY}]==]"
        " LABELS [==[${B_LABELS}]==] TIMEOUT ${timeout} SKIP_RETURN_CODE 77 ${B_PROPERTIES})\n")
      math(EXPR first "${last} + 1")
    endforeach()
  endforeach()
  file(WRITE "${B_OUTPUT}" "${out}")
endfunction()
