# Warnings are errors in project code only (not in GoogleTest or other
# third-party sources built alongside).
function(kelmora_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wdouble-promotion -Werror)
endfunction()

# Where ctest finds the plug-in binary the tests load.
set(KELMORA_PLUGIN_DIR ${CMAKE_BINARY_DIR})

# kelmora_link_host(<executable> <library>): the executable exports the host
# functions the static library defines, as a renderer exports its own, so
# that the plug-in binds to them when the executable loads it. The library is
# linked whole: the plug-in calls them, not the executable's own code.
function(kelmora_link_host target library)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
endfunction()

# kelmora_plugin_code(<target>): how every part of the plug-in is compiled.
# It exports only what it marks, and carries no C++ runtime machinery. On
# Windows, link-time optimisation lets the shader's calls take the forwarding
# entries' common path (load the cached address, test it, call it) inline,
# instead of calling an entry that then jumps on to the host.
function(kelmora_plugin_code target)
  kelmora_project_target(${target})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  if(WIN32)
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()

# kelmora_use_built_modules(<target>): a test, benchmark or fuzzing program,
# which does not lie beside kelmora-render, opens the modules
# (host/common/modules.h) this build made.
function(kelmora_use_built_modules target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/host/common/built_modules.cpp)
  target_compile_definitions(${target} PRIVATE
    KELMORA_BUILT_OIIO_MODULE="$<TARGET_FILE:kelmora-oiio>"
    KELMORA_BUILT_FORMATS_MODULE="$<TARGET_FILE:kelmora-formats>"
    KELMORA_BUILT_IMAGE_READER="$<TARGET_FILE:kelmora-image-reader>")
  add_dependencies(${target} kelmora-oiio kelmora-formats kelmora-image-reader)
endfunction()
