# moc with the project's include folders only (see moc/moc.in): the same outputs at a fraction of
# the time, since moc no longer reads Qt's headers for every source. Called once every target is
# defined; -DMORVANE_NARROW_MOC=OFF runs Qt's moc as it comes.
option(MORVANE_NARROW_MOC "Run moc without Qt's include folders" ON)

function(morvane_narrow_moc_in directory executable)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${executable})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    morvane_narrow_moc_in(${subdirectory} ${executable})
  endforeach()
endfunction()

function(morvane_narrow_moc)
  if(NOT MORVANE_NARROW_MOC)
    return()
  endif()
  get_target_property(MORVANE_MOC Qt6::moc LOCATION)
  set(MORVANE_MOC_KNOWN ${PROJECT_SOURCE_DIR}/cmake/moc/known_qobjects.h)
  set(executable ${PROJECT_BINARY_DIR}/tools/moc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc/moc.in ${executable} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  morvane_narrow_moc_in(${PROJECT_SOURCE_DIR} ${executable})
endfunction()
