# Shared build rules: one static library per source folder (its *.cpp, tests/ aside),
# one GoogleTest executable per library from tests/*.cpp, and the version stamp.

function(qv_version_source out)
  set(ver "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
  set(file "${CMAKE_BINARY_DIR}/qv_version_stamp.c")
  file(WRITE "${file}.in"
"/* The file version of this binary, read back by the ELF version reader. */\n"
"__attribute__((section(\".qvversion\"), used, visibility(\"hidden\")))\n"
"const char qv_file_version_stamp[] = \"${ver}\";\n")
  configure_file("${file}.in" "${file}" COPYONLY)
  set(${out} "${file}" PARENT_SCOPE)
  set(QV_VERSION_TEXT "${ver}" PARENT_SCOPE)
endfunction()

# Every executable and shared library we ship carries the version stamp.
function(qv_stamp_version target)
  target_sources(${target} PRIVATE "${QV_VERSION_SOURCE}")
endfunction()

# qv_library(name [NO_GLOB] [SOURCES ...]): static library from this folder's *.cpp.
function(qv_library name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs AND NOT A_SOURCES)
    # A folder whose sources are still to come builds as an empty library.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "")
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY QV_ALL_LIBS ${name})
  qv_library_of_folder(${name})
endfunction()

# qv_library_of_folder(name): records that the headers of this folder belong to library name,
# so a program can link just what its includes name (the fuzz seed runners do).
function(qv_library_of_folder name)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" key "${rel}")
  set_property(GLOBAL PROPERTY QV_LIB_OF_${key} ${name})
endfunction()

# qv_test_wanted(exe out): whether this build makes the test executable exe (a sanitizer
# build may name the few it makes).
function(qv_test_wanted exe out)
  set(wanted ${QV_TESTS})
  if(wanted AND QV_SANITIZE_TESTS AND NOT exe IN_LIST QV_SANITIZE_TESTS)
    set(wanted OFF)
  endif()
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# qv_test_batches(exe): a unity build compiles the test files of exe eight at a time. Each test
# file parses the same large Qt, GoogleTest and project headers; batches parse them once for
# eight files, which is most of the build's compile time. Names private to one test file
# (helpers, constants, fixtures in an anonymous namespace) must therefore be unique within
# its test executable, whatever batch the file lands in.
function(qv_test_batches exe)
  # QV_TEST_FILES: the test kinds of precompiled header (cmake/QvPrecompiled.cmake).
  set_target_properties(${exe} PROPERTIES UNITY_BUILD_BATCH_SIZE 8 QV_TEST_FILES ON)
  # Qt's test library names the build folder in every file that links it, for QFINDTESTDATA,
  # which no test uses: the source folder stands in, so the files compile alike in every build.
  set_target_properties(${exe} PROPERTIES QT_TESTCASE_BUILDDIR ${CMAKE_CURRENT_SOURCE_DIR})
  # A batch includes the test files, so GCC takes them for headers and warns that a test class
  # derives from its file's anonymous-namespace fixture; each file is still compiled once.
  target_compile_options(${exe} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  # The test files only drive the code under test, which keeps the build's optimisation (the
  # libraries and the fake peers): unoptimised they compile in about 60 % of the time, under
  # the sanitizers in about half.
  target_compile_options(${exe} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
  # In a sanitizer build the code under test is instrumented and the test files are not (the
  # top CMakeLists.txt): every access the libraries and fake peers make is still checked, every
  # allocation still goes through the sanitizer's heap, and the test files compile to the same
  # objects as in the plain build.
endfunction()

# qv_tests(library [QT] [LOADS] [LIBS ...]): tests/*.cpp of this folder as one GoogleTest
# executable. LOADS: the tests load the (shared) library themselves, so it is built first but
# not linked.
function(qv_tests lib)
  qv_test_wanted(${lib}_tests wanted)
  if(NOT wanted)
    return()
  endif()
  cmake_parse_arguments(A "QT;LOADS" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe ${lib}_tests)
  add_executable(${exe} ${srcs})
  qv_test_batches(${exe})
  if(A_LOADS)
    add_dependencies(${exe} ${lib})
  else()
    target_link_libraries(${exe} PRIVATE ${lib})
  endif()
  target_link_libraries(${exe} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(A_QT)
    target_link_libraries(${exe} PRIVATE qv_testmain_qt)
  else()
    target_link_libraries(${exe} PRIVATE qv_testmain)
  endif()
  target_compile_definitions(${exe} PRIVATE QV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  qv_test_built(${exe} QV_TEST_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR})
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 LABELS ${exe})
endfunction()

# qv_test_built(exe NAME WHAT [NAME WHAT]...): defines NAME in exe's files as the file of target
# WHAT, or the absolute path WHAT in the build folder, as qvtest::BuiltFile("<its path in the build
# folder>") (tests/support/BuiltFile.h), which a file using NAME includes. The build folder's
# own path stays out of the test files' compile commands: they are the same in the plain and
# the sanitizer build, so the second takes their objects from the compiler cache.
function(qv_test_built exe)
  set(defs)
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest name what)
    if(IS_ABSOLUTE "${what}")
      file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${what})
    else()  # a target, maybe one defined further on
      set(rel "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${what}>,${CMAKE_BINARY_DIR}>")
    endif()
    list(APPEND defs "${name}=qvtest::BuiltFile(\"${rel}\")")
  endwhile()
  target_compile_definitions(${exe} PRIVATE ${defs})
endfunction()

# qv_fuzzer(name source LIBS ...): a libFuzzer target, only in fuzz builds.
function(qv_fuzzer name src)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${src})
  target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
