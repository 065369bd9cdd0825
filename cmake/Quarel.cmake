# Shared build helpers for every folder of the tree.

find_program(QUAREL_CCACHE ccache)

# Off for a plain configure, so a compiler's false positive never stops a
# user's or a packager's build; scripts/test.sh (and so CI) turns it on.
option(QUAREL_WERROR "Treat warnings in the project's own code as errors" OFF)
set(QUAREL_WARNINGS -Wall -Wextra)
if(QUAREL_WERROR)
  list(APPEND QUAREL_WARNINGS -Werror)
endif()
# GCC 12 reports false -Wrestrict overlaps inside libstdc++'s string code.
list(APPEND QUAREL_WARNINGS -Wno-restrict)

# The same warnings for a target made without the helpers below (test
# support, benchmarks).
function(quarel_warnings target)
  target_compile_options(${target} PRIVATE ${QUAREL_WARNINGS})
endfunction()

if(QUAREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Headless targets go through ccache; wx targets use a precompiled header
# instead (ccache gains nothing when it has to hash a 180 MB .gch).
function(_quarel_launcher target use_pch)
  if(QUAREL_CCACHE AND NOT use_pch)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER ${QUAREL_CCACHE}
                                               C_COMPILER_LAUNCHER ${QUAREL_CCACHE})
  endif()
endfunction()

# One precompiled wx header shared by every wx target.
function(quarel_setup_wx_pch)
  if(NOT QUAREL_USE_PCH)
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/quarel_wxpch.cpp "// anchor for the shared wx precompiled header\n")
  add_library(quarel_wxpch OBJECT ${CMAKE_BINARY_DIR}/quarel_wxpch.cpp)
  target_link_libraries(quarel_wxpch PUBLIC ${wxWidgets_LIBRARIES})
  target_compile_options(quarel_wxpch PRIVATE ${QUAREL_WARNINGS})
  target_precompile_headers(quarel_wxpch PRIVATE <wx/wxprec.h> <wx/wx.h> <vector> <string> <memory>)
endfunction()

# quarel_library(name [WX] SOURCES ... [DEPS ...])
#   A static library for one folder. WX marks a library that includes wx.
function(quarel_library name)
  cmake_parse_arguments(Q "WX" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${Q_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUAREL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${Q_DEPS})
  set(use_pch OFF)
  if(Q_WX)
    target_link_libraries(${name} PUBLIC ${wxWidgets_LIBRARIES})
    if(QUAREL_USE_PCH AND TARGET quarel_wxpch)
      target_precompile_headers(${name} REUSE_FROM quarel_wxpch)
      set(use_pch ON)
    endif()
  endif()
  _quarel_launcher(${name} ${use_pch})
endfunction()

# quarel_executable(name [WX] SOURCES ... [DEPS ...])
function(quarel_executable name)
  cmake_parse_arguments(Q "WX" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  target_compile_options(${name} PRIVATE ${QUAREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${Q_DEPS})
  set(use_pch OFF)
  if(Q_WX)
    target_link_libraries(${name} PRIVATE ${wxWidgets_LIBRARIES})
    if(QUAREL_USE_PCH AND TARGET quarel_wxpch)
      target_precompile_headers(${name} REUSE_FROM quarel_wxpch)
      set(use_pch ON)
    endif()
  endif()
  _quarel_launcher(${name} ${use_pch})
endfunction()

# quarel_test(name [GUI] SOURCES ... [LIBS ...] [TIMEOUT s])
#   One GoogleTest executable per source folder. GUI tests get the label
#   `gui`, run under a display and skip (77) without one.
function(quarel_test name)
  cmake_parse_arguments(Q "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(Q_GUI AND QUAREL_HEADLESS_ONLY AND NOT QUAREL_APP_GUI_TESTS)
    return()
  endif()
  add_executable(${name} ${Q_SOURCES})
  target_compile_options(${name} PRIVATE ${QUAREL_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    QUAREL_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output"
    QUAREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(use_pch OFF)
  if(Q_GUI)
    target_link_libraries(${name} PRIVATE quarel_guitest ${Q_LIBS})
    if(QUAREL_USE_PCH AND TARGET quarel_wxpch)
      target_precompile_headers(${name} REUSE_FROM quarel_wxpch)
      set(use_pch ON)
    endif()
    # Each GUI test program gets an X server of its own.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb.sh)
    set(labels gui)
    if(NOT Q_TIMEOUT)
      set(Q_TIMEOUT 120)
    endif()
  else()
    target_link_libraries(${name} PRIVATE quarel_testmain ${Q_LIBS})
    set(labels headless)
    if(NOT Q_TIMEOUT)
      set(Q_TIMEOUT 120)
    endif()
  endif()
  _quarel_launcher(${name} ${use_pch})
  # Test names start with their program's name, so `ctest -R quarel_engine`
  # picks one folder's tests.
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}:"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${labels}" TIMEOUT ${Q_TIMEOUT} SKIP_RETURN_CODE 77)
endfunction()
