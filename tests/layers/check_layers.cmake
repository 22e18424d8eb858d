# Run by CTest: builds each upward probe (it must fail on its missing header), the control
# (it must build), then scans the sources for the rules include roots cannot hold.
set(failures "")
foreach(entry ${UPWARD})
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 target)
  list(GET parts 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    string(APPEND failures "${target} compiled: ${header} is reachable from a lower layer\n")
  elseif(NOT output MATCHES "${header}: No such file or directory")
    string(APPEND failures "${target} failed for another reason than the missing ${header}:\n${output}\n")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${CONTROL}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  string(APPEND failures "${CONTROL} did not compile:\n${output}\n")
endif()

# Rules inside one include root: widgets reach the backend through the session context only,
# and models never call services.
function(scan folder pattern allowed rule)
  file(GLOB_RECURSE files ${APP_DIR}/${folder}/*.h ${APP_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^#include \"${pattern}")
    foreach(line ${lines})
      if(allowed STREQUAL "" OR NOT line MATCHES "${allowed}")
        file(RELATIVE_PATH name ${APP_DIR} ${file})
        string(APPEND failures "${name}: ${line} (${rule})\n")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()
# The client's log text (an error made safe to log) is formatting, not a call.
scan(ui "backend_client/" "backend_client/log.h" "widgets do not call the backend client")
scan(ui "services/" "services/session/session_context.h|services/log.h" "widgets use the session context, not services")
scan(core/models "services/" "" "models do not call services")
scan(core/models "pdf/" "" "models do not draw")

if(failures)
  message(FATAL_ERROR "Layer rules broken:\n${failures}")
endif()
message(STATUS "layer rules hold")
