# Writes a document as it ships in the packages: the README, or a page of
# docs/. Under its title goes a note: the README's says what the package holds
# and which commands belong to the source tree; a page's points to the
# README's. Where the package holds kelmora-render, the renderer's commands
# read as an installed kelmora-render runs them. The links resolve because
# the docs folder is installed beside the README. Run with cmake -P:
#   -DDOCUMENT=<file.md> -DOUTPUT=<file> -DKIND=<readme|page> -DWITH_RENDERER=<ON|OFF>
file(READ ${DOCUMENT} text)
if(WITH_RENDERER)
  string(REPLACE "build/native/kelmora-render" "kelmora-render" text "${text}")
endif()
if(KIND STREQUAL "page")
  set(note
      "> This document comes with kelmora's package: the note at the top of\n"
      "> [the README](../README.md) says which of its commands run as shown.\n")
elseif(WITH_RENDERER)
  set(note
      "> This README comes with kelmora's package. The package installs\n"
      "> `kelmora-render` (in `bin/`), the plug-in it loads by default\n"
      "> (`lib/kelmora/kelmora.so`) and the manual page `kelmora-render(1)`, so\n"
      "> the `kelmora-render` commands here and in `docs/` run as shown. The\n"
      "> scene they read is in `examples/` beside this README: from another\n"
      "> folder, give its full path (`/usr/share/doc/kelmora/examples/colonnade.obj`\n"
      "> when installed in `/usr`). Commands that start with `scripts/`, and paths\n"
      "> under `build/`, belong to kelmora's source tree, where they build and\n"
      "> test it.\n")
else()
  set(note
      "> This README comes with kelmora's package, which holds the plug-in and\n"
      "> its documents. kelmora-render, the commands that start with `scripts/`\n"
      "> and the paths under `build/` belong to kelmora's source tree, where they\n"
      "> build and test it.\n")
endif()
string(CONCAT note ${note})
# The note goes under the title line.
string(FIND "${text}" "\n" title_end)
math(EXPR body_start "${title_end} + 1")
string(SUBSTRING "${text}" 0 ${body_start} title)
string(SUBSTRING "${text}" ${body_start} -1 body)
file(WRITE ${OUTPUT} "${title}\n${note}${body}")
