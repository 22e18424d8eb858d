# A file the configure step writes, rewritten only when its content changes: every configure
# (./test and ./run each run one) would otherwise give it a new time, and Ninja would compile and
# link again whatever is built from it.
function(morvane_write_file path content)
  if(EXISTS ${path})
    file(READ ${path} current)
    if(current STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()
