# Installing and packaging. `cmake --install` puts the plug-in, kelmora-render,
# its scene reader and its manual page (where the renderer is built), and the documents in
# conventional places; CPack makes one archive per target with the same files
# (.tar.gz for the ELF targets, .zip for Windows) and, where kelmora-render is
# built, a Debian package. Binaries in the packages are stripped.

# A MODULE library installs as a LIBRARY on every platform, the DLL included.
install(TARGETS kelmora LIBRARY DESTINATION ${KELMORA_PLUGIN_INSTALL_DIR} COMPONENT plugin)
set(kelmora_package_contents kelmora)

if(TARGET kelmora-render)
  set(with_renderer ON)
  set(kelmora_man_page ${CMAKE_BINARY_DIR}/kelmora-render.1.gz)
  add_custom_command(
    OUTPUT ${kelmora_man_page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:kelmora-render>
            -DINCLUDE=${PROJECT_SOURCE_DIR}/man/kelmora-render.h2m -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${kelmora_man_page} -P ${PROJECT_SOURCE_DIR}/cmake/man-page.cmake
    DEPENDS kelmora-render ${PROJECT_SOURCE_DIR}/man/kelmora-render.h2m
            ${PROJECT_SOURCE_DIR}/cmake/man-page.cmake
    COMMENT "Writing the manual page of kelmora-render")
  install(TARGETS kelmora-render RUNTIME DESTINATION ${KELMORA_PROGRAM_INSTALL_DIR}
          COMPONENT renderer)
  install(TARGETS kelmora-scene-reader kelmora-image-reader RUNTIME DESTINATION ${KELMORA_READER_INSTALL_DIR}
          COMPONENT renderer)
  # kelmora-render opens its modules, on first use, from the scene reader's folder.
  install(TARGETS kelmora-oiio kelmora-formats LIBRARY DESTINATION ${KELMORA_READER_INSTALL_DIR}
          COMPONENT renderer)
  install(FILES ${kelmora_man_page} DESTINATION ${KELMORA_MAN_INSTALL_DIR} COMPONENT renderer)
  # The scene the documents' commands render, where those commands find it.
  install(DIRECTORY examples DESTINATION ${KELMORA_DOC_INSTALL_DIR} COMPONENT renderer)
  list(APPEND kelmora_package_contents kelmora-render kelmora-scene-reader kelmora-image-reader
       kelmora-oiio kelmora-formats
       ${kelmora_man_page})
  if(TARGET kelmora_python)
    list(APPEND kelmora_package_contents kelmora_python kelmora_blender_addon)
  endif()
else()
  set(with_renderer OFF)
endif()

# The documents as they ship (cmake/packaged-document.cmake): the README and
# each page of docs/, with its note. Their links resolve because the docs
# folder goes beside the README.
set(kelmora_shipped_docs ${CMAKE_BINARY_DIR}/shipped-docs)
file(GLOB kelmora_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
function(kelmora_ship_document source output kind)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DDOCUMENT=${source} -DOUTPUT=${output} -DKIND=${kind}
            -DWITH_RENDERER=${with_renderer} -P ${PROJECT_SOURCE_DIR}/cmake/packaged-document.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/packaged-document.cmake
    COMMENT "Writing ${kind} ${output} of the packages")
endfunction()
kelmora_ship_document(${PROJECT_SOURCE_DIR}/README.md ${kelmora_shipped_docs}/README.md readme)
list(APPEND kelmora_package_contents ${kelmora_shipped_docs}/README.md)
# Listed one by one, so that a page since removed from docs/ is not shipped.
set(kelmora_shipped_pages)
foreach(page ${kelmora_doc_pages})
  get_filename_component(page_name ${page} NAME)
  kelmora_ship_document(${page} ${kelmora_shipped_docs}/docs/${page_name} page)
  list(APPEND kelmora_shipped_pages ${kelmora_shipped_docs}/docs/${page_name})
endforeach()
list(APPEND kelmora_package_contents ${kelmora_shipped_pages})
install(FILES ${kelmora_shipped_docs}/README.md DESTINATION ${KELMORA_DOC_INSTALL_DIR}
        COMPONENT plugin)
install(FILES ${kelmora_shipped_pages} DESTINATION ${KELMORA_DOC_INSTALL_DIR}/docs
        COMPONENT plugin)
install(DIRECTORY docs/ DESTINATION ${KELMORA_DOC_INSTALL_DIR}/docs COMPONENT plugin
        FILES_MATCHING PATTERN "*.png")

# Everything the install rules copy: what scripts/package builds.
add_custom_target(kelmora_package_contents ALL DEPENDS ${kelmora_package_contents})

string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" kelmora_package_target)
set(KELMORA_PACKAGE_TARGET ${kelmora_package_target}
    CACHE STRING "Target name in the package file name")
set(KELMORA_PACKAGE_MAINTAINER "kelmora maintainers <kelmora@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME kelmora)
set(CPACK_PACKAGE_VENDOR kelmora)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lens-shader plug-in: a fisheye with a magnified centre, clipped to the inscribed ellipse")
set(CPACK_PACKAGE_FILE_NAME "kelmora-${PROJECT_VERSION}-${KELMORA_PACKAGE_TARGET}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
# Only these components, in one package, whatever else the tree installs.
set(CPACK_COMPONENTS_ALL plugin)
if(with_renderer)
  list(APPEND CPACK_COMPONENTS_ALL renderer)
endif()
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-generator-options.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()

if(with_renderer)
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_PACKAGE_NAME kelmora)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELMORA_PACKAGE_MAINTAINER})
  set(CPACK_PACKAGE_DESCRIPTION
      "kelmora bends each eye ray of a ray-tracing renderer toward the view axis by "
      "a factor that grows with the square of its distance from the image centre, "
      "and can black out everything outside the ellipse inscribed in the frame. "
      "This package holds the plug-in and kelmora-render, a small renderer that "
      "loads it as a production renderer would and renders the built-in scene or "
      "OBJ, glTF and PLY files through the lens; the kelmora Python module "
      "(maps, warps and bent rays on numpy arrays) and kelmora_lens, a Blender add-on "
      "that renders through the lens.")
  string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
  # dpkg-shlibdeps works out the libraries; the labels' font is found by name.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The Python module runs on the system's Python 3 with numpy; the add-on
  # in Debian's Blender.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, python3, python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS blender)
  # What Python leaves beside the add-on goes with the package.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
