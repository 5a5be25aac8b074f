# The packages of the package tests, made by cpack from the build tree as it is (script mode):
# <OUTPUT_DIR>/current/ with the project's version (the server and the simulator),
# <OUTPUT_DIR>/upgrade/ with a higher one (the server).
#   -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DVERSION=<version> -DOUTPUT_DIR=<folder>
foreach(kind current upgrade)
  set(version ${VERSION})
  set(components "server;package;navsim")
  if(kind STREQUAL "upgrade")
    set(version ${VERSION}+1)
    set(components "server;package")
  endif()
  file(REMOVE_RECURSE ${OUTPUT_DIR}/${kind})
  execute_process(
    COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${OUTPUT_DIR}/${kind}
            -D CPACK_PACKAGE_VERSION=${version} -D "CPACK_COMPONENTS_ALL=${components}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed for version ${version}:\n${output}")
  endif()
  # The staging folders are cpack's; only the packages are wanted.
  file(REMOVE_RECURSE ${OUTPUT_DIR}/${kind}/_CPack_Packages)
endforeach()
