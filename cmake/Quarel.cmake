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

# The linker: gold (which comes with binutils) links the programs in about
# a quarter of the processor time of the default one, lld in about 40 %
# (it spreads a link over every core), and both wait far less on the disk.
# QUAREL_LINKER=default keeps the compiler's own choice.
set(QUAREL_LINKER auto CACHE STRING "Linker: auto (gold, else lld, else the default), gold, lld or default")
if(QUAREL_LINKER STREQUAL "auto")
  include(CheckLinkerFlag)
  foreach(linker gold lld)
    check_linker_flag(CXX -fuse-ld=${linker} QUAREL_HAVE_LINKER_${linker})
    if(QUAREL_HAVE_LINKER_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
elseif(NOT QUAREL_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${QUAREL_LINKER})
endif()

if(QUAREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every target goes through ccache; with a precompiled header ccache needs
# the sloppiness below.
if(QUAREL_CCACHE)
  set(QUAREL_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=1
    ${QUAREL_CCACHE})
endif()
# Source names in the objects (__FILE__ in gtest's and wx's assertion
# macros) relative to the tree: otherwise an object that names one differs
# from clone to clone, and a clone never reuses another's cached objects.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=" QUAREL_HAVE_MACRO_PREFIX_MAP)
if(QUAREL_HAVE_MACRO_PREFIX_MAP)
  add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
endif()

function(_quarel_launcher target)
  if(QUAREL_CCACHE)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${QUAREL_CCACHE_LAUNCHER}"
                                               C_COMPILER_LAUNCHER "${QUAREL_CCACHE_LAUNCHER}")
  endif()
endfunction()

# A precompiled header as a target of its own, for others to reuse. ccache
# caches the header's creation as well, so a build in another clone gets the
# same header back and its objects from the cache; it hashes the small
# checksum file written next to the header (<target>_sum) instead of the
# 100-200 MB header for every object.
function(_quarel_pch_target target)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS;OPTIONS;DEFINITIONS" ${ARGN})
  file(WRITE ${CMAKE_BINARY_DIR}/${target}.cpp "// anchor for a shared precompiled header\n")
  add_library(${target} OBJECT ${CMAKE_BINARY_DIR}/${target}.cpp)
  target_link_libraries(${target} PUBLIC ${P_LIBS})
  target_compile_options(${target} PRIVATE ${QUAREL_WARNINGS} ${P_OPTIONS})
  target_compile_definitions(${target} PRIVATE ${P_DEFINITIONS})
  target_precompile_headers(${target} PRIVATE ${P_HEADERS})
  _quarel_launcher(${target})
  if(QUAREL_CCACHE)
    set(gch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/cmake_pch.hxx.gch)
    add_custom_command(OUTPUT ${gch}.sum
      COMMAND ${CMAKE_COMMAND} -DFILE=${gch} -P ${PROJECT_SOURCE_DIR}/cmake/WriteChecksum.cmake
      DEPENDS ${gch} ${PROJECT_SOURCE_DIR}/cmake/WriteChecksum.cmake
      COMMENT "Checksum of the precompiled header ${target} for ccache")
    add_custom_target(${target}_sum DEPENDS ${gch}.sum)
    add_dependencies(${target}_sum ${target})
  endif()
endfunction()

# Reuse the precompiled header of pch_target (made above) in target.
function(_quarel_reuse_pch target pch_target)
  target_precompile_headers(${target} REUSE_FROM ${pch_target})
  if(TARGET ${pch_target}_sum)
    add_dependencies(${target} ${pch_target}_sum)
  endif()
endfunction()

# One precompiled wx header shared by every wx target.
function(quarel_setup_wx_pch)
  if(NOT QUAREL_USE_PCH)
    return()
  endif()
  _quarel_pch_target(quarel_wxpch
    HEADERS <wx/wxprec.h> <wx/wx.h> <vector> <string> <memory>
    LIBS ${wxWidgets_LIBRARIES}
    OPTIONS ${QUAREL_WX_OPTIMIZATION})
endfunction()

# The test programs' precompiled headers, made with their own flags:
# GoogleTest, and wx as well for the GUI tests. Parsing gtest.h alone takes
# a few seconds of each test source's compile.
function(quarel_setup_test_pch)
  quarel_build_relative(source_dir ${PROJECT_SOURCE_DIR})
  set(definitions QUAREL_TEST_OUTPUT_DIR="test-output" QUAREL_SOURCE_DIR="${source_dir}")
  set(QUAREL_TEST_DEFINITIONS ${definitions} PARENT_SCOPE)
  if(NOT QUAREL_USE_PCH)
    return()
  endif()
  set(common OPTIONS ${QUAREL_TEST_OPTIMIZATION} DEFINITIONS ${definitions})
  _quarel_pch_target(quarel_testpch
    HEADERS <gtest/gtest.h> <vector> <string> <memory>
    LIBS GTest::gtest ${common})
  if(TARGET quarel_wxpch)
    _quarel_pch_target(quarel_wxtestpch
      HEADERS <wx/wxprec.h> <wx/wx.h> <gtest/gtest.h> <vector> <string> <memory>
      LIBS ${wxWidgets_LIBRARIES} GTest::gtest ${common})
  endif()
endfunction()

# Unity builds: a target's sources are compiled a batch at a time as one
# translation unit, so the headers they share are read once per batch. Most
# of a wx or test source's compile is its headers; on a small machine this
# halves the build. Names private to a source (anonymous namespace, static)
# must then differ between the sources of one target.
# The batch files are our own rather than CMake's: they include each source
# by its path in the tree, not by the clone's absolute path, so ccache finds
# a batch compiled in another clone by the batch file alone instead of
# running the preprocessor over it first (CMake's own batches can say so
# only from CMake 3.32).
option(QUAREL_UNITY "Unity builds of the test programs and the libraries" ON)
set(QUAREL_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
function(_quarel_unity target)
  if(QUAREL_UNITY)
    # GCC takes every source after the first of a batch for a header, where
    # a class deriving from one of the source's private classes (a test
    # fixture) would be a fault.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    # Batched once the whole tree is read: a folder may add sources to a
    # target made in another. (A deferred call reads its arguments' variables
    # when it runs, so the name goes in as text.)
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _quarel_unity_batches [[${target}]])")
  endif()
endfunction()

function(_quarel_unity_batches target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(binary ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  set(batches ${binary}/QuarelUnity)
  set(content "")
  set(count 0)
  set(index 0)
  set(kept "")
  # The last item only closes the last batch.
  set(end "<end of ${target}>")
  foreach(source IN LISTS sources ITEMS "${end}")
    if(NOT source STREQUAL end)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
      # A source with flags of its own is compiled on its own, as CMake does.
      foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(own ${path} TARGET_DIRECTORY ${target} ${property})
        if(own)
          set(skip ON)
        endif()
      endforeach()
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
      set(batched OFF)
      if(path MATCHES "\\.(cpp|cxx|cc)$" AND NOT skip AND NOT generated AND EXISTS ${path}
         AND NOT relative MATCHES "^\\.\\./" AND NOT in_build EQUAL 0)
        # Xlib's macros (None, Status, Bool...) would reach the sources after
        # it in a batch: a source that includes it is compiled on its own.
        file(STRINGS ${path} xlib REGEX "#include [<\"](X11/|GL/glx\\.h|gdk/gdkx\\.h|tests/support/XStacking\\.h)")
        if(NOT xlib)
          set(batched ON)
        endif()
      endif()
      if(NOT batched)
        list(APPEND kept ${source})
        continue()
      endif()
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER 0 AND (count EQUAL QUAREL_UNITY_BATCH OR source STREQUAL end))
      set(batch ${batches}/${target}_${index}.cpp)
      # Written only when it changes, so that a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch} CONTENT "/* sources of ${target} compiled as one */\n${content}" @ONLY)
      list(APPEND kept ${batch})
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  # The batched sources leave the target (not marked header-only: another
  # target of the folder may compile one of them on its own).
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# quarel_interface_source(target source)
#   A source whose object joins every program that links target (a
#   workflow's control-id table), where a static library would drop it as
#   unreferenced. It is compiled once, as target's own sources are, and the
#   one object is linked into each program.
function(quarel_interface_source target source)
  set(objects ${target}_interface_objects)
  add_library(${objects} OBJECT ${source})
  get_target_property(deps ${target} LINK_LIBRARIES)
  target_link_libraries(${objects} PRIVATE ${deps})
  target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${objects} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
  get_target_property(pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(pch)
    _quarel_reuse_pch(${objects} ${pch})
  endif()
  _quarel_launcher(${objects})
  target_sources(${target} INTERFACE $<TARGET_OBJECTS:${objects}>)
endfunction()

# quarel_library(name [WX] [UNITY] SOURCES ... [DEPS ...])
#   A static library for one folder. WX marks a library that includes wx,
#   UNITY one built in batches (see above).
function(quarel_library name)
  cmake_parse_arguments(Q "WX;UNITY" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${Q_SOURCES})
  if(Q_UNITY)
    _quarel_unity(${name})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUAREL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${Q_DEPS})
  if(Q_WX)
    target_compile_options(${name} PRIVATE ${QUAREL_WX_OPTIMIZATION})
    target_link_libraries(${name} PUBLIC ${wxWidgets_LIBRARIES})
    if(TARGET quarel_wxpch)
      _quarel_reuse_pch(${name} quarel_wxpch)
    endif()
  endif()
  _quarel_launcher(${name})
endfunction()

# quarel_executable(name [WX] SOURCES ... [DEPS ...])
function(quarel_executable name)
  cmake_parse_arguments(Q "WX" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  target_compile_options(${name} PRIVATE ${QUAREL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${Q_DEPS})
  if(Q_WX)
    target_compile_options(${name} PRIVATE ${QUAREL_WX_OPTIMIZATION})
    target_link_libraries(${name} PRIVATE ${wxWidgets_LIBRARIES})
    if(TARGET quarel_wxpch)
      _quarel_reuse_pch(${name} quarel_wxpch)
    endif()
  endif()
  _quarel_launcher(${name})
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

# quarel_test(name [GUI [GL]] [ALONE] SOURCES ... [LIBS ...] [TIMEOUT s])
#   One GoogleTest executable per source folder, built in unity batches.
#   GUI tests get the label `gui`, run under a display and skip (77) without
#   one. GL: the program opens OpenGL windows, so its X server has GLX
#   (which costs most of the server's start). ALONE: each case in a process
#   of its own, for code that keeps what it read for its process's life.
function(quarel_test name)
  cmake_parse_arguments(Q "GUI;GL;ALONE" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(Q_GUI AND QUAREL_HEADLESS_ONLY AND NOT QUAREL_APP_GUI_TESTS)
    return()
  endif()
  add_executable(${name} ${Q_SOURCES})
  _quarel_unity(${name})
  target_compile_options(${name} PRIVATE ${QUAREL_WARNINGS} ${QUAREL_TEST_OPTIMIZATION})
  target_compile_definitions(${name} PRIVATE ${QUAREL_TEST_DEFINITIONS})
  if(Q_GUI)
    target_link_libraries(${name} PRIVATE quarel_guitest ${Q_LIBS})
    if(TARGET quarel_wxtestpch)
      _quarel_reuse_pch(${name} quarel_wxtestpch)
    endif()
    # Each GUI test process gets an X server of its own.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${QUAREL_WITH_XVFB})
    add_dependencies(${name} quarel_with_xvfb)
    set(labels gui)
    if(NOT Q_TIMEOUT)
      set(Q_TIMEOUT 120)
    endif()
  else()
    target_link_libraries(${name} PRIVATE quarel_testmain ${Q_LIBS})
    if(TARGET quarel_testpch)
      _quarel_reuse_pch(${name} quarel_testpch)
    endif()
    set(labels headless)
    if(NOT Q_TIMEOUT)
      set(Q_TIMEOUT 120)
    endif()
  endif()
  _quarel_launcher(${name})
  if(TARGET quarel_default_profiles)
    add_dependencies(${name} quarel_default_profiles)
  endif()
  # The time-out ends a hung test. Under the sanitizers the same work takes
  # about three times as long, and the heaviest profile builds then run past
  # a Release build's time-out on a loaded two-core machine.
  if(QUAREL_SANITIZE)
    math(EXPR Q_TIMEOUT "${Q_TIMEOUT} * 3")
  endif()
  # With a resource spec (scripts/test.sh), ctest hands each GUI test process
  # an X slot whose next server is started while the process before it runs.
  set(extra "")
  if(Q_GUI AND Q_GL)
    set(extra "ENVIRONMENT QUAREL_XVFB_GLX=1 RESOURCE_GROUPS xslotgl:1")
  elseif(Q_GUI)
    set(extra "RESOURCE_GROUPS xslot:1")
  endif()
  # Test names start with their program's name, so `ctest -R quarel_engine`
  # picks one folder's tests. Cases run a few of one suite to a process
  # (cmake/QuarelTestBatches.cmake), each in fresh folders; a GUI process has
  # an X server of its own and closes the windows a case left.
  if(Q_GUI)
    set(batch ${QUAREL_GUI_TEST_BATCH})
    set(emulator ${QUAREL_WITH_XVFB})
  else()
    set(batch ${QUAREL_TEST_BATCH})
    set(emulator "")
  endif()
  if(Q_ALONE)
    set(batch 1)
  endif()
  _quarel_batched_tests(${name} ${Q_TIMEOUT} "${labels}" ${batch} "${emulator}" "${extra}")
endfunction()

set(QUAREL_TEST_BATCH 6 CACHE STRING "Most cases of one suite that a headless test process runs")
set(QUAREL_GUI_TEST_BATCH 6 CACHE STRING "Most cases of one suite that a GUI test process (and its X server) runs")
set(_QUAREL_TEST_BATCHES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuarelTestBatches.cmake)
set(_QUAREL_CHECK_BATCHES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckTestBatches.cmake)

# Like gtest_discover_tests(PRE_TEST): the cases are listed when ctest runs,
# again whenever the program or this script is newer than the list.
function(_quarel_batched_tests name timeout labels batch emulator properties)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name})
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT
"set(exe [==[$<TARGET_FILE:${name}>]==])
set(tests [==[${base}_tests.cmake]==])
set(script [==[${_QUAREL_TEST_BATCHES_SCRIPT}]==])
if(EXISTS \"\${exe}\")
  if(NOT EXISTS \"\${tests}\" OR NOT \"\${tests}\" IS_NEWER_THAN \"\${exe}\" OR
     NOT \"\${tests}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"\${tests}\" IS_NEWER_THAN \"\${script}\")
    include(\"\${script}\")
    quarel_write_test_batches(EXECUTABLE \"\${exe}\" WORKING_DIRECTORY [==[${CMAKE_BINARY_DIR}]==]
      PREFIX [==[${name}:]==] BATCH ${batch} TIMEOUT ${timeout} LABELS [==[${labels}]==]
      EMULATOR [==[${emulator}]==] PROPERTIES [==[${properties}]==]
      DISCOVERY_TIMEOUT 30 OUTPUT \"\${tests}\")
  endif()
  include(\"\${tests}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
  # No case is left out of the batches or run twice.
  add_test(NAME ${name}:batches
           COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${name}> -DTESTS=${base}_tests.cmake
                   -P ${_QUAREL_CHECK_BATCHES_SCRIPT}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name}:batches PROPERTIES LABELS "${labels}" TIMEOUT 120)
endfunction()
