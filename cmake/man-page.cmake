# Writes kelmora-render's manual page, gzipped, from its --help and the
# sections in man/kelmora-render.h2m, with help2man. Run with cmake -P:
#   -DPROGRAM=<kelmora-render> -DINCLUDE=<.h2m file> -DVERSION=<x.y.z> -DOUTPUT=<page.1.gz>
set(page ${OUTPUT}.troff)
execute_process(
  COMMAND help2man --no-info --version-string=${VERSION}
          "--name=render a scene through the kelmora lens-shader plug-in"
          --include=${INCLUDE} --output=${page} ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man could not write the manual page of ${PROGRAM}")
endif()

# The help shows the plug-in default as this build's absolute path, which
# means nothing where the page is installed; its text says where it looks.
file(READ ${page} text)
get_filename_component(program_folder ${PROGRAM} DIRECTORY)
file(REAL_PATH ${program_folder} program_folder)
string(REPLACE "-" "\\-" build_plugin "=${program_folder}/kelmora.so")
string(REPLACE "${build_plugin}" "" text "${text}")
file(WRITE ${page} "${text}")

execute_process(COMMAND gzip -9 --no-name --stdout ${page} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip could not compress ${page}")
endif()
file(REMOVE ${page})
