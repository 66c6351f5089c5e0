# Where `cmake --install` and the packages put each file, relative to the
# prefix. kelmora-render finds the plug-in and its scene reader from its own
# place through KELMORA_PLUGIN_DIR_FROM_PROGRAM and
# KELMORA_READER_DIR_FROM_PROGRAM. The scene reader is a program only
# kelmora-render runs, so it goes where Debian keeps a package's private
# programs, /usr/lib/<package>, beside the plug-in.
if(WIN32)
  set(KELMORA_PLUGIN_INSTALL_DIR bin)
  set(KELMORA_DOC_INSTALL_DIR doc)
else()
  set(KELMORA_PROGRAM_INSTALL_DIR bin)
  set(KELMORA_PLUGIN_INSTALL_DIR lib/kelmora)
  set(KELMORA_READER_INSTALL_DIR lib/kelmora)
  set(KELMORA_DOC_INSTALL_DIR share/doc/kelmora)
  set(KELMORA_MAN_INSTALL_DIR share/man/man1)
  # The system Python's own folder (Debian's), which its Blender reads too,
  # and Debian Blender's add-ons.
  set(KELMORA_PYTHON_INSTALL_DIR lib/python3/dist-packages)
  set(KELMORA_BLENDER_ADDON_INSTALL_DIR share/blender/scripts/addons)
  cmake_path(RELATIVE_PATH KELMORA_PLUGIN_INSTALL_DIR BASE_DIRECTORY ${KELMORA_PROGRAM_INSTALL_DIR}
             OUTPUT_VARIABLE KELMORA_PLUGIN_DIR_FROM_PROGRAM)
  cmake_path(RELATIVE_PATH KELMORA_READER_INSTALL_DIR BASE_DIRECTORY ${KELMORA_PROGRAM_INSTALL_DIR}
             OUTPUT_VARIABLE KELMORA_READER_DIR_FROM_PROGRAM)
endif()
