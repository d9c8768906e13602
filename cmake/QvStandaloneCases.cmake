# cmake -DQV_SOURCE=<source tree> -DQV_WORK=<scratch folder> -P QvStandaloneCases.cmake
# Runs the standalone check (QvStandalone.cmake, scripts/standalone.py) over a small unity-built
# project: a library of three files and a header one of them reads, each using std::string. In each case
# one of them may miss <string> where the unity build, or a precompiled header, still gives it;
# the check must fail and name that file, and pass once every file includes what it uses. The
# last case runs the script in a git history whose commits carry any dates.

cmake_minimum_required(VERSION 3.25)

set(root ${QV_WORK}/tree)
set(bin ${QV_WORK}/build)
find_program(GIT git REQUIRED)
find_program(PYTHON python3 REQUIRED)

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${root} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

# write_tree(first second third pch): lib/First.cpp and lib/Second.cpp, and lib/Third.h, which
# lib/Reader.cpp reads after <string>, each with the given include line (may be empty) before
# its use of std::string; pch: what the library precompiles (may be empty). The unity batch
# starts with First.cpp.
function(write_tree first second third pch)
  file(WRITE ${root}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(standalone_cases CXX)\n"
       "list(APPEND CMAKE_MODULE_PATH ${QV_SOURCE}/cmake)\n"
       "set(CMAKE_UNITY_BUILD ON)\nset(CMAKE_UNITY_BUILD_BATCH_SIZE 0)\n"
       "include_directories(\${CMAKE_SOURCE_DIR})\n"
       "add_library(cases STATIC lib/First.cpp lib/Second.cpp lib/Reader.cpp)\n")
  if(NOT pch STREQUAL "")
    file(APPEND ${root}/CMakeLists.txt "target_precompile_headers(cases PRIVATE ${pch})\n")
  endif()
  file(APPEND ${root}/CMakeLists.txt "include(QvStandalone)\nqv_add_standalone_check()\n")
  file(WRITE ${root}/lib/First.cpp "${first}\nstd::string First() { return \"first\"; }\n")
  file(WRITE ${root}/lib/Second.cpp "${second}\nstd::string Second() { return \"second\"; }\n")
  file(WRITE ${root}/lib/Third.h "#pragma once\n${third}\ninline std::string Third() { return \"third\"; }\n")
  file(WRITE ${root}/lib/Reader.cpp "#include <string>\n#include \"lib/Third.h\"\n\n"
             "std::string Reader() { return Third(); }\n")
endfunction()

# expect(name check_rc text expect): expect PASS, or FAIL with the file the check must name.
function(expect name check_rc text expect)
  if(expect STREQUAL "PASS" AND NOT check_rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed files that compile on their own:\n${text}")
  elseif(NOT expect STREQUAL "PASS" AND check_rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed ${expect}, which misses an include:\n${text}")
  elseif(NOT expect STREQUAL "PASS" AND NOT text MATCHES "${expect}:[0-9]+:[0-9]+: error: [^\n]*string")
    message(FATAL_ERROR "${name}: the check failed without naming ${expect}:\n${text}")
  endif()
  message(STATUS "${name}: as expected")
endfunction()

function(configure_and_build name)
  run(configure ${CMAKE_COMMAND} -S ${root} -B ${bin} -G Ninja)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the small project did not configure:\n${out}")
  endif()
  run(build ${CMAKE_COMMAND} --build ${bin} --target cases)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the build failed, so the case shows nothing:\n${out}")
  endif()
endfunction()

# case(name first second third pch expect): the whole check (qv_standalone) over the tree.
function(case name first second third pch expect)
  file(REMOVE_RECURSE ${QV_WORK})
  write_tree("${first}" "${second}" "${third}" "${pch}")
  configure_and_build(${name})
  run(check ${CMAKE_COMMAND} --build ${bin} --target qv_standalone -- -k 0)
  expect(${name} "${rc}" "${out}" "${expect}")
endfunction()

set(str "#include <string>")
case(missing_include "${str}" "" "${str}" "" "lib/Second.cpp")
case(header_misses_include "${str}" "${str}" "" "" "lib/Third.h")
# A precompiled header stands before every file of its target, a batch's first one included.
case(hidden_by_precompiled_header "" "${str}" "${str}" "<string>" "lib/First.cpp")
case(every_file_includes_what_it_uses "${str}" "${str}" "${str}" "<string>" PASS)

# On main the script checks what changed since the mark, whatever the dates of the commits:
# here an include is dropped in a commit dated two days back, and a later commit changes
# another file.
file(REMOVE_RECURSE ${QV_WORK})
write_tree("${str}" "${str}" "${str}" "")
file(COPY ${QV_SOURCE}/scripts/standalone.py DESTINATION ${root}/scripts)
file(WRITE ${root}/.gitignore "/build/\n")
set(ENV{GIT_AUTHOR_NAME} "Standalone Cases")
set(ENV{GIT_AUTHOR_EMAIL} "cases@localhost")
set(ENV{GIT_COMMITTER_NAME} "Standalone Cases")
set(ENV{GIT_COMMITTER_EMAIL} "cases@localhost")
run(init ${GIT} init -q -b main .)
run(add ${GIT} add -A)
run(commit ${GIT} commit -q -m landed)
run(mark ${PYTHON} scripts/standalone.py --mark)
run(add ${GIT} add -A)
run(commit ${GIT} commit -q -m "the session starts")
write_tree("${str}" "" "${str}" "")
string(TIMESTAMP now "%s" UTC)
math(EXPR old "${now} - 2 * 24 * 3600")
set(ENV{GIT_AUTHOR_DATE} "@${old} +0000")
set(ENV{GIT_COMMITTER_DATE} "@${old} +0000")
run(commit ${GIT} commit -q -a -m "an include dropped, in a commit dated back")
unset(ENV{GIT_AUTHOR_DATE})
unset(ENV{GIT_COMMITTER_DATE})
file(APPEND ${root}/CMakeLists.txt "# a later change\n")
run(commit ${GIT} commit -q -a -m "a later commit")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the history for the dated case could not be made:\n${out}")
endif()
set(bin ${root}/build)
configure_and_build(old_commit_on_main)
run(check ${PYTHON} scripts/standalone.py ${bin})
expect(old_commit_on_main "${rc}" "${out}" "lib/Second.cpp")
file(REMOVE_RECURSE ${QV_WORK})
