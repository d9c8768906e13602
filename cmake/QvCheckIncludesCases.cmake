# cmake -DQV_SOURCE=<source tree> -DQV_WORK=<scratch folder> [-DQV_CXX=<compiler>] -P QvCheckIncludesCases.cmake
# Runs the include check (QvCheckIncludes.cmake) over small trees written here, each with a
# compile_commands.json of its own that compiles every .cpp of the tree as one unity source, as
# the build does (one whose case name starts with "alone_" compiles each on its own): a clean one
# must pass, and each
# tree with one wrong include (or link, or file) must fail and name it; one whose wrong include
# sits in a comment or a raw string, where it is none, must pass.

cmake_minimum_required(VERSION 3.25)

set(check ${QV_SOURCE}/cmake/QvCheckIncludes.cmake)
if(NOT QV_CXX)
  set(QV_CXX c++)
endif()
find_program(python python3 REQUIRED)
# The interpreter itself, not a version manager's shim in front of it (pyenv's takes a second a
# call on a busy machine, and the cases call it some sixty times).
execute_process(COMMAND ${python} -c "import sys; print(sys.executable)" RESULT_VARIABLE rc
                OUTPUT_VARIABLE interpreter OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(rc EQUAL 0 AND EXISTS "${interpreter}")
  set(python ${interpreter})
endif()

# A small tree in porthub's layers: the model below the links, the links below the shell, the
# shell below the frame, and the serial and relay channels above the frame; each folder links
# the ones below it, never the other way round.
function(write_tree root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/common/wire/Frame.h "#pragma once\n")
  file(WRITE ${root}/common/wire/Frame.cpp "#include \"common/wire/Frame.h\"\n#include <vector>\n")
  file(WRITE ${root}/porthub/core/model/Module.h "#pragma once\n#include \"common/wire/Frame.h\"\n")
  file(WRITE ${root}/porthub/core/model/Module.cpp "#include \"porthub/core/model/Module.h\"\n")
  file(WRITE ${root}/porthub/core/links/RTClientWnd.h
       "#pragma once\n#include \"common/wire/Frame.h\"\n#include \"porthub/core/links/RTTransport.h\"\n")
  file(WRITE ${root}/porthub/core/links/RTTransport.h
       "#pragma once\n#include <common/wire/Frame.h>\n#include \"porthub/core/model/Module.h\"\n")
  file(WRITE ${root}/porthub/core/links/RTTcpTransport.cpp "#include \"porthub/core/links/RTTransport.h\"\n")
  file(WRITE ${root}/porthub/core/links/RTClientWnd.cpp "#include \"porthub/core/links/RTClientWnd.h\"\n")
  file(WRITE ${root}/porthub/core/links/tests/RTClientWndTest.cpp
       "#include \"porthub/core/links/RTClientWnd.h\"\n#include \"porthub/core/links/RTTransport.h\"\n")
  file(WRITE ${root}/porthub/core/shell/PortHubApp.h "#pragma once\n#include \"porthub/core/links/RTClientWnd.h\"\n")
  file(WRITE ${root}/porthub/channels/frame/RTComeback.h "#pragma once\n")
  file(WRITE ${root}/porthub/channels/frame/RTRunWnd.h
       "#pragma once\n#include \"porthub/channels/frame/RTComeback.h\"\n#include \"porthub/core/shell/PortHubApp.h\"\n")
  file(WRITE ${root}/porthub/channels/frame/RTRunWnd.cpp "#include \"porthub/channels/frame/RTRunWnd.h\"\n")
  file(WRITE ${root}/porthub/channels/serial/VspcPort.h "#pragma once\n")
  file(WRITE ${root}/porthub/channels/serial/SerialRunWnd.h
       "#pragma once\n#include \"porthub/channels/frame/RTRunWnd.h\"\n#include \"porthub/channels/serial/VspcPort.h\"\n")
  file(WRITE ${root}/porthub/channels/serial/SerialRunWnd.cpp "#include \"porthub/channels/serial/SerialRunWnd.h\"\n")
  file(WRITE ${root}/porthub/channels/remote/PPClientRunWnd.h
       "#pragma once\n#include \"porthub/channels/frame/RTRunWnd.h\"\n#include \"porthub/core/links/RTClientWnd.h\"\n")
  file(WRITE ${root}/porthub/channels/remote/PPClientRunWnd.cpp
       "#include \"porthub/channels/remote/PPClientRunWnd.h\"\n")
  set(below_links "common/wire;porthub/core/model")
  set(below_shell "${below_links};porthub/core/links")
  set(below_frame "${below_shell};porthub/core/shell")
  set(below_channel "${below_frame};porthub/channels/frame")
  string(CONCAT text "set(QV_UNITS \"common/wire;porthub/channels/frame;porthub/channels/remote;porthub/channels/serial;porthub/core/links;porthub/core/model;porthub/core/shell\")\n"
           "set(QV_OPEN_HEADERS \"\")\n")
  foreach(pair "common/wire|" "porthub/core/model|common/wire" "porthub/core/links|${below_links}"
               "porthub/core/shell|${below_shell}" "porthub/channels/frame|${below_frame}"
               "porthub/channels/serial|${below_channel}" "porthub/channels/remote|${below_channel}")
    string(FIND "${pair}" "|" at)
    string(SUBSTRING "${pair}" 0 ${at} unit)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${pair}" ${at} -1 below)
    string(MAKE_C_IDENTIFIER "${unit}" key)
    string(APPEND text "set(QV_PROD_${key} \"${unit};${below}\")\nset(QV_TEST_${key} \"${unit};${below}\")\n"
                       "set(QV_LINKS_${key} \"${below}\")\n")
  endforeach()
  file(WRITE ${root}/layers.cmake "${text}")
endfunction()

# case(name expect [file line]...): the clean tree with each line (no ";" in it) added to its
# file, the table being layers.cmake; expect PASS or the text the check must print. A line
# "BYTES text" adds text with its \xNN escapes as those bytes (and a newline), to a file whose
# name may hold such escapes too.
# A case named "<earlier case>_again" plants into that case's tree as the earlier one left it and
# checks again, its build untouched.
function(case name expect)
  string(REGEX REPLACE "_again$" "" tree ${name})
  set(root ${QV_WORK}/${tree})
  set(build ${QV_WORK}/${tree}-build)
  if(tree STREQUAL name)
    write_tree(${root})
  endif()
  set(plants ${ARGN})
  while(plants)
    list(POP_FRONT plants file line)
    if(line MATCHES "^BYTES (.*)")
      execute_process(COMMAND ${python} -c "import sys
def raw(s): return s.encode().decode('unicode_escape').encode('latin-1')
open(raw(sys.argv[1]), 'ab').write(raw(sys.argv[2]) + b'\\n')" "${root}/${file}" "${CMAKE_MATCH_1}"
                      COMMAND_ERROR_IS_FATAL ANY)
    else()
      file(APPEND ${root}/${file} "${line}\n")
    endif()
  endwhile()
  if(tree STREQUAL name)
    # What the build would compile: every .cpp, alone or in one unity source, its object made.
    file(REMOVE_RECURSE ${build})
    file(GLOB_RECURSE sources RELATIVE ${root} ${root}/*.cpp)
    list(SORT sources)
    set(units)
    if(NOT name MATCHES "^alone_")
      set(text "")
      foreach(src IN LISTS sources)
        string(APPEND text "#include \"${root}/${src}\"\n")
      endforeach()
      file(WRITE ${build}/unity_0.cxx "${text}")
      list(APPEND units ${build}/unity_0.cxx)
    else()
      foreach(src IN LISTS sources)
        list(APPEND units ${root}/${src})
      endforeach()
    endif()
    set(entries)
    foreach(unit IN LISTS units)
      list(APPEND entries "{\"directory\": \"${build}\", \"file\": \"${unit}\",\n  \"command\": \"${QV_CXX} -I${root} -std=c++20 -o x.o -c ${unit}\"}")
    endforeach()
    list(JOIN entries ",\n" text)
    file(WRITE ${build}/compile_commands.json "[${text}]\n")
    file(TOUCH ${build}/x.o)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DQV_ROOT=${root} -DQV_LAYERS=${root}/layers.cmake -DQV_BUILD=${build}
                          -DQV_PYTHON=${python} -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "PASS")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name}: the check failed a clean tree:\n${out}${err}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed ${ARGN}:\n${out}${err}")
  elseif(NOT "${out}${err}" MATCHES "${expect}")
    message(FATAL_ERROR "${name}: the check failed without naming \"${expect}\":\n${out}${err}")
  endif()
  message(STATUS "${name}: as expected")
endfunction()

set(owned "\\(an owned object includes its owner")

case(clean PASS)
case(quoted_upward "common/wire/Frame.cpp: includes porthub/core/links/RTTransport.h"
     common/wire/Frame.cpp "#include \"porthub/core/links/RTTransport.h\"")
case(angled_upward "common/wire/Frame.cpp: includes porthub/core/links/RTTransport.h"
     common/wire/Frame.cpp "#include <porthub/core/links/RTTransport.h>")
case(transport_includes_session "an owned object includes its owner"
     porthub/core/links/RTTcpTransport.cpp "#include \"porthub/core/links/RTClientWnd.h\"")
case(transport_includes_session_angled "an owned object includes its owner"
     porthub/core/links/RTTransport.h "#include <porthub/core/links/RTClientWnd.h>")
# A file that is new beside the owner, in the session's folder or the relay channel's, is held
# to the owner's rule as much as the files that were there when the rule was written.
case(new_file_beside_session "RTPortQuota.cpp: includes porthub/core/links/RTClientWnd.h ${owned}"
     porthub/core/links/RTPortQuota.cpp "#include \"porthub/core/links/RTClientWnd.h\"")
case(new_file_beside_run_window "PPQuota.cpp: includes porthub/channels/remote/PPClientRunWnd.h ${owned}"
     porthub/channels/remote/PPQuota.cpp "#include <porthub/channels/remote/PPClientRunWnd.h>")
# The frame's and the serial channel's files are owned by their run windows as well: a header
# new beside the comeback class, or beside the virtual port, never reaches back into the window.
case(new_header_beside_comeback "RTComebackClock.h: includes porthub/channels/frame/RTRunWnd.h ${owned}"
     porthub/channels/frame/RTComebackClock.h "#pragma once\n#include \"porthub/channels/frame/RTRunWnd.h\"")
case(new_header_beside_serial_port "VspcQuota.h: includes porthub/channels/serial/SerialRunWnd.h ${owned}"
     porthub/channels/serial/VspcQuota.h "#pragma once\n#include <porthub/channels/serial/SerialRunWnd.h>")
case(serial_port_includes_window_base "VspcPort.h: includes porthub/channels/frame/RTRunWnd.h ${owned}"
     porthub/channels/serial/VspcPort.h "#include \"porthub/channels/frame/RTRunWnd.h\"")
# A path with "." or ".." in it is the header it names, held to that header's rules.
case(dotted_path "RTTcpTransport.cpp: includes porthub/core/shell/PortHubApp.h"
     porthub/core/links/RTTcpTransport.cpp "#include \"porthub/core/./shell/PortHubApp.h\"")
case(dot_dot_path "RTTcpTransport.cpp: includes porthub/core/shell/PortHubApp.h"
     porthub/core/links/RTTcpTransport.cpp "#include <porthub/core/links/../shell/PortHubApp.h>")
case(dot_dot_beside "RTTcpTransport.cpp: includes porthub/core/links/RTClientWnd.h ${owned}"
     porthub/core/links/RTTcpTransport.cpp "#include \"../links/./RTClientWnd.h\"")
# A file in no folder with a target would meet no rule: it is an error of its own.
case(file_in_no_unit "porthub/core/Loose.h: lies in no folder with a target"
     porthub/core/Loose.h "#pragma once")
# A header in a folder of no target, or at the top of the tree, is one the compiler finds but
# no rule holds: refused with its name, whatever it includes in turn.
case(header_in_new_top_folder "common/wire/Frame.cpp: includes extra/Bridge.h \\(a header in no folder with a target"
     extra/Bridge.h "#pragma once\n#include \"porthub/core/shell/PortHubApp.h\""
     common/wire/Frame.cpp "#include \"extra/Bridge.h\"")
case(header_at_top_of_tree "porthub/core/model/Module.cpp: includes Loose.h \\(a header in no folder with a target"
     Loose.h "#pragma once"
     porthub/core/model/Module.cpp "#include \"../../../Loose.h\"")
# A comment before the name hides nothing, and a macro names the header it expands to.
case(comment_before_name "common/wire/Frame.cpp: includes porthub/core/links/RTTransport.h"
     common/wire/Frame.cpp "#include /* the transport */ \"porthub/core/links/RTTransport.h\"")
case(include_by_macro "Module.cpp: includes porthub/core/links/RTTransport.h"
     porthub/core/model/Module.cpp "#define QV_TRANSPORT \"porthub/core/links/RTTransport.h\"\n#include QV_TRANSPORT")
# Inline and template implementation files are read as the headers that include them.
case(inl_file "porthub/core/model/Module.inl: includes porthub/core/links/RTTransport.h"
     porthub/core/model/Module.inl "#include \"porthub/core/links/RTTransport.h\""
     porthub/core/model/Module.h "#include \"porthub/core/model/Module.inl\"")
case(ipp_file "porthub/core/model/Module.ipp: includes porthub/core/links/RTTransport.h"
     porthub/core/model/Module.ipp "#include <porthub/core/links/RTTransport.h>")
# The file as the compiler reads it: lines joined at a backslash-newline first, then comments and
# raw strings, with "%:" for "#". Each of these reaches the upward header all the same; a fragment
# or header is read whatever its name, and so is a file of any name that an include pulls in.
set(up "porthub/core/links/RTTransport.h")
set(frame_up "common/wire/Frame.cpp: includes ${up}")
case(inc_fragment "porthub/core/model/Module.inc: includes ${up}"
     porthub/core/model/Module.inc "#include \"${up}\""
     porthub/core/model/Module.cpp "#include \"porthub/core/model/Module.inc\"")
case(hh_header "common/wire/Wire.hh: includes ${up}"
     common/wire/Wire.hh "#pragma once\n#include <${up}>")
case(header_without_extension "common/wire/FrameParts: includes ${up}"
     common/wire/FrameParts "#include \"${up}\""
     common/wire/Frame.cpp "#include \"common/wire/FrameParts\"")
case(included_text_file "common/wire/table.txt: includes ${up}"
     common/wire/table.txt "#include \"${up}\""
     common/wire/Frame.cpp "#include \"table.txt\"")
case(splice_in_directive "${frame_up}" common/wire/Frame.cpp "#inc\\\nlude \"${up}\"")
case(splice_after_hash "${frame_up}" common/wire/Frame.cpp "#\\\ninclude \"${up}\"")
case(splice_in_name "${frame_up}" common/wire/Frame.cpp "#include \"porthub/core/\\\nlinks/RTTransport.h\"")
case(splice_with_crlf "${frame_up}" common/wire/Frame.cpp "#include \\\r\n<${up}>\r")
case(digraph "${frame_up}" common/wire/Frame.cpp "%:include \"${up}\"")
case(digraph_spliced "${frame_up}" common/wire/Frame.cpp "  %\\\n: include <${up}>")
case(comment_over_lines_before_hash "${frame_up}"
     common/wire/Frame.cpp "/* The transport,\n   for now. */ #include \"${up}\"")
case(comment_over_lines_after_hash "${frame_up}"
     common/wire/Frame.cpp "# /* the transport,\n     for now */ include \"${up}\"")
case(comment_over_lines_before_name "${frame_up}"
     common/wire/Frame.cpp "#include /* the transport,\n            for now */ \"${up}\"")
# What opens a comment inside a literal opens none, so the include after it is read: each row is
# a name and the parameters of a function whose default arguments hold the literal. The "/* */"
# after the include would close a comment opened by mistake, and so hide the include.
foreach(row "string_with_escaped_quote|const char* = \"\\\"/*\""
            "quote_as_character|char = '\"', const char* = \"/*\""
            "digit_separator|int = 0xF'F, char = '\"', const char* = \"/*\""
            "raw_string_closed_by_its_delimiter|const char* = R\"x( )\" /* )x\""
            "name_ending_in_R_before_string|const char* = CHARSR\"(\"")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 parameters)
  case(${name} "${frame_up}"
       common/wire/Frame.cpp "#define CHARSR\nstatic void show(${parameters}) {}\n#include \"${up}\"\n/* */")
endforeach()
# A long comment and a string of many escapes are read through, and what follows them too.
string(REPEAT " * a line of a long comment\n" 40000 long_comment)
string(REPEAT "\\x01" 40000 many_escapes)
case(long_comment_and_string "${frame_up}"
     common/wire/Frame.cpp "/*\n${long_comment}*/\nstatic void show(const char* = \"${many_escapes}\") {}\n#include \"${up}\"")
# Bytes the compiler reads through to the include, which a reader of the text in any other way
# may take for something that hides it: each row is a name, the file and its bytes (\xNN
# escapes; \x3b for ";").
foreach(row "byte_order_mark|common/wire/Bom.cpp|\\xef\\xbb\\xbf#include \"${up}\""
            "nul_in_comment_before|common/wire/Frame.cpp|/* \\x00 */\\n#include \"${up}\""
            "lone_carriage_returns|common/wire/Frame.cpp|static int before\\x3b\\r#include \"${up}\"\\rstatic int after\\x3b\\r"
            "comment_opener_in_header_name|common/wire/Frame.cpp|#if __has_include(<x/*>)\\n#endif\\n#include \"${up}\"\\n/* */"
            "raw_string_opener_in_header_name|common/wire/Frame.cpp|#if __has_include(<x/R\"(>)\\n#endif\\n#include \"${up}\"\\nstatic const char* closer = \")\"\\x3b"
            "apostrophe_after_name_in_define|common/wire/Frame.cpp|#define SHOWN a1'b /*'\\n#include \"${up}\"\\n/* */"
            "apostrophe_after_name_in_if_0|common/wire/Frame.cpp|#if 0\\na1'b /*'\\n#endif\\n#include \"${up}\"\\n/* */"
            "raw_string_after_number_in_define|common/wire/Frame.cpp|#define SHOWN 1.R\"(x\"\\n#include \"${up}\"\\nstatic const char* closer = \")\"\\x3b"
            "byte_06_after_slash|common/wire/Frame.cpp|#define SHOWN /\\x06\\n#include \"${up}\"\\n/* */"
            "bytes_01_and_02_around|common/wire/Frame.cpp|#define SHOWN \\x01/\\n#include \"${up}\"\\n#define HIDDEN \\x02"
            "import|common/wire/Frame.cpp|#import \"${up}\"")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 file)
  list(GET row 2 bytes)
  case(${name} "${file}: includes ${up}" ${file} "BYTES ${bytes}")
endforeach()
# Each member's includes are its own, also where an earlier member of its unity source opened the
# header already; compiled each on its own, a clean tree passes and an upward include is named.
case(owner_opened_before "RTTcpTransport.cpp: includes porthub/core/links/RTClientWnd.h ${owned}"
     porthub/core/links/RTTcpTransport.cpp "#include \"porthub/core/links/RTClientWnd.h\"")
# What the check cannot follow is refused, named: a compile the preprocessor fails, a file name
# CMake's lists cannot carry, a line marker that would make the compiler's record name another
# file.
case(alone_clean PASS)
case(alone_quoted_upward "common/wire/Frame.cpp: includes porthub/core/links/RTTransport.h"
     common/wire/Frame.cpp "#include \"porthub/core/links/RTTransport.h\"")
# The refusal quotes the compiler's message, not the names of the headers it opened before.
case(missing_header "the compiler could not read it \\([^ ]*common/wire/Frame.cpp:[0-9]+:[0-9]+: fatal error: common/wire/Missing.h"
     common/wire/Frame.cpp "#include <system_error>\n#include \"common/wire/Missing.h\"")
case(semicolon_in_file_name "common/wire/a\\\\x3bb.h: a file name the check cannot carry"
     common/wire/a\\x3bb.h "BYTES #pragma once")
case(bracket_in_file_name "common/wire/x\\\\x5b1\\\\x5d.h: a file name the check cannot carry"
     common/wire/x\\x5b1\\x5d.h "BYTES #pragma once")
case(line_marker "common/wire/Frame.cpp:[0-9]+: a line marker of the compiler's own form"
     common/wire/Frame.cpp "# 1 \"common/wire/Other.cpp\" 1\n#include \"${up}\"")
# The compiler writes a raw string's lines out as they stand: lines that read as its own line
# markers never let an include pass.
case(raw_string_with_marker_lines "common/wire/Frame.cpp: (the compiler's record of .* cannot be followed|includes ${up})"
     common/wire/Frame.cpp "BYTES static const char* text = R\"(\\n# 1 \"common/wire/Frame.h\" 2\\n)\"\\x3b\\n#include \"${up}\"")
# A second check reads again what changed since the first, though the build has not compiled it.
case(checked_twice PASS)
case(checked_twice_again "${frame_up}" common/wire/Frame.cpp "#include \"${up}\"")
# An include inside a comment or a raw string is no include.
case(include_in_comment PASS
     common/wire/Frame.cpp "/* Once, before the layers:\n#include \"${up}\"\n*/")
case(include_in_raw_string PASS
     common/wire/Frame.cpp "static void show(const char* = R\"(\n#include \"${up}\"\n)\") {}")
# Also where an earlier member of the unity source opened that header.
case(include_in_raw_string_opened_before PASS
     porthub/core/links/RTTcpTransport.cpp "static void show(const char* = R\"x(\n#include \"porthub/core/links/RTClientWnd.h\"\n)x\") {}")
case(include_in_raw_string_with_delimiter PASS
     common/wire/Frame.cpp "static void show(const char8_t* = u8R\"plant(\n)\"\n#include <${up}>\n)plant\") {}")
# A link line that closes a cycle is refused, and the upward include it would allow is refused
# by the layers whatever the links say; so is an include between folders side by side.
case(link_cycle "the links run in a cycle: porthub/core/model -> porthub/core/links -> porthub/core/model"
     layers.cmake "list(APPEND QV_LINKS_porthub_core_model porthub/core/links)")
case(upward_include_on_new_link
     "Module.cpp: includes porthub/core/links/RTTransport.h \\(the porthub layers: porthub/core/model never includes from porthub/core/links"
     layers.cmake "list(APPEND QV_PROD_porthub_core_model porthub/core/links)"
     porthub/core/model/Module.cpp "#include \"porthub/core/links/RTTransport.h\"")
case(sideways_include_on_new_link
     "SerialRunWnd.cpp: includes porthub/channels/remote/PPClientRunWnd.h \\(the porthub layers: porthub/channels/serial never includes from porthub/channels/remote"
     layers.cmake "list(APPEND QV_PROD_porthub_channels_serial porthub/channels/remote)"
     layers.cmake "list(APPEND QV_LINKS_porthub_channels_serial porthub/channels/remote)"
     porthub/channels/serial/SerialRunWnd.cpp "#include \"porthub/channels/remote/PPClientRunWnd.h\"")
# A new folder in porthub takes its place in the layers before anything in it passes.
case(porthub_folder_without_layer "porthub/channels/modbus has no place in the porthub layers"
     layers.cmake "list(APPEND QV_UNITS porthub/channels/modbus)"
     layers.cmake "set(QV_PROD_porthub_channels_modbus \"porthub/channels/modbus\")"
     porthub/channels/modbus/ModbusRunWnd.cpp "#include <vector>")
file(REMOVE_RECURSE ${QV_WORK})
