# One target per directory. A directory's sources are every *.cpp in it;
# *_test.cpp files form its test program, *_testing.cpp its test helpers
# (never linked into a program), *_bench.cpp its benchmarks.

# TOVIMER_SKIP_DIRS leaves directories out of a developer's build.
function(tov_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(dir IN_LIST TOVIMER_SKIP_DIRS)
      continue()
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# tov_benchmarks_when_named(<dir>): every *_bench program under <dir> leaves
# the default build; it is built when named as a target.
function(tov_benchmarks_when_named dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    if(target MATCHES "_bench$")
      set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tov_benchmarks_when_named(${subdir})
  endforeach()
endfunction()

# tov_unity(<dir>): every target under <dir> compiles its sources in batches
# of TOVIMER_UNITY_BATCH, one compiler run a batch: the engine's, the
# platform's and GoogleTest's headers are then read once a batch, not once a
# file. Each batch is one translation unit, so a file-local name must be
# unique among a target's files.
function(tov_unity dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       AND NOT target MATCHES "^tov_pch_")
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                            UNITY_BUILD_BATCH_SIZE ${TOVIMER_UNITY_BATCH})
      # g++ takes each file of a batch for a header and warns of a class in
      # it that holds a file-local type; the file is still in one unit only.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tov_unity(${subdir})
  endforeach()
endfunction()

# tov_library(<name> STATIC|SHARED [DEPS libs...] [TEST_DEPS libs...] [SOURCES extra...])
function(tov_library name type)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|testing|bench)\\.cpp$")
  if(NOT srcs AND NOT A_SOURCES)
    message(STATUS "${name}: no sources yet")
    return()
  endif()
  add_library(${name} ${type} ${srcs} ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})

  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_testing.cpp)
  if(helpers AND TOVIMER_BUILD_TESTS)
    add_library(${name}_testing STATIC ${helpers})
    target_link_libraries(${name}_testing PUBLIC ${name} GTest::gtest ${A_TEST_DEPS})
  endif()

  tov_tests(${name} ${name} ${A_TEST_DEPS})
endfunction()

# tov_tests(<prefix> libs...): builds <prefix>_test from the directory's *_test.cpp.
function(tov_tests prefix)
  if(NOT TOVIMER_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${prefix}_test ${tests})
  set(libs ${ARGN})
  if(TARGET ${prefix}_testing)
    list(APPEND libs ${prefix}_testing)
  endif()
  target_link_libraries(${prefix}_test PRIVATE ${libs} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${prefix}_test DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "TOVIMER_UI=headless")
endfunction()

# tov_engine_part(<name> [TEST_DEPS libs...]): one directory of the engine
# from engine/control up. Its sources compile as an object library and link
# into the one engine library `tovimer_engine`, so the directories may call
# each other both ways; its tests link the whole engine. main.cpp is a
# program's, never the engine's.
function(tov_engine_part name)
  cmake_parse_arguments(A "" "" "TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "(_(test|testing|bench)|/main)\\.cpp$")
  if(srcs)
    add_library(${name} OBJECT ${srcs})
    target_link_libraries(${name} PUBLIC tov_engine_below)
    target_sources(tovimer_engine PRIVATE $<TARGET_OBJECTS:${name}>)
  else()
    message(STATUS "${name}: no sources yet")
  endif()

  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_testing.cpp)
  if(helpers AND TOVIMER_BUILD_TESTS)
    add_library(${name}_testing STATIC ${helpers})
    target_link_libraries(${name}_testing PUBLIC tovimer_engine GTest::gtest ${A_TEST_DEPS})
  endif()

  tov_tests(${name} tovimer_engine ${A_TEST_DEPS})
endfunction()

# g++ 12 reports -Wrestrict on std::string copies that cannot overlap (a
# false positive of that compiler's optimiser inlining the string headers,
# gone in 13). Every C++ source is built with NoFalseRestrict.h forced ahead:
# the string headers are read with that one warning off, so the reports
# placed in them vanish and our own code keeps the warning. Only optimised
# builds inline those copies; a debug build needs nothing.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options("$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:SHELL:-include \
${CMAKE_CURRENT_LIST_DIR}/NoFalseRestrict.h>")
endif()

# tov_no_false_restrict(files...): the files are built without -Wrestrict at
# all, with g++ 12 only. For a false report the forced header cannot reach;
# the string copies need nothing.
function(tov_no_false_restrict)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -Wno-restrict)
  endif()
endfunction()

# Precompiled headers: the standard library's most used headers for every
# library of ours, and GoogleTest's with them for the tests and their
# helpers. Each set is compiled once, by a target of its own, and reused
# everywhere its flags match (a library's -fPIC, a program's -fPIE). Only
# g++ debug builds without a compiler cache use them: ccache caches no such
# build, and an optimised build compiles every file on its own, so a header
# a file forgets to include still shows there.
set(TOVIMER_PCH_STD <string> <string_view> <vector> <memory> <cstdint> <functional> <algorithm>
    <optional> <map> <set> <filesystem> <fstream> <cstdio>)
set(TOVIMER_PCH_TEST ${TOVIMER_PCH_STD} <gtest/gtest.h> <gmock/gmock.h>)

# tov_precompiled_headers(<dir>): the targets under <dir> reuse the sets.
function(tov_precompiled_headers dir)
  if(NOT TARGET tov_pch_lib)
    set(empty ${PROJECT_BINARY_DIR}/tov_pch_empty.cpp)
    file(CONFIGURE OUTPUT ${empty} CONTENT "// The precompiled headers' own source.\n")
    add_library(tov_pch_lib OBJECT ${empty})
    target_precompile_headers(tov_pch_lib PRIVATE ${TOVIMER_PCH_STD})
    if(TOVIMER_BUILD_TESTS)
      add_library(tov_pch_testing OBJECT ${empty})
      target_link_libraries(tov_pch_testing PRIVATE GTest::gmock GTest::gtest)
      target_precompile_headers(tov_pch_testing PRIVATE ${TOVIMER_PCH_TEST})
      add_executable(tov_pch_test ${empty})
      target_link_libraries(tov_pch_test PRIVATE GTest::gmock GTest::gtest_main)
      target_precompile_headers(tov_pch_test PRIVATE ${TOVIMER_PCH_TEST})
    endif()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    # Qt's targets have flags of their own; the cipher library hides its
    # symbols, which a shared header set cannot.
    if(target MATCHES "^tov_pch_" OR target STREQUAL "ciphlet" OR "${libs}" MATCHES "Qt6::")
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_test$" AND TARGET tov_pch_test)
      target_precompile_headers(${target} REUSE_FROM tov_pch_test)
    elseif(type MATCHES "LIBRARY$" AND target MATCHES "_testing$" AND TARGET tov_pch_testing)
      target_precompile_headers(${target} REUSE_FROM tov_pch_testing)
    elseif(type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$" AND NOT target MATCHES "_testing$")
      target_precompile_headers(${target} REUSE_FROM tov_pch_lib)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tov_precompiled_headers(${subdir})
  endforeach()
endfunction()
