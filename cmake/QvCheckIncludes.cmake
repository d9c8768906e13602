# cmake -DQV_ROOT=<source tree> -DQV_LAYERS=<table from qv_write_include_layers> -P QvCheckIncludes.cmake
# Lists every #include of a project header, quoted or in angle brackets, that runs against the
# layers: into a folder that the including file's targets do not link, from a program file into
# a test's file, or from an owned object to its owner (owned objects report through small
# interfaces; the pairs are listed below). Fails when it finds one that is not a known
# exception below.

cmake_minimum_required(VERSION 3.25)

# Known exceptions, "including file|included header", each with the reason it stays for now.
set(known_exceptions)  # none at present

# Owned objects never include their owner: they report through small interfaces. The rules
# go by folder, so that a file added beside an owner is held to them from its first line:
# "folder/ => owner header regex except names", where names (a regex over file names without
# their extension) are the owner's own files and the few that hold the owner too; no other
# program file under the folder includes a header the regex matches. A test may include both.
set(owned_never_owner
  "porthub/core/links/ => ^porthub/core/links/RTClientWnd\\.h$ except RTClientWnd"
  "porthub/core/links/ => ^porthub/core/links/RMClientWnd\\.h$ except RMClientWnd"
  "porthub/core/links/ => ^porthub/core/links/JTunnel\\.h$ except JTunnel|RTClientWnd|RTTunnelTransport|RTPortReceiver"
  "porthub/core/links/ => ^porthub/core/shell/PortHubApp\\.h$"
  "porthub/channels/remote/ => ^porthub/channels/remote/PPClientRunWnd\\.h$ except PPClientRunWnd"
  "porthub/channels/remote/ => ^porthub/channels/remote/PPRelayPath\\.h$ except PPRelayPath|PPClientRunWnd|PPLocalClients"
  "porthub/channels/remote/ => ^porthub/channels/remote/PPVSocketListen\\.h$ except PPVSocketListen|PPRelayPath|PPLocalClients"
  "porthub/channels/net/ => ^porthub/channels/net/TCP[A-Za-z]*RunWnd\\.h$ except TCP[A-Za-z]*RunWnd"
  "porthub/channels/net/ => ^porthub/channels/net/VL(ListenBase|SocketListen|SocketMSListen)\\.h$ except VL(ListenBase|SocketListen|SocketMSListen)|TCP[A-Za-z]*RunWnd"
  "porthub/channels/net/ => ^porthub/channels/net/(Datagram|Can|Udp)RunWnd\\.h$ except (Datagram|Can|Udp)RunWnd"
  "porthub/channels/monitor/ => ^porthub/channels/monitor/PServer(Thread|Wnd|MonitorWnd)\\.h$ except PServer(Thread|Wnd|MonitorWnd|ListCtrl)"
  "console/platform/ => ^console/platform/RMClientWnd\\.h$ except RMClientWnd|RMDispatcherWnd|RMRequests"
  "console/platform/ => ^console/platform/ZZModule\\.h$ except ZZModule"
  "accounts/link/ => ^accounts/dialogs/UMDialog\\.h$"
  "fieldgate/shell/ => ^fieldgate/shell/LogonDlg\\.h$ except LogonDlg|MainFrame")

# The order the link dependencies must keep, stated here too so that a new link cannot turn
# an arrow around: "folder|folder it never includes from", test files included.
set(never
  "common/|accounts/" "common/|console/" "common/|fieldgate/" "common/|patcher/" "common/|porthub/"
  "fieldgate/|porthub/" "fieldgate/|console/"
  "porthub/core/|porthub/channels/" "porthub/core/|porthub/app/" "porthub/channels/|porthub/app/")

include(${QV_LAYERS})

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

set(roots)
foreach(unit IN LISTS QV_UNITS)
  string(REGEX REPLACE "/.*" "" top "${unit}")
  list(APPEND roots ${top})
endforeach()
list(REMOVE_DUPLICATES roots)
set(files)
foreach(top IN LISTS roots)
  file(GLOB_RECURSE found RELATIVE ${QV_ROOT}
       ${QV_ROOT}/${top}/*.h ${QV_ROOT}/${top}/*.hpp ${QV_ROOT}/${top}/*.cpp ${QV_ROOT}/${top}/*.c)
  list(APPEND files ${found})
endforeach()

set(offenders 0)
set(excepted 0)
foreach(file IN LISTS files)
  unit_of("${file}" unit)
  if(unit STREQUAL "")
    continue()
  endif()
  is_test_file("${file}" "${unit}" file_is_test)
  string(MAKE_C_IDENTIFIER "${unit}" key)
  if(file_is_test)
    home_unit_of("${file}" home)
    string(MAKE_C_IDENTIFIER "${home}" home_key)
    set(allowed ${QV_TEST_${key}} ${QV_TEST_${home_key}} ${test_helpers})
  else()
    set(allowed ${QV_PROD_${key}})
  endif()
  get_filename_component(file_dir "${file}" DIRECTORY)
  file(STRINGS ${QV_ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    # An angle-bracket include of a project path is the project's header all the same.
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" inc "${line}")
    string(REGEX MATCH "^[ \t]*#[ \t]*include[ \t]*<" angled "${line}")
    if(EXISTS ${QV_ROOT}/${inc} AND NOT IS_DIRECTORY ${QV_ROOT}/${inc})
      set(target "${inc}")
    elseif(NOT angled AND EXISTS ${QV_ROOT}/${file_dir}/${inc})
      file(REAL_PATH ${QV_ROOT}/${file_dir}/${inc} abs)
      file(RELATIVE_PATH target ${QV_ROOT} ${abs})
    else()
      continue()   # a system or generated header
    endif()
    unit_of("${target}" target_unit)
    if(target_unit STREQUAL "")
      continue()
    endif()
    is_test_file("${target}" "${target_unit}" target_is_test)
    if(target_is_test)
      home_unit_of("${target}" target_unit)
    endif()
    set(why "")
    foreach(rule IN LISTS never)
      string(REPLACE "|" ";" pair "${rule}")
      list(GET pair 0 from)
      list(GET pair 1 to)
      if(file MATCHES "^${from}" AND target MATCHES "^${to}")
        set(why "${from} never includes from ${to}")
      endif()
    endforeach()
    if(why STREQUAL "" AND NOT file_is_test)
      get_filename_component(stem "${file}" NAME_WE)
      foreach(rule IN LISTS owned_never_owner)
        string(FIND "${rule}" " => " at)
        string(SUBSTRING "${rule}" 0 ${at} folder)
        math(EXPR at "${at} + 4")
        string(SUBSTRING "${rule}" ${at} -1 owner)
        set(holders "")
        string(FIND "${owner}" " except " at)
        if(at GREATER -1)
          math(EXPR from "${at} + 8")
          string(SUBSTRING "${owner}" ${from} -1 holders)
          string(SUBSTRING "${owner}" 0 ${at} owner)
        endif()
        string(FIND "${file}" "${folder}" at)
        if(at EQUAL 0 AND target MATCHES "${owner}"
           AND (holders STREQUAL "" OR NOT stem MATCHES "^(${holders})$"))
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

list(LENGTH files count)
if(offenders GREATER 0)
  message(FATAL_ERROR "${offenders} include(s) run against the layers (${count} files read)")
endif()
message(STATUS "No include runs against the layers (${count} files read, ${excepted} known exception(s))")
