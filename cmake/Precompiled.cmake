# Precompiled headers: the build's time goes into parsing Qt and QCoro headers, not our code,
# so each library parses them once. MORVANE_PCH=OFF builds without (to check includes).
option(MORVANE_PCH "Precompile the common Qt headers" ON)
set(MORVANE_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# `kind`: core (no widgets) or widgets. FROM <layer>: reuse that layer's header of the same kind
# instead of building another (about ten seconds of processor time each). GCC takes it only where
# the options match and every macro it was built with is defined alike (the layer may define more),
# so the donor is a layer below; -Winvalid-pch with -Werror turns a refused header into a failed build.
function(morvane_precompile target kind)
  cmake_parse_arguments(ARG "" "FROM" "" ${ARGN})
  if(NOT MORVANE_PCH)
    return()
  endif()
  # clang refuses a header where the layer defines a macro its donor did not: it builds its own.
  if(ARG_FROM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} REUSE_FROM ${ARG_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${MORVANE_PCH_DIR}/${kind}_pch.h)
  endif()
endfunction()

# A donor target that only builds `header` as a precompiled header, linked with `libraries` (whose
# definitions it takes), for other targets to reuse: GCC uses a precompiled header only where the
# macros and options it was built with match. Extra arguments are compile options.
function(morvane_pch_donor donor header libraries)
  if(TARGET ${donor})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/pch/${donor}.cpp)
  morvane_write_file(${source} "int main() { return 0; }\n")
  add_executable(${donor} EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${donor} PRIVATE ${libraries})
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF)
  if(ARGN)
    target_compile_options(${donor} PRIVATE ${ARGN})
  endif()
  target_precompile_headers(${donor} PRIVATE ${header})
endfunction()

# Page and service tests share one precompiled header (the widget headers and QTest), built once by
# a donor target linked as they are.
function(morvane_precompile_test target)
  if(NOT MORVANE_PCH)
    return()
  endif()
  set(donor morvane_test_pch)
  set(options)
  # Compiled as the tests are (see tests/CMakeLists.txt): GCC refuses a header built otherwise.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(options -O0)
  endif()
  morvane_pch_donor(${donor} ${MORVANE_PCH_DIR}/test_pch.h "app;Qt6::Test" ${options})
  target_precompile_headers(${target} REUSE_FROM ${donor})
  # A test's moc output is mostly included by its own source, which leaves this file nearly
  # empty: loading the precompiled header would cost more than it saves. A library's meta-objects
  # live in its headers, and the file holds their outputs.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# The benches that link the application and the test support share the same header, built
# optimised as they are (a floor timed in a bench's own code must be optimised too).
function(morvane_precompile_bench target)
  if(NOT MORVANE_PCH)
    return()
  endif()
  morvane_pch_donor(morvane_bench_pch ${MORVANE_PCH_DIR}/test_pch.h "app;morvane_test_support")
  target_precompile_headers(${target} REUSE_FROM morvane_bench_pch)
endfunction()
