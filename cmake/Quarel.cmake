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

# The test programs' own code: at -O1 it compiles in much less time than at
# -O3 and runs about as fast, since the work is in the libraries under test,
# which keep the build type's flags.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(_quarel_test_optimization -O1)
else()
  set(_quarel_test_optimization "")
endif()
set(QUAREL_TEST_OPTIMIZATION "${_quarel_test_optimization}" CACHE STRING
  "Optimisation flag of the test programs' own code (empty: the build type's)")
# A headless build has the wx libraries only for the application's GUI
# tests: they are built like test code, precompiled header included.
if(QUAREL_HEADLESS_ONLY)
  set(QUAREL_WX_OPTIMIZATION "${QUAREL_TEST_OPTIMIZATION}")
else()
  set(QUAREL_WX_OPTIMIZATION "")
endif()
# A test program shares the wx precompiled header unless one of the two is
# built without optimisation and the other is not (GCC refuses the header).
if(QUAREL_TEST_OPTIMIZATION STREQUAL QUAREL_WX_OPTIMIZATION OR
   NOT (QUAREL_TEST_OPTIMIZATION STREQUAL "-O0" OR QUAREL_WX_OPTIMIZATION STREQUAL "-O0"))
  set(QUAREL_TEST_PCH ON)
else()
  set(QUAREL_TEST_PCH OFF)
endif()

if(QUAREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every target goes through ccache, the wx targets with their precompiled
# header too: ccache caches the header's creation as well, so a build in
# another clone gets the same header back and its objects from the cache.
# With a precompiled header ccache needs the sloppiness below, and it hashes
# the small checksum file written next to the header (quarel_wxpch_sum)
# instead of the 170 MB header for every object.
if(QUAREL_CCACHE)
  set(QUAREL_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=1
    ${QUAREL_CCACHE})
endif()
function(_quarel_launcher target use_pch)
  if(QUAREL_CCACHE)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${QUAREL_CCACHE_LAUNCHER}"
                                               C_COMPILER_LAUNCHER "${QUAREL_CCACHE_LAUNCHER}")
  endif()
  if(use_pch AND TARGET quarel_wxpch_sum)
    add_dependencies(${target} quarel_wxpch_sum)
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
  target_compile_options(quarel_wxpch PRIVATE ${QUAREL_WARNINGS} ${QUAREL_WX_OPTIMIZATION})
  target_precompile_headers(quarel_wxpch PRIVATE <wx/wxprec.h> <wx/wx.h> <vector> <string> <memory>)
  _quarel_launcher(quarel_wxpch OFF)
  if(QUAREL_CCACHE)
    set(gch ${CMAKE_BINARY_DIR}/CMakeFiles/quarel_wxpch.dir/cmake_pch.hxx.gch)
    add_custom_command(OUTPUT ${gch}.sum
      COMMAND ${CMAKE_COMMAND} -DFILE=${gch} -P ${PROJECT_SOURCE_DIR}/cmake/WriteChecksum.cmake
      DEPENDS ${gch} ${PROJECT_SOURCE_DIR}/cmake/WriteChecksum.cmake
      COMMENT "Checksum of the precompiled wx header for ccache")
    add_custom_target(quarel_wxpch_sum DEPENDS ${gch}.sum)
    add_dependencies(quarel_wxpch_sum quarel_wxpch)
  endif()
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
    target_compile_options(${name} PRIVATE ${QUAREL_WX_OPTIMIZATION})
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
    target_compile_options(${name} PRIVATE ${QUAREL_WX_OPTIMIZATION})
    target_link_libraries(${name} PRIVATE ${wxWidgets_LIBRARIES})
    if(QUAREL_USE_PCH AND TARGET quarel_wxpch)
      target_precompile_headers(${name} REUSE_FROM quarel_wxpch)
      set(use_pch ON)
    endif()
  endif()
  _quarel_launcher(${name} ${use_pch})
endfunction()

# Paths the tests know at compile time are relative to the build folder,
# which the test programs run in (tests/support/TestPaths.h): absolute paths
# in the compiler's command line would keep another clone's build from
# reusing the cached objects.
function(quarel_build_relative out path)
  file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${path})
  if(relative STREQUAL "")
    set(relative .)
  endif()
  set(${out} ${relative} PARENT_SCOPE)
endfunction()

# quarel_test(name [GUI [GL]] SOURCES ... [LIBS ...] [TIMEOUT s])
#   One GoogleTest executable per source folder. GUI tests get the label
#   `gui`, run under a display and skip (77) without one. GL: the program
#   opens OpenGL windows, so its X server has GLX (which costs most of the
#   server's start).
function(quarel_test name)
  cmake_parse_arguments(Q "GUI;GL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(Q_GUI AND QUAREL_HEADLESS_ONLY AND NOT QUAREL_APP_GUI_TESTS)
    return()
  endif()
  add_executable(${name} ${Q_SOURCES})
  target_compile_options(${name} PRIVATE ${QUAREL_WARNINGS} ${QUAREL_TEST_OPTIMIZATION})
  quarel_build_relative(source_dir ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE QUAREL_TEST_OUTPUT_DIR="test-output" QUAREL_SOURCE_DIR="${source_dir}")
  set(use_pch OFF)
  if(Q_GUI)
    target_link_libraries(${name} PRIVATE quarel_guitest ${Q_LIBS})
    if(QUAREL_USE_PCH AND TARGET quarel_wxpch AND QUAREL_TEST_PCH)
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
  if(TARGET quarel_default_profiles)
    add_dependencies(${name} quarel_default_profiles)
  endif()
  set(properties LABELS "${labels}" TIMEOUT ${Q_TIMEOUT} SKIP_RETURN_CODE 77)
  if(Q_GUI AND Q_GL)
    list(APPEND properties ENVIRONMENT QUAREL_XVFB_GLX=1)
  endif()
  # Test names start with their program's name, so `ctest -R quarel_engine`
  # picks one folder's tests.
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}:"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ${properties})
endfunction()
