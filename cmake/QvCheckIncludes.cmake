# cmake -DQV_ROOT=<source tree> -DQV_LAYERS=<table from qv_write_include_layers> -DQV_BUILD=<build folder>
#       [-DQV_PYTHON=<python3>] -P QvCheckIncludes.cmake
# Lists every #include of a project header, quoted or in angle brackets, that runs against the
# layers: into a folder that the including file's targets do not link, against the order of the
# folders stated below (which a new link line cannot change), from a program file into a test's
# file, or from an owned object to its owner (owned objects report through small interfaces;
# the rules are listed below). Every path is normalised first, so "a/./b" and "a/x/../b" are
# held to the rules of "a/b", and a project file or header in no folder with a target is an
# error, never a pass: one in a top folder that no target lives in, or at the top of the tree,
# is refused with its name, as the check could not hold its own includes to any rule. Fails too
# on a cycle in the folders' links. Fails when it finds one that is not a known exception below.
# It reads no C++ itself: the includes are the compiler's own record of what it read
# (scripts/include-record.py runs every compile of the build, QV_BUILD/compile_commands.json,
# through the compiler's preprocessor), whatever bytes a file holds, also where a header is not
# opened again; in a unity object each member's includes are its own. The files under the top
# folders of the targets that no compile reads, but for CMake's files, documents, scripts,
# images and data, known by their extension (not_source below), and the fuzzers' seeds, go
# through the preprocessor on their own. Each compile's record stays in QV_BUILD until its
# object is built again or a project file it read changes. An include inside a branch the
# build's configuration leaves out (#if) is not read, so not held. A compile the preprocessor
# fails, a file name the check cannot carry (";", "[" and the like) and a line marker of the
# compiler's form in a project file are refused, named.

cmake_minimum_required(VERSION 3.25)

# Known exceptions, "including file|included header", each with the reason it stays for now.
set(known_exceptions
  # The remote-programming channel's gateway details take the port-state numbers, which live in
  # the run window's header; they belong in a header of their own below the window.
  "porthub/channels/remote/PPGatewayInfo.cpp|porthub/channels/frame/RTRunWnd.h")

# Owned objects never include their owner: they report through small interfaces. The rules
# go by folder, so that a file added beside an owner is held to them from its first line:
# "folder/ => owner header regex except names", where names (a regex over file names without
# their extension) are the owner's own files and the few that hold the owner too; no other
# program file under the folder includes a header the regex matches. A test may include both.
set(owned_never_owner
  "porthub/core/links/ => ^porthub/core/links/RTClientWnd\\.h$ except RTClientWnd"
  "porthub/core/links/ => ^porthub/core/links/RMClientWnd\\.h$ except RMClientWnd"
  "porthub/core/links/ => ^porthub/core/links/JTunnel\\.h$ except JTunnel|RTClientWnd|RTTunnelTransport|RTPortReceiver"
  "porthub/core/links/ => ^porthub/core/links/RTTcpTransport\\.h$ except RTTcpTransport|RTClientWnd"
  "porthub/core/links/ => ^porthub/core/links/RTPortSender\\.h$ except RTPortSender|RTClientWnd"
  "porthub/core/links/ => ^porthub/core/links/RTPortReceiver\\.h$ except RTPortReceiver|RTClientWnd"
  "porthub/core/links/ => ^porthub/core/shell/PortHubApp\\.h$"
  "porthub/core/shell/ => ^porthub/core/shell/MainFrame\\.h$ except MainFrame|MainFrameStartUp|PortHubApp"
  "porthub/channels/frame/ => ^porthub/channels/frame/RTRunWnd\\.h$ except RTRunWnd|RTRunWndHub"
  "porthub/channels/frame/ => ^porthub/channels/frame/PnPRunWnd\\.h$ except PnPRunWnd"
  "porthub/channels/frame/ => ^porthub/channels/frame/RunWndBase\\.h$ except RunWndBase|RTRunWnd|PnPRunWnd"
  "porthub/channels/serial/ => ^porthub/channels/serial/SerialRunWnd\\.h$ except SerialRunWnd"
  "porthub/channels/serial/ => ^porthub/channels/serial/SerialRunPnPWnd\\.h$ except SerialRunPnPWnd"
  "porthub/channels/serial/ => ^porthub/channels/frame/(RTRunWnd|PnPRunWnd)\\.h$ except SerialRunWnd|SerialRunPnPWnd"
  "porthub/channels/remote/ => ^porthub/channels/frame/(RTRunWnd|RunWndBase)\\.h$ except PPClientRunWnd"
  "porthub/channels/remote/ => ^porthub/channels/remote/PPClientRunWnd\\.h$ except PPClientRunWnd"
  "porthub/channels/remote/ => ^porthub/channels/remote/PPRelayPath\\.h$ except PPRelayPath|PPClientRunWnd|PPLocalClients"
  "porthub/channels/remote/ => ^porthub/channels/remote/PPVSocketListen\\.h$ except PPVSocketListen|PPRelayPath|PPLocalClients"
  "porthub/channels/net/ => ^porthub/channels/net/TCP[A-Za-z]*RunWnd\\.h$ except TCP[A-Za-z]*RunWnd"
  "porthub/channels/net/ => ^porthub/channels/net/VL(ListenBase|SocketListen|SocketMSListen)\\.h$ except VL(ListenBase|SocketListen|SocketMSListen)|TCP[A-Za-z]*RunWnd"
  "porthub/channels/net/ => ^porthub/channels/net/(Datagram|Can|Udp)RunWnd\\.h$ except (Datagram|Can|Udp)RunWnd"
  "porthub/channels/net/ => ^porthub/channels/frame/(RTRunWnd|PnPRunWnd|RunWndBase)\\.h$ except TCP[A-Za-z]*RunWnd|(Datagram|Can|Udp)RunWnd"
  "porthub/channels/monitor/ => ^porthub/channels/monitor/PServer(Thread|Wnd|MonitorWnd)\\.h$ except PServer(Thread|Wnd|MonitorWnd|ListCtrl)"
  "console/platform/ => ^console/platform/RMClientWnd\\.h$ except RMClientWnd|RMDispatcherWnd|RMRequests"
  "console/platform/ => ^console/platform/ZZModule\\.h$ except ZZModule"
  "console/platform/ => ^console/platform/RMDispatcherWnd\\.h$ except RMDispatcherWnd"
  "console/platform/ => ^console/platform/ZTLibThread\\.h$ except ZTLibThread"
  "console/shell/ => ^console/shell/WaitIndicator\\.h$ except WaitIndicator|VQApp|MainFrame|MainFrameStartUp|ShellServices"
  "console/fleet/ => ^console/fleet/XProjectSyncWnd\\.h$ except XProjectSyncWnd|XProjectSyncFiles"
  "accounts/link/ => ^accounts/dialogs/UMDialog\\.h$"
  "fieldgate/shell/ => ^fieldgate/shell/LogonDlg\\.h$ except LogonDlg|MainFrame"
  "fieldgate/shell/ => ^fieldgate/shell/MainFrame\\.h$ except MainFrame|FGEApp"
  "patcher/shell/ => ^patcher/shell/PatcherApp\\.h$ except PatcherApp")

# The order the link dependencies must keep, stated here too so that a new link cannot turn
# an arrow around: "folder|folder it never includes from", test files included.
set(never
  "common/|accounts/" "common/|console/" "common/|fieldgate/" "common/|patcher/" "common/|porthub/"
  "fieldgate/|porthub/" "fieldgate/|console/"
  "porthub/core/|porthub/channels/" "porthub/core/|porthub/app/" "porthub/channels/|porthub/app/")

# The layers inside porthub, lowest first, stated here and not read from the links, so that no
# link line can lift a folder: a file in porthub includes from its own folder and from the lines
# below its own; folders on one line sit side by side and never include each other. Test files
# are held to it as well. A new folder in porthub takes its place here before it passes.
set(porthub_layers
  "porthub/core/codec"
  "porthub/core/model"
  "porthub/core/links"
  "porthub/core/shell"
  "porthub/channels/monitor porthub/channels/customer"
  "porthub/channels/frame"
  "porthub/channels/net porthub/channels/remote porthub/channels/serial"
  "porthub/channels"
  "porthub/app")
set(rank 0)
foreach(line IN LISTS porthub_layers)
  string(REPLACE " " ";" line_units "${line}")
  foreach(u IN LISTS line_units)
    string(MAKE_C_IDENTIFIER "${u}" key)
    set(layer_of_${key} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

include(${QV_LAYERS})
file(REAL_PATH "${QV_ROOT}" root_real)

set(offenders 0)

# The folders' links run one way: a cycle would let each folder of it include from the others.
# Folders are taken off while none of the remaining ones links them; what stays is on a cycle
# or leads into one, and a walk from there along remaining links names one cycle.
set(remaining ${QV_UNITS})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(u IN LISTS remaining)
    string(MAKE_C_IDENTIFIER "${u}" key)
    set(out ${QV_LINKS_${key}})
    list(REMOVE_ITEM out "${u}")
    set(has_out FALSE)
    foreach(v IN LISTS out)
      if(v IN_LIST remaining)
        set(has_out TRUE)
      endif()
    endforeach()
    if(NOT has_out)
      list(REMOVE_ITEM remaining "${u}")
      set(changed TRUE)
    endif()
  endforeach()
endwhile()
if(remaining)
  list(GET remaining 0 at)
  set(walk)
  while(NOT at IN_LIST walk)
    list(APPEND walk "${at}")
    string(MAKE_C_IDENTIFIER "${at}" key)
    foreach(v IN LISTS QV_LINKS_${key})
      if(v IN_LIST remaining AND NOT v STREQUAL at)
        set(at "${v}")
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND walk "${at}" from)
  list(SUBLIST walk ${from} -1 cycle)
  list(APPEND cycle "${at}")
  list(JOIN cycle " -> " cycle_text)
  math(EXPR offenders "${offenders} + 1")
  message(STATUS "the links run in a cycle: ${cycle_text}")
endif()

# Folders whose every file is a test's, and the helpers any test may use.
set(test_units testpeers tests/support tests/programs bench fuzz)
set(test_helpers testpeers tests/support)

function(unit_of path out_unit)
  get_filename_component(dir "${path}" DIRECTORY)
  while(TRUE)
    if(dir IN_LIST QV_UNITS)
      set(${out_unit} "${dir}" PARENT_SCOPE)
      return()
    endif()
    if(dir STREQUAL "" OR dir STREQUAL ".")
      set(${out_unit} "" PARENT_SCOPE)
      return()
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endfunction()

# The folder a test's file tests: the one above its tests/, testhelpers/ or shot/ folder.
function(home_unit_of path out_unit)
  if(path MATCHES "^(.*)/(tests|testhelpers|shot)/")
    unit_of("${CMAKE_MATCH_1}/x" home)
  else()
    unit_of("${path}" home)
  endif()
  set(${out_unit} "${home}" PARENT_SCOPE)
endfunction()

function(is_test_file path unit out)
  set(result OFF)
  foreach(t IN LISTS test_units)
    if(unit STREQUAL t OR unit MATCHES "^${t}/")
      set(result ON)
    endif()
  endforeach()
  if(path MATCHES "(^|/)(tests|testhelpers|shot)/")
    set(result ON)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The compiler's record (scripts/include-record.py): "F file" for each file under the top folders
# of the targets, "I file|header" for each include, "X text" for what it refuses itself.
set(not_source "\\.(cmake|txt|md|sh|py|go|json|xml|png|svg|ico|bin|elf|supp)$|^fuzz/seeds/")
set(roots)
foreach(unit IN LISTS QV_UNITS)
  string(REGEX REPLACE "/.*" "" top "${unit}")
  list(APPEND roots ${top})
endforeach()
list(REMOVE_DUPLICATES roots)
# QV_PYTHON: an interpreter the caller already found (the cases run this check many times).
if(QV_PYTHON)
  set(python ${QV_PYTHON})
else()
  find_program(python python3)
endif()
if(NOT python)
  message(FATAL_ERROR "The include check needs python3 (scripts/packages.txt).")
endif()
get_filename_component(recorder ${CMAKE_CURRENT_LIST_DIR}/../scripts/include-record.py ABSOLUTE)
set(record_file ${QV_BUILD}/qv_include_record.txt)
execute_process(COMMAND ${python} ${recorder} ${QV_ROOT} ${QV_BUILD} "${roots}" "${not_source}" ${record_file}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/include-record.py failed (${rc})")
endif()
file(STRINGS ${record_file} record)
set(files)
foreach(line IN LISTS record)
  string(SUBSTRING "${line}" 2 -1 fact)
  if(line MATCHES "^F ")
    list(APPEND files "${fact}")
  elseif(line MATCHES "^I ")
    string(FIND "${fact}" "|" at)
    string(SUBSTRING "${fact}" 0 ${at} from)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${fact}" ${at} -1 to)
    list(APPEND "includes_of_${from}" "${to}")
  elseif(line MATCHES "^X ")
    math(EXPR offenders "${offenders} + 1")
    message(STATUS "${fact}")
  endif()
endforeach()

# The owners' rules, taken apart once and listed by folder.
set(owned_count 0)
foreach(rule IN LISTS owned_never_owner)
  string(FIND "${rule}" " => " at)
  string(SUBSTRING "${rule}" 0 ${at} folder)
  list(APPEND "owned_rules_in_${folder}" ${owned_count})
  math(EXPR at "${at} + 4")
  string(SUBSTRING "${rule}" ${at} -1 owner)
  set(holders "")
  string(FIND "${owner}" " except " at)
  if(at GREATER -1)
    math(EXPR from "${at} + 8")
    string(SUBSTRING "${owner}" ${from} -1 holders)
    string(SUBSTRING "${owner}" 0 ${at} owner)
  endif()
  set(owned_owner_${owned_count} "${owner}")
  set(owned_holders_${owned_count} "${holders}")
  math(EXPR owned_count "${owned_count} + 1")
endforeach()

# Where a file or header sits: its folder with a target ("" for none), whether it is a test's,
# and for a test's the folder it tests. Kept for each path, as most headers are met many times.
macro(place_of path)
  if(NOT DEFINED "place_unit_${path}")
    unit_of("${path}" place_unit)
    set(place_test OFF)
    set(place_home "")
    if(NOT place_unit STREQUAL "")
      is_test_file("${path}" "${place_unit}" place_test)
      if(place_test)
        home_unit_of("${path}" place_home)
      endif()
    endif()
    set("place_unit_${path}" "${place_unit}")
    set("place_test_${path}" ${place_test})
    set("place_home_${path}" "${place_home}")
  endif()
endmacro()

set(excepted 0)
set(count 0)
foreach(file IN LISTS files)
  math(EXPR count "${count} + 1")
  place_of("${file}")
  set(unit "${place_unit_${file}}")
  if(unit STREQUAL "")
    math(EXPR offenders "${offenders} + 1")
    message(STATUS "${file}: lies in no folder with a target, so no rule would hold it")
    continue()
  endif()
  set(file_is_test ${place_test_${file}})
  string(MAKE_C_IDENTIFIER "${unit}" key)
  if(file_is_test)
    set(home "${place_home_${file}}")
    string(MAKE_C_IDENTIFIER "${home}" home_key)
    set(allowed ${QV_TEST_${key}} ${QV_TEST_${home_key}} ${test_helpers})
    set(file_layer_unit "${home}")
  else()
    set(allowed ${QV_PROD_${key}})
    set(file_layer_unit "${unit}")
  endif()
  if(file_layer_unit MATCHES "^porthub(/|$)")
    string(MAKE_C_IDENTIFIER "${file_layer_unit}" layer_key)
    if(NOT DEFINED layer_of_${layer_key})
      math(EXPR offenders "${offenders} + 1")
      message(STATUS "${file}: ${file_layer_unit} has no place in the porthub layers")
      continue()
    endif()
  endif()
  # The rules of the order and of the owners that hold this file.
  set(file_never)
  foreach(rule IN LISTS never)
    string(REPLACE "|" ";" pair "${rule}")
    list(GET pair 0 from)
    if(file MATCHES "^${from}")
      list(APPEND file_never "${rule}")
    endif()
  endforeach()
  set(file_owners)
  if(NOT file_is_test)
    # A folder's rules hold the files of its subfolders too.
    get_filename_component(stem "${file}" NAME_WE)
    string(REGEX MATCHALL "[^/]+/" parts "${file}")
    set(folder "")
    foreach(part IN LISTS parts)
      string(APPEND folder "${part}")
      foreach(i IN LISTS "owned_rules_in_${folder}")
        if(owned_holders_${i} STREQUAL "" OR NOT stem MATCHES "^(${owned_holders_${i}})$")
          list(APPEND file_owners "${owned_owner_${i}}")
        endif()
      endforeach()
    endforeach()
  endif()
  foreach(target IN LISTS "includes_of_${file}")
    place_of("${target}")
    set(target_unit "${place_unit_${target}}")
    if(target_unit STREQUAL "")
      # In a folder of no target (a new top folder, the top of the tree): no rule holds its own
      # includes, so it is refused rather than passed unread.
      math(EXPR offenders "${offenders} + 1")
      message(STATUS "${file}: includes ${target} (a header in no folder with a target)")
      continue()
    endif()
    set(target_is_test ${place_test_${target}})
    if(target_is_test)
      set(target_unit "${place_home_${target}}")
    endif()
    set(why "")
    if(file_layer_unit MATCHES "^porthub(/|$)" AND target_unit MATCHES "^porthub(/|$)"
       AND NOT target_unit STREQUAL file_layer_unit)
      string(MAKE_C_IDENTIFIER "${target_unit}" target_layer_key)
      if(NOT DEFINED layer_of_${target_layer_key})
        set(why "${target_unit} has no place in the porthub layers")
      elseif(NOT layer_of_${target_layer_key} LESS layer_of_${layer_key})
        set(why "the porthub layers: ${file_layer_unit} never includes from ${target_unit}")
      endif()
    endif()
    foreach(rule IN LISTS file_never)
      if(NOT why STREQUAL "")
        break()
      endif()
      string(REPLACE "|" ";" pair "${rule}")
      list(GET pair 0 from)
      list(GET pair 1 to)
      if(target MATCHES "^${to}")
        set(why "${from} never includes from ${to}")
      endif()
    endforeach()
    if(why STREQUAL "")
      foreach(owner IN LISTS file_owners)
        if(target MATCHES "${owner}")
          set(why "an owned object includes its owner")
        endif()
      endforeach()
    endif()
    if(NOT why STREQUAL "")
    elseif(target_is_test AND NOT file_is_test)
      set(why "a program file includes a test's file")
    elseif(NOT target_unit IN_LIST allowed AND NOT target IN_LIST QV_OPEN_HEADERS)
      set(why "${unit} does not link ${target_unit}")
    endif()
    if(NOT why STREQUAL "")
      if("${file}|${target}" IN_LIST known_exceptions)
        math(EXPR excepted "${excepted} + 1")
        list(APPEND exceptions_seen "${file}|${target}")
        message(STATUS "known exception: ${file} includes ${target}")
      else()
        math(EXPR offenders "${offenders} + 1")
        message(STATUS "${file}: includes ${target} (${why})")
      endif()
    endif()
  endforeach()
endforeach()

foreach(exception IN LISTS known_exceptions)
  if(NOT exception IN_LIST exceptions_seen)
    message(STATUS "known exception no longer found, to take off the list: ${exception}")
  endif()
endforeach()

if(offenders GREATER 0)
  message(FATAL_ERROR "${offenders} include(s) run against the layers (${count} files read)")
endif()
message(STATUS "No include runs against the layers (${count} files read, ${excepted} known exception(s))")
