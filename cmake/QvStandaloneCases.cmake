# cmake -DQV_SOURCE=<source tree> -DQV_WORK=<scratch folder> -P QvStandaloneCases.cmake
# Runs the standalone check (QvStandalone.cmake) over a small unity-built project: a library of
# two files where the second uses std::string and includes <string> only in the clean case. The
# unity build compiles both ways; qv_standalone must fail on the file without the include and
# name it, and pass once it is there.

cmake_minimum_required(VERSION 3.25)

set(root ${QV_WORK}/tree)
set(bin ${QV_WORK}/build)
file(REMOVE_RECURSE ${QV_WORK})
file(WRITE ${root}/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(standalone_cases CXX)\n"
     "list(APPEND CMAKE_MODULE_PATH ${QV_SOURCE}/cmake)\n"
     "set(CMAKE_UNITY_BUILD ON)\nset(CMAKE_UNITY_BUILD_BATCH_SIZE 0)\n"
     "add_library(cases STATIC First.cpp Second.cpp)\n"
     "include(QvStandalone)\nqv_add_standalone_check()\n")
file(WRITE ${root}/First.cpp "#include <string>\n\nstd::string First() { return \"first\"; }\n")

function(run what)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

# case(name include expect): Second.cpp with include (may be empty); expect PASS or FAIL.
function(case name include expect)
  file(WRITE ${root}/Second.cpp "${include}\nstd::string Second() { return \"second\"; }\n")
  run(configure -S ${root} -B ${bin} -G Ninja)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the small project did not configure:\n${out}")
  endif()
  run(build --build ${bin} --target cases)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the unity build failed, so the case shows nothing:\n${out}")
  endif()
  run(check --build ${bin} --target qv_standalone)
  if(expect STREQUAL "PASS" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed a file that compiles on its own:\n${out}")
  elseif(expect STREQUAL "FAIL" AND rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed a file that misses an include:\n${out}")
  elseif(expect STREQUAL "FAIL" AND NOT out MATCHES "Second\\.cpp.*string")
    message(FATAL_ERROR "${name}: the check failed without naming Second.cpp:\n${out}")
  endif()
  message(STATUS "${name}: as expected")
endfunction()

case(missing_include "" FAIL)
case(with_include "#include <string>" PASS)
