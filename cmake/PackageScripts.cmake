# Writes the maintainer scripts of the package from their templates (script mode). The service's
# unit name, user, folders and program come from the unit that "quillet-service-unit" wrote, so
# that scripts and unit cannot disagree.
#   -DUNIT_DIR=<folder with the one unit> -DSOURCE_DIR=<templates> -DOUTPUT_DIR=<scripts>
#   -DSCRIPTS=<names, comma-separated>
file(GLOB units ${UNIT_DIR}/*.service)
list(LENGTH units count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "Expected one unit in ${UNIT_DIR}, found ${count}")
endif()
get_filename_component(QUILLET_UNIT ${units} NAME)

file(STRINGS ${units} lines)
foreach(line ${lines})
  if(line MATCHES "^User=(.+)$")
    set(QUILLET_USER ${CMAKE_MATCH_1})
  elseif(line MATCHES "^StateDirectory=(.+)$")
    set(QUILLET_STATE_DIRECTORY ${CMAKE_MATCH_1})
  elseif(line MATCHES "^CacheDirectory=(.+)$")
    set(QUILLET_CACHE_DIRECTORY ${CMAKE_MATCH_1})
  elseif(line MATCHES "^ExecStart=\"(.+)\"$")
    set(QUILLET_PROGRAM ${CMAKE_MATCH_1})
  endif()
endforeach()
foreach(name QUILLET_USER QUILLET_STATE_DIRECTORY QUILLET_CACHE_DIRECTORY QUILLET_PROGRAM)
  if(NOT ${name})
    message(FATAL_ERROR "The unit ${units} names no ${name}")
  endif()
endforeach()

# The configuration template beside the program: the program's name with ".ini", as the program
# looks for it.
get_filename_component(program_folder ${QUILLET_PROGRAM} DIRECTORY)
get_filename_component(program_name ${QUILLET_PROGRAM} NAME_WE)
set(QUILLET_CONFIGURATION_NAME ${program_name}.ini)
set(QUILLET_TEMPLATE ${program_folder}/${QUILLET_CONFIGURATION_NAME})

string(REPLACE "," ";" scripts "${SCRIPTS}")
foreach(script ${scripts})
  configure_file(${SOURCE_DIR}/${script}.in ${OUTPUT_DIR}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
