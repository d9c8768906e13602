# cmake -DQV_SOURCE=<source tree> -DQV_WORK=<scratch folder> -P QvCheckIncludesCases.cmake
# Runs the include check (QvCheckIncludes.cmake) over small trees written here: a clean one
# must pass, and each tree with one wrong include must fail and name that include.

cmake_minimum_required(VERSION 3.25)

set(check ${QV_SOURCE}/cmake/QvCheckIncludes.cmake)

# A small tree: the link folder links the wire folder, never the other way round, and the relay
# channel's folder links both.
function(write_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/common/wire/Frame.h "#pragma once\n")
  file(WRITE ${root}/common/wire/Frame.cpp "#include \"common/wire/Frame.h\"\n#include <vector>\n")
  file(WRITE ${root}/porthub/core/links/RTClientWnd.h
       "#pragma once\n#include \"common/wire/Frame.h\"\n#include \"porthub/core/links/RTTransport.h\"\n")
  file(WRITE ${root}/porthub/core/links/RTTransport.h "#pragma once\n#include <common/wire/Frame.h>\n")
  file(WRITE ${root}/porthub/core/links/RTTcpTransport.cpp "#include \"porthub/core/links/RTTransport.h\"\n")
  file(WRITE ${root}/porthub/core/links/RTClientWnd.cpp "#include \"porthub/core/links/RTClientWnd.h\"\n")
  file(WRITE ${root}/porthub/channels/remote/PPClientRunWnd.h
       "#pragma once\n#include \"porthub/core/links/RTClientWnd.h\"\n")
  file(WRITE ${root}/porthub/channels/remote/PPClientRunWnd.cpp
       "#include \"porthub/channels/remote/PPClientRunWnd.h\"\n")
  file(WRITE ${root}/porthub/core/links/tests/RTClientWndTest.cpp
       "#include \"porthub/core/links/RTClientWnd.h\"\n#include \"porthub/core/links/RTTransport.h\"\n")
  file(WRITE ${root}/layers.cmake
       "set(QV_UNITS \"common/wire;porthub/channels/remote;porthub/core/links\")\n"
       "set(QV_OPEN_HEADERS \"\")\n"
       "set(QV_PROD_common_wire \"common/wire\")\nset(QV_TEST_common_wire \"common/wire\")\n"
       "set(QV_PROD_porthub_core_links \"common/wire;porthub/core/links\")\n"
       "set(QV_TEST_porthub_core_links \"common/wire;porthub/core/links\")\n"
       "set(QV_PROD_porthub_channels_remote \"common/wire;porthub/channels/remote;porthub/core/links\")\n"
       "set(QV_TEST_porthub_channels_remote \"common/wire;porthub/channels/remote;porthub/core/links\")\n")
endfunction()

# case(name file line expect): the clean tree with line added to file; expect PASS or the text
# the check must print.
function(case name file line expect)
  set(root ${QV_WORK}/${name})
  write_tree(${root})
  if(NOT file STREQUAL "")
    file(APPEND ${root}/${file} "${line}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DQV_ROOT=${root} -DQV_LAYERS=${root}/layers.cmake -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "PASS")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name}: the check failed a clean tree:\n${out}${err}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed ${file} with ${line}:\n${out}${err}")
  elseif(NOT "${out}${err}" MATCHES "${expect}")
    message(FATAL_ERROR "${name}: the check failed without naming \"${expect}\":\n${out}${err}")
  endif()
  message(STATUS "${name}: as expected")
endfunction()

case(clean "" "" PASS)
case(quoted_upward common/wire/Frame.cpp "#include \"porthub/core/links/RTTransport.h\""
     "common/wire/Frame.cpp: includes porthub/core/links/RTTransport.h")
case(angled_upward common/wire/Frame.cpp "#include <porthub/core/links/RTTransport.h>"
     "common/wire/Frame.cpp: includes porthub/core/links/RTTransport.h")
case(transport_includes_session porthub/core/links/RTTcpTransport.cpp
     "#include \"porthub/core/links/RTClientWnd.h\"" "an owned object includes its owner")
case(transport_includes_session_angled porthub/core/links/RTTransport.h
     "#include <porthub/core/links/RTClientWnd.h>" "an owned object includes its owner")
# A file that is new beside the owner, in the session's folder or the relay channel's, is held
# to the owner's rule as much as the files that were there when the rule was written.
case(new_file_beside_session porthub/core/links/RTPortQuota.cpp
     "#include \"porthub/core/links/RTClientWnd.h\""
     "RTPortQuota.cpp: includes porthub/core/links/RTClientWnd.h \\(an owned object includes its owner")
case(new_file_beside_run_window porthub/channels/remote/PPQuota.cpp
     "#include <porthub/channels/remote/PPClientRunWnd.h>"
     "PPQuota.cpp: includes porthub/channels/remote/PPClientRunWnd.h \\(an owned object includes its owner")
file(REMOVE_RECURSE ${QV_WORK})
