# Unity batches: most of a small source's compile time is loading the precompiled Qt and QCoro
# headers, so the application's layers, the backend, the plug-ins and the tests compile a dozen
# sources at a time. A file-local name must then be unique within its library or executable.
option(MORVANE_UNITY_BUILD "Compile libraries and the shared tests in unity batches" ON)

# For a target whose sources are included into one file, by CMake or by a generated file.
function(morvane_unity_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Sources in a unity file count as included files, and GCC then warns of coroutine frames
    # holding file-local types as if a header shared them between files; none is shared here.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# morvane_unity(<target> [BATCH_SIZE <n>]): a dozen sources a batch unless told.
function(morvane_unity target)
  if(NOT MORVANE_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH_SIZE" "" ${ARGN})
  if(NOT ARG_BATCH_SIZE)
    set(ARG_BATCH_SIZE 12)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH_SIZE})
  morvane_unity_warnings(${target})
endfunction()
