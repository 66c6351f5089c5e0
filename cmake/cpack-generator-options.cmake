# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE). Archives
# unpack into a folder of their own; a Debian package installs from the root.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
