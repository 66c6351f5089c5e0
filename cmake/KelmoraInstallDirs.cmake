# Where `cmake --install` and the packages put each file, relative to the
# prefix. kelmora-render finds the plug-in from its own place through
# KELMORA_PLUGIN_DIR_FROM_PROGRAM.
if(WIN32)
  set(KELMORA_PLUGIN_INSTALL_DIR bin)
  set(KELMORA_DOC_INSTALL_DIR doc)
else()
  set(KELMORA_PROGRAM_INSTALL_DIR bin)
  set(KELMORA_PLUGIN_INSTALL_DIR lib/kelmora)
  set(KELMORA_DOC_INSTALL_DIR share/doc/kelmora)
  set(KELMORA_MAN_INSTALL_DIR share/man/man1)
  cmake_path(RELATIVE_PATH KELMORA_PLUGIN_INSTALL_DIR BASE_DIRECTORY ${KELMORA_PROGRAM_INSTALL_DIR}
             OUTPUT_VARIABLE KELMORA_PLUGIN_DIR_FROM_PROGRAM)
endif()
