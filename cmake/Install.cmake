# "cmake --install build" puts everything a server needs into one folder (default /opt/quillet):
# the program, Resources/ beside it and the configuration template quillet.ini, which the first
# start copies into the data folder. "quillet /install" then registers that program with systemd.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/quillet CACHE PATH "Installation folder" FORCE)
endif()

install(TARGETS quillet RUNTIME DESTINATION . COMPONENT server)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION Resources COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/dist/quillet.ini DESTINATION . COMPONENT server
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
