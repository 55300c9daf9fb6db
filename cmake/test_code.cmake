# How test code compiles: the tests and their helpers under tests/, not what
# they exercise (the library, the writer, the tool keep the flags of the build
# type).
#
# - -Og in optimised builds: it compiles in about half the time of -O2 and
#   keeps the code close to the source for a debugger.
# - Line tables only (-g1) where the build type has debug information, unless
#   QUARVEL_DEBUG_INFO is full: backtraces and breakpoints keep their file and
#   line, and the test code compiles in about two thirds of the time; with
#   full, a debugger also shows the test's variables and types.
# - GoogleTest's header and the standard headers that most tests include are
#   precompiled once (target quarvel_test_pch) and reused by every test.
#   -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON compiles every test without them.

set(QUARVEL_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
if(QUARVEL_DEBUG_INFO STREQUAL "lean")
  # After the build type's -g, so this level is the one that counts.
  list(APPEND QUARVEL_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endif()

find_package(GTest REQUIRED)

# The precompiled headers' own target: every test target compiles with the
# same flags, so one precompiled header serves them all.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/quarvel_test_pch.cpp
     CONTENT "// Holds the precompiled headers of the test code.\n")
add_library(quarvel_test_pch OBJECT ${PROJECT_BINARY_DIR}/quarvel_test_pch.cpp)
target_compile_options(quarvel_test_pch PRIVATE ${QUARVEL_TEST_COMPILE_OPTIONS})
target_link_libraries(quarvel_test_pch PRIVATE GTest::gtest)
target_precompile_headers(quarvel_test_pch PRIVATE
  <gtest/gtest.h> <algorithm> <cstdint> <cstdio> <cstring> <functional> <iostream>
  <sstream> <string> <vector>)

# Compiles TARGET as test code.
function(quarvel_test_code target)
  target_compile_options(${target} PRIVATE ${QUARVEL_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM quarvel_test_pch)
endfunction()

# Compiles the test sources of TARGET (an executable of several test files) as
# test code in unity batches. A source joins a batch when it is unity-safe:
# its code is in a namespace named after the file (test_<area>), which keeps
# its helpers apart from those of the other files in the batch; every
# anonymous namespace of the file opens right after a line
# "namespace test_<area> {". Any other source compiles on its own.
function(quarvel_test_unity_sources target)
  quarvel_test_code(${target})
  list(LENGTH ARGN count)
  if(count LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QUARVEL_UNITY_BUILD}
                                             UNITY_BUILD_BATCH_SIZE 8)
  foreach(source IN LISTS ARGN)
    get_filename_component(name ${source} NAME_WE)
    file(STRINGS ${source} openings REGEX "^namespace (${name} )?{$")
    string(REPLACE ";" "|" openings "${openings}")
    string(REPLACE "namespace ${name} {|namespace {" "" stray "${openings}")
    string(REPLACE "namespace ${name} {" "" stray "${stray}")
    if(NOT openings OR stray MATCHES "namespace")
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      if(QUARVEL_UNITY_BUILD)
        message(AUTHOR_WARNING "${source} compiles on its own: its code is not in "
                               "namespace ${name} { namespace { ... } }")
      endif()
    endif()
  endforeach()
endfunction()
