# Every source also compiles on its own. The unity build (scripts/common.sh) compiles the sources
# of a library, or eight test files, as one unit, where a file that misses an include still
# compiles when a file before it in the batch includes the header; the QV_UNITY=0 build then
# fails on it. qv_add_standalone_check() adds the target qv_standalone: each source of a unity
# batch but its first (the batch compiles that one with nothing before it) compiled alone with
# its target's flags, syntax only (cmake/qv-syntax-only.sh), one object target per target,
# <target>_alone. It builds nothing else, and checks again only what changed. CI builds the
# objects of the files a change can affect (scripts/standalone.py).

include(QvIncludeLayers)  # qv__all_targets
set(QV_SYNTAX_ONLY ${CMAKE_CURRENT_LIST_DIR}/qv-syntax-only.sh)

function(qv_add_standalone_check)
  add_custom_target(qv_standalone)
  if(NOT CMAKE_UNITY_BUILD)
    return()  # every source compiles alone in the build itself
  endif()
  qv__all_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(unity ${t} UNITY_BUILD)
    if(NOT unity OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(batch ${t} UNITY_BUILD_BATCH_SIZE)  # 0: one batch for the target
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    set(index 0)
    set(checked)
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE)
      # A source with compile settings of its own stays out of the batches (CMake's rule).
      set(own FALSE)
      foreach(p SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                INCLUDE_DIRECTORIES)
        get_source_file_property(v ${src} TARGET_DIRECTORY ${t} ${p})
        if(v)
          set(own TRUE)
        endif()
      endforeach()
      if(own)
        continue()
      endif()
      set(pos ${index})
      if(batch GREATER 0)
        math(EXPR pos "${index} % ${batch}")
      endif()
      get_source_file_property(generated ${src} TARGET_DIRECTORY ${t} GENERATED)
      if(NOT pos EQUAL 0 AND NOT generated)
        list(APPEND checked ${src})
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
    if(NOT checked)
      continue()
    endif()
    set(alone ${t}_alone)
    add_library(${alone} OBJECT EXCLUDE_FROM_ALL ${checked})
    set_target_properties(${alone} PROPERTIES UNITY_BUILD OFF
                          CXX_COMPILER_LAUNCHER ${QV_SYNTAX_ONLY})
    # The flags of t: its own settings as they stand (its folder's included), and the usage
    # requirements of what it links. Imported targets of another folder (pkg-config's) are not
    # visible here; their headers are in the system's include path.
    foreach(p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
      get_target_property(v ${t} ${p})
      if(v)
        set_property(TARGET ${alone} PROPERTY ${p} "${v}")
      else()
        set_property(TARGET ${alone} PROPERTY ${p})
      endif()
    endforeach()
    get_target_property(links ${t} LINK_LIBRARIES)
    set(uses)
    foreach(l IN LISTS links)
      if(TARGET ${l})
        list(APPEND uses ${l})
      endif()
    endforeach()
    target_link_libraries(${alone} PRIVATE ${uses})
    add_dependencies(qv_standalone ${alone})
  endforeach()
endfunction()
