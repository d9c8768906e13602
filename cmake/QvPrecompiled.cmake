# Precompiled headers for the test files of the unity build. A batch of eight test files still
# parses the standard, GoogleTest and Qt headers once per batch: about a quarter of its compile
# time, since test files compile unoptimised. qv_add_precompiled_headers() gives the test
# executables of a kind one precompiled header, made once by a small target of that kind
# (qv_pch_<kind>) with the same flags, and reused by the others (GCC takes a precompiled header
# only from a compile with the same flags; CMake's -Winvalid-pch says when one is not taken, an
# error under QV_WERROR), from cmake/pch/<kind>.h (a Qt core kind: the header of its kind without Qt):
#   qt_tests      with Qt widgets: the standard library, GoogleTest, the common Qt widgets
#   qtcore_tests  with another Qt module: the standard library and GoogleTest
#   tests         without Qt: the same
# The test files compile alike in the plain and the sanitizer build (CMakeLists.txt), so the
# second build takes their objects, and the precompiled headers, from the compiler cache.
# The static libraries of a sanitizer build get theirs too (qt_libs, qtcore_libs, libs: the same
# without GoogleTest). Not the optimised libraries of the plain build: GCC 12 drops the warning
# pragmas of the headers it reads from a precompiled header, and the standard library's own
# false alarms at -O1 come back (-Warray-bounds in std::string's operator+), errors under
# QV_WERROR; the instrumented code compiles unoptimised and without -Werror.
#
# Only in the unity build: the header is included into every unit before its own includes, so a
# file that misses an include compiles. The standalone check (cmake/QvStandalone.cmake) compiles
# those files alone without it, and a QV_UNITY=0 build has none. QV_PCH=OFF turns it off.

include(QvIncludeLayers)  # qv__link_items

option(QV_PCH "Precompiled headers for the unity build (GCC)" ON)

# qv__qt_level(t out): "widgets" when t links Qt widgets, directly or through project targets,
# "core" when it links another Qt module, else "".
function(qv__qt_level t out)
  set(seen)
  set(todo ${t})
  set(found "")
  while(todo)
    list(POP_FRONT todo cur)
    if(cur IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${cur})
    if(cur STREQUAL "Qt6::Widgets")
      set(found widgets)
      break()
    elseif(cur MATCHES "^Qt6::")
      set(found core)
    endif()
    if(NOT TARGET ${cur} OR cur MATCHES "::")
      continue()
    endif()
    qv__link_items(${cur} links)
    foreach(item IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(NOT item MATCHES "[$<>]")
        list(APPEND todo ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# qv__pch_donor(kind): the target that makes kind's precompiled header (cmake/pch/<kind>.h, in
# the source tree so that it is named alike in every build folder; qtcore_<x> uses <x>.h), one empty source compiled
# with the flags of kind's targets.
function(qv__pch_donor kind)
  set(donor qv_pch_${kind})
  # A Qt core kind holds the headers of its kind without Qt; its donor differs by Qt's flags.
  string(REGEX REPLACE "^qtcore_" "" header ${kind})
  set(src ${CMAKE_BINARY_DIR}/${donor}.cpp ${CMAKE_BINARY_DIR}/${donor}.c)
  foreach(f IN LISTS src)
    if(NOT EXISTS ${f})
      file(WRITE ${f} "")
    endif()
  endforeach()
  add_library(${donor} OBJECT ${src})
  set_target_properties(${donor} PROPERTIES UNITY_BUILD OFF)
  if(kind MATCHES "tests$")
    # An executable's flags (-fPIE; Qt's own -fPIC comes after it for the Qt ones).
    set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${donor} PRIVATE -fPIE)
    qv_test_batches(${donor})
    target_link_libraries(${donor} PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  endif()
  if(kind MATCHES "^qt_")
    target_link_libraries(${donor} PRIVATE Qt6::Widgets)
  elseif(kind MATCHES "^qtcore_")
    target_link_libraries(${donor} PRIVATE Qt6::Core)
  endif()
  # CMake wants a C header of the donor for the targets with a C source (the version stamp),
  # which go without one all the same (below).
  target_precompile_headers(${donor} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/${header}.h>"
    "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
  qv__pch_launcher(${donor})
endfunction()

# qv__pch_launcher(t): ccache takes a compile that uses a precompiled header only when sloppy
# about macros and times (which a precompiled header hides from it; no source here uses the
# time macros), so a ccache launcher gets that for these targets; and, unless the environment
# names a base folder of its own, the checkout as its base folder: the paths into the build
# folder (the precompiled header, the unity sources) then hash alike in every build folder
# beside the checkout's (build, build-asan).
function(qv__pch_launcher t)
  get_target_property(launcher ${t} CXX_COMPILER_LAUNCHER)
  if(NOT launcher)
    return()
  endif()
  list(GET launcher 0 first)
  get_filename_component(first "${first}" NAME)
  if(NOT first STREQUAL "ccache")
    return()
  endif()
  set(sloppy pch_defines,time_macros,include_file_mtime,include_file_ctime)
  if(DEFINED ENV{CCACHE_SLOPPINESS} AND NOT "$ENV{CCACHE_SLOPPINESS}" STREQUAL "")
    set(sloppy "$ENV{CCACHE_SLOPPINESS},${sloppy}")
  endif()
  set(env CCACHE_SLOPPINESS=${sloppy})
  if(NOT DEFINED ENV{CCACHE_BASEDIR} OR "$ENV{CCACHE_BASEDIR}" STREQUAL "")
    list(APPEND env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR})
  endif()
  set_target_properties(${t} PROPERTIES CXX_COMPILER_LAUNCHER
                        "${CMAKE_COMMAND};-E;env;${env};${launcher}")
endfunction()

function(qv_add_precompiled_headers)
  if(NOT QV_PCH OR NOT CMAKE_UNITY_BUILD OR QV_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  qv__all_targets(${CMAKE_SOURCE_DIR} targets)
  set(made)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(unity ${t} UNITY_BUILD)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    if(NOT unity OR own OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(test ${t} QV_TEST_FILES)
    if(test)
      set(suffix tests)
    elseif(QV_SANITIZE AND type STREQUAL "STATIC_LIBRARY")
      set(suffix libs)
    else()
      continue()
    endif()
    qv__qt_level(${t} qt)
    if(qt STREQUAL "widgets")
      set(kind qt_${suffix})
    elseif(qt)
      set(kind qtcore_${suffix})
    else()
      set(kind ${suffix})
    endif()
    if(NOT kind IN_LIST made)
      list(APPEND made ${kind})
      qv__pch_donor(${kind})
    endif()
    target_precompile_headers(${t} REUSE_FROM qv_pch_${kind})
    qv__pch_launcher(${t})
    # The headers are C++: a C source (the version stamp) goes without.
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.c$")
        set_source_files_properties(${src} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
