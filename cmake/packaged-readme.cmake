# Writes the README as it ships in the packages: under its title, a note on
# what the package holds and which commands belong to the source tree; the
# renderer's commands read as an installed kelmora-render runs them when the
# package holds it. Its links (docs/...) resolve because the docs folder is
# installed beside it. Run with cmake -P:
#   -DREADME=<README.md> -DOUTPUT=<file> -DWITH_RENDERER=<ON|OFF>
file(READ ${README} text)
if(WITH_RENDERER)
  string(REPLACE "build/native/kelmora-render" "kelmora-render" text "${text}")
  set(note
      "> This README comes with kelmora's package. The package installs\n"
      "> `kelmora-render` (in `bin/`), the plug-in it loads by default\n"
      "> (`lib/kelmora/kelmora.so`) and the manual page `kelmora-render(1)`, so\n"
      "> the `kelmora-render` commands below run as shown. The scene they read\n"
      "> is in `examples/` beside this README: from another folder, give its\n"
      "> full path (`/usr/share/doc/kelmora/examples/colonnade.obj` when\n"
      "> installed in `/usr`). Commands that start with `scripts/`, and paths\n"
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
