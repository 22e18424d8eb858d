# The Windows host, its stub runtime and the Windows updater, cross-built with mingw-w64 as a
# project of its own (cmake/win32). Their tests run under wine (scripts/wine-test).
find_program(MORVANE_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(MORVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(MORVANE_MINGW_CXX)
  set(MORVANE_WIN32_DEFAULT ON)
else()
  set(MORVANE_WIN32_DEFAULT OFF)
endif()
option(MORVANE_WIN32 "Cross-build the Windows host and updater with mingw-w64" ${MORVANE_WIN32_DEFAULT})

if(MORVANE_WIN32)
  add_executable(morvane_make_icon ${PROJECT_SOURCE_DIR}/host/tools/make_icon.cpp)
  set_target_properties(morvane_make_icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools AUTOMOC OFF)
  set(MORVANE_ICON ${CMAKE_BINARY_DIR}/win32-resources/morvane.ico)
  add_custom_command(OUTPUT ${MORVANE_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/win32-resources
    COMMAND morvane_make_icon ${MORVANE_ICON}
    DEPENDS morvane_make_icon VERBATIM)
  add_custom_target(morvane_icon DEPENDS ${MORVANE_ICON})

  include(ExternalProject)
  set(MORVANE_WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
  # Cached: the test folders read it from their own scope.
  set(MORVANE_WIN32_BIN ${MORVANE_WIN32_DIR}/bin CACHE INTERNAL "")
  ExternalProject_Add(morvane_win32
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/win32
    BINARY_DIR ${MORVANE_WIN32_DIR}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DMORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DMORVANE_ICON=${MORVANE_ICON}
      -DMORVANE_WERROR=${MORVANE_WERROR}
      -DMORVANE_UNITY_BUILD=${MORVANE_UNITY_BUILD}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS morvane_icon
    USES_TERMINAL_BUILD OFF)
endif()

# add_test for a cross-built test program; DISPLAY gives it a virtual X screen for windows.
function(morvane_add_wine_test name)
  cmake_parse_arguments(ARG "DISPLAY" "" "" ${ARGN})
  if(NOT MORVANE_WIN32 OR NOT MORVANE_WINE64)
    return()
  endif()
  set(display_flag)
  if(ARG_DISPLAY)
    set(display_flag --display)
  endif()
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-test ${display_flag} ${CMAKE_BINARY_DIR}/wine/${name}
            ${MORVANE_WIN32_BIN}/${name}.exe)
  set_tests_properties(${name} PROPERTIES TIMEOUT 180 ENVIRONMENT "MORVANE_WINE64=${MORVANE_WINE64}")
endfunction()
