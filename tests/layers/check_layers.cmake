# Run by CTest: builds each upward probe (it must fail on its missing header), the control
# (it must build), links the lower layers without Qt Widgets (it must link, and a widget added
# to them must not), then scans the sources for the rules include roots cannot hold.
set(failures "")
function(build target)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(result ${result} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()
foreach(entry ${UPWARD})
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 target)
  list(GET parts 1 header)
  build(${target})
  if(result EQUAL 0)
    string(APPEND failures "${target} compiled: ${header} is reachable from a lower layer\n")
  elseif(NOT output MATCHES "${header}: No such file or directory")
    string(APPEND failures "${target} failed for another reason than the missing ${header}:\n${output}\n")
  endif()
endforeach()
build(${CONTROL})
if(NOT result EQUAL 0)
  string(APPEND failures "${CONTROL} did not compile:\n${output}\n")
endif()
build(${LOWER_LINK})
if(NOT result EQUAL 0)
  string(APPEND failures "${LOWER_LINK}: base, client and core do not link without the layers above:\n${output}\n")
endif()
build(${LOWER_LINK_PROBE})
if(result EQUAL 0)
  string(APPEND failures "${LOWER_LINK_PROBE} linked: a widget below ui goes unnoticed\n")
elseif(NOT output MATCHES "undefined (reference to|symbol:)[^\n]*QWidget")
  string(APPEND failures "${LOWER_LINK_PROBE} failed for another reason than the widget:\n${output}\n")
endif()

# Rules inside one include root: each `scan` names the lines of a layer's files that match.
function(scan root folder pattern allowed rule)
  set(dir ${root})
  if(folder)
    set(dir ${root}/${folder})
  endif()
  file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "${pattern}")
    # A line holding ";" comes back in pieces: only the piece that matches is named.
    foreach(line ${lines})
      if(NOT line MATCHES "${pattern}")
        continue()
      endif()
      if(allowed STREQUAL "" OR NOT line MATCHES "${allowed}")
        file(RELATIVE_PATH name ${root} ${file})
        string(APPEND found "${name}: ${line} (${rule})\n")
      endif()
    endforeach()
  endforeach()
  set(found "${found}" PARENT_SCOPE)
endfunction()
function(scan_rules root)
  set(found "")
  # The client's log text (an error made safe to log) is formatting, not a call.
  scan(${root} ui "^#include \"backend_client/" "backend_client/log.h" "widgets do not call the backend client")
  scan(${root} ui "^#include \"services/" "services/session/session_context.h|services/log.h"
       "widgets use the session context, not services")
  scan(${root} core/models "^#include \"services/" "" "models do not call services")
  scan(${root} core/models "^#include \"pdf/" "" "models do not draw")
  # A relative include walks past the include roots into any layer.
  scan(${root} "" "^#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./" "" "includes start at the layer's root, never ../")
  # Qt's common include root reaches every module: widgets are the ui layer's.
  foreach(layer base client core)
    scan(${root} ${layer} "^#[ \t]*include[ \t]*[<\"]QtWidgets" "" "no Qt Widgets below ui")
  endforeach()
  scan(${root} application "(\\.|->)(from|rpc)\\(" "" "pages run REST and RPC through a service")
  set(found "${found}" PARENT_SCOPE)
endfunction()

scan_rules(${APP_DIR})
string(APPEND failures "${found}")

# The probes: each open door must be found, and what is allowed must pass.
scan_rules(${DOORS_DIR})
foreach(expected
    "core/services/customers/relative_include.cpp: #include \"../../../ui/widgets/text/text.h\""
    "client/backend_client/widget_include.h: #include <QtWidgets/QWidget>"
    "application/pages/customers/direct_query.cpp:     auto rows = client.from("
    "application/pages/customers/direct_query.cpp:     auto answer = other->rpc(")
  string(FIND "${found}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "the scan missed a probe's broken rule: ${expected}\n")
  endif()
endforeach()
if(found MATCHES "allowed.cpp")
  string(APPEND failures "the scan refused what a page may do:\n${found}\n")
endif()

# Column names read off JSON rows above the models (a row's field by its literal name, directly or
# through a field helper): a model's fromMap reads them once. A read counts where what it reads off
# is JSON: a name the file (or its header) declares a QJsonObject or QJsonValue (an optional, a
# pointer or a reference to one too), or a `.toObject()` in the chain; a widget map or an object
# name looked up by a literal of the same shape is no column read. The count has a ceiling that only
# goes down: above it the check fails, and below it the ceiling is to be lowered to the count.
set(column_read_ceiling 26)
set(column_key "(QStringLiteral\\(|QLatin1String\\(|QLatin1StringView\\()?u?\"[a-z][a-zA-Z0-9_]*\"")
set(json_name "QJson(Object|Value|ValueRef|ValueConstRef)[ \t]*>?[ \t]*[&*]*[ \t]*([a-zA-Z_][a-zA-Z0-9_]*)")
# What a read is taken off, then the read: `row.value("x")`, `row->value("x")`, `row["x"]`, or a
# helper given the row first (`stringAt(row, "x")`).
# A "[" is read as "<LB>": CMake would take an open bracket in a list element for a bracket argument.
set(column_read "([a-zA-Z_][a-zA-Z0-9_]*|toObject\\(\\))(\\.value\\(|->value\\(|<LB>)${column_key}")
set(column_helper_read "(stringAt|text|shownText|textOr|contractValueText|activityIdOf|[a-z]+Field)\\(([a-zA-Z_][a-zA-Z0-9_]*), *${column_key}")
function(count_column_reads root)
  file(GLOB_RECURSE files ${root}/*.h ${root}/*.cpp)
  set(count 0)
  foreach(file ${files})
    file(READ ${file} text)
    string(REPLACE "[" "<LB>" text "${text}")
    # The JSON names: declared in the file or in its header (a page's members).
    set(declared "${text}")
    string(REGEX REPLACE "\\.cpp$" ".h" header ${file})
    if(NOT header STREQUAL file AND EXISTS ${header})
      file(READ ${header} header_text)
      string(APPEND declared "${header_text}")
    endif()
    set(json_names "")
    string(REGEX MATCHALL "${json_name}" declarations "${declared}")
    foreach(declaration ${declarations})
      string(REGEX REPLACE "${json_name}" "\\2" name "${declaration}")
      list(APPEND json_names ${name})
    endforeach()
    list(APPEND json_names "toObject()")
    foreach(pattern "${column_read}" "${column_helper_read}")
      string(REGEX MATCHALL "${pattern}" reads "${text}")
      foreach(read ${reads})
        if(pattern STREQUAL column_read)
          string(REGEX REPLACE "${pattern}" "\\1" receiver "${read}")
        else()
          string(REGEX REPLACE "${pattern}" "\\2" receiver "${read}")
        endif()
        list(FIND json_names "${receiver}" at)
        if(NOT at EQUAL -1)
          math(EXPR count "${count} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(count ${count} PARENT_SCOPE)
endfunction()
count_column_reads(${APP_DIR}/application)
if(count GREATER column_read_ceiling)
  string(APPEND failures "application/ reads ${count} column names off JSON rows, above the ceiling of "
         "${column_read_ceiling}: read them in a model's fromMap\n")
elseif(count LESS column_read_ceiling)
  string(APPEND failures "application/ reads ${count} column names off JSON rows: lower the ceiling in "
         "tests/layers/check_layers.cmake from ${column_read_ceiling} to ${count}\n")
endif()
# The probe reads six columns (off a row, through a helper, by brackets, through a pointer, after
# `.toObject()`, off a member its header declares) and looks up four other things by literal.
count_column_reads(${DOORS_DIR}/application)
if(NOT count EQUAL 6)
  string(APPEND failures "the column-name count found ${count} reads in the probe, not 6\n")
endif()

if(failures)
  message(FATAL_ERROR "Layer rules broken:\n${failures}")
endif()
message(STATUS "layer rules hold")
