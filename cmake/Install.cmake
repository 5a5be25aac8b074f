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

# The NAV simulator, to try Quillet before connecting the real NAV: only in the package
# quillet-navsim (component "navsim"), in /opt/quillet/tools/ with the demo warehouse.
if(TARGET quillet-navsim)
  install(TARGETS quillet-navsim RUNTIME DESTINATION tools COMPONENT navsim EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/demo/navsim-scenario.json DESTINATION tools COMPONENT navsim
          EXCLUDE_FROM_ALL)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
