# Compiler cache, fast linker and warnings for every target of ours.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
endif()

add_compile_options(-Wall -Wextra)
# Refuse new warnings in our own code when asked (CI does).
option(MORVANE_WERROR "Treat warnings as errors" OFF)
if(MORVANE_WERROR)
  add_compile_options(-Werror)
endif()

