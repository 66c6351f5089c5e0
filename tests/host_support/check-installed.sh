#!/usr/bin/env bash
# Checks an installed kelmora as its user meets it:
#  - kelmora-render renders without --plugin, from any folder, and the
#    documents' scene command runs from the documents folder;
#  - it looks for the plug-in beside itself first, then in ../lib/kelmora,
#    and a missing plug-in's error points to --plugin;
#  - it finds its scene reader, kelmora-scene-reader, in ../lib/kelmora
#    (beside itself in a build tree), which loads none of the renderer's
#    libraries, and a missing reader refuses a scene in one line;
#  - it reaches OpenImageIO and the EXR, TIFF and JPEG encoders only through
#    its modules in ../lib/kelmora, and renders a PNG without them;
#  - the manual page is there and readable;
#  - the Python module imports and finds the installed plug-in, and the
#    Blender add-on is where Debian's Blender looks;
#  - every relative link of the installed documents resolves, and the README
#    and docs/*.md show the renderer's commands as the installed program runs
#    them, each page with a note that points to the README's.
# Usage: check-installed.sh PREFIX [BUILD_DIR]
#   With BUILD_DIR, first installs that build tree into PREFIX (emptied).
set -uo pipefail
prefix=$1
fail=0
problem() {
    echo "FAIL: $*"
    fail=1
}

# Without readelf every check of a binary's libraries would pass unread.
command -v readelf >/dev/null || {
    echo "FAIL: readelf (binutils) is needed to check the installed binaries"
    exit 1
}

if [ $# -ge 2 ]; then
    rm -rf "$prefix"
    cmake --install "$2" --prefix "$prefix" >/dev/null || {
        echo "FAIL: cmake --install $2 --prefix $prefix"
        exit 1
    }
fi
prefix=$(cd "$prefix" && pwd)
program=$prefix/bin/kelmora-render
docs=$prefix/share/doc/kelmora
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
small=(--width 32 --height 24 --spp 1 --quiet)

is_png() {
    [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
}

# Runs kelmora-render; keeps its exit status, standard output and error.
run() {
    "$@" >"$scratch/out" 2>"$scratch/err"
    status=$?
}

# kelmora-render renders from anywhere, finding its plug-in itself.
check_render() {
    run "$program" --help
    [ "$status" -eq 0 ] && grep -q -- --plugin "$scratch/out" || problem "kelmora-render --help"
    (cd "$scratch" && run "$program" "${small[@]}" --out default.png && exit "$status") ||
        problem "render without --plugin: $(cat "$scratch/err")"
    is_png "$scratch/default.png" || problem "render without --plugin wrote no PNG"
    (cd "$docs" && run "$program" --scene examples/colonnade.obj "${small[@]}" \
        --out "$scratch/scene.png" && exit "$status") ||
        problem "the documents' scene from $docs: $(cat "$scratch/err")"
    is_png "$scratch/scene.png" || problem "the documents' scene wrote no PNG"
}

# After a run meant to write IMAGE: it must have failed with exit status 1
# and one line on standard error that matches the extended regular
# expression PATTERN, and left no IMAGE. WHAT names what was refused.
expect_refusal() {
    local image=$1 pattern=$2 what=$3
    [ "$status" -eq 1 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -qE "$pattern" "$scratch/err" ||
        problem "$what is not one line matching '$pattern': $(cat "$scratch/err")"
    [ ! -e "$image" ] || problem "$what left an image"
}

# A copy of the installed program, plug-in and scene reader under TREE, to
# take apart while the install stays as it is.
copy_installed() {
    local tree=$1
    mkdir -p "$tree/bin" "$tree/lib/kelmora"
    cp "$program" "$tree/bin/"
    cp "$prefix/lib/kelmora/kelmora.so" "$prefix/lib/kelmora/kelmora-scene-reader" \
        "$prefix/lib/kelmora/kelmora-image-reader" "$prefix/lib/kelmora/kelmora-oiio.so" "$prefix/lib/kelmora/kelmora-formats.so" \
        "$tree/lib/kelmora/"
}

# The plug-in beside the program wins over the installed one; with neither,
# the error names --plugin.
check_lookup_order() {
    local tree=$scratch/tree
    copy_installed "$tree"
    echo "not a plug-in" >"$tree/bin/kelmora.so"
    run "$tree/bin/kelmora-render" "${small[@]}" --out "$scratch/beside.png"
    [ "$status" -eq 1 ] && grep -qF "$tree/bin/kelmora.so is not a shared library" "$scratch/err" ||
        problem "a kelmora.so beside the program is not the one loaded: $(cat "$scratch/err")"
    rm "$tree/bin/kelmora.so"
    run "$tree/bin/kelmora-render" "${small[@]}" --out "$scratch/installed.png"
    [ "$status" -eq 0 ] || problem "../lib/kelmora/kelmora.so not found: $(cat "$scratch/err")"
    rm "$tree/lib/kelmora/kelmora.so"
    run "$tree/bin/kelmora-render" "${small[@]}" --out "$scratch/none.png"
    expect_refusal "$scratch/none.png" "no such file.*--plugin" "a missing plug-in"
}

# The scene reader is installed, links only what reading needs, and is found
# from a copy of the tree; without it, a scene is refused in one line.
check_scene_reader() {
    local reader=$prefix/lib/kelmora/kelmora-scene-reader tree=$scratch/reader-tree
    [ -x "$reader" ] || {
        problem "no scene reader at $reader"
        return
    }
    ! readelf -d "$reader" | grep -E 'NEEDED.*(OpenImageIO|embree|tbb|OpenEXR|crypto)' ||
        problem "$reader loads the renderer's libraries"
    copy_installed "$tree"
    local scene=(--scene "$docs/examples/colonnade.obj" "${small[@]}")
    run "$tree/bin/kelmora-render" "${scene[@]}" --out "$scratch/copied.png"
    [ "$status" -eq 0 ] || problem "the reader in ../lib/kelmora is not found: $(cat "$scratch/err")"
    rm "$tree/lib/kelmora/kelmora-scene-reader"
    run "$tree/bin/kelmora-render" "${scene[@]}" --out "$scratch/no-reader.png"
    expect_refusal "$scratch/no-reader.png" "cannot run the scene reader $tree/bin/kelmora-scene-reader" \
        "a missing scene reader"
}

# kelmora-render reaches OpenImageIO, and the EXR, TIFF and JPEG encoders,
# only through its modules and its image reader in ../lib/kelmora: a warp, a
# labelled sheet and an EXR work from a copy of the tree; without the modules
# a PNG render and a warp to PNG still work, and a sheet and an EXR are each
# refused in one line.
check_modules() {
    local tree=$scratch/module-tree
    ! readelf -d "$program" | grep -E 'NEEDED.*lib(OpenImageIO|OpenEXR|tiff|jpeg|assimp)' ||
        problem "$program links a library its modules or its scene reader should bring"
    copy_installed "$tree"
    run "$tree/bin/kelmora-render" "${small[@]}" --out "$scratch/plate.png"
    run "$tree/bin/kelmora-render" --warp "$scratch/plate.png" --out "$scratch/warped.png"
    [ "$status" -eq 0 ] || problem "the image reader is not found: $(cat "$scratch/err")"
    run "$tree/bin/kelmora-render" "${small[@]}" --compare --out "$scratch/sheet.png"
    [ "$status" -eq 0 ] || problem "the OpenImageIO module is not found: $(cat "$scratch/err")"
    run "$tree/bin/kelmora-render" "${small[@]}" --out "$scratch/frame.exr"
    [ "$status" -eq 0 ] || problem "the formats module is not found: $(cat "$scratch/err")"
    rm "$tree/lib/kelmora/kelmora-oiio.so" "$tree/lib/kelmora/kelmora-formats.so"
    run "$tree/bin/kelmora-render" "${small[@]}" --out "$scratch/without.png"
    [ "$status" -eq 0 ] || problem "a PNG render needs a module: $(cat "$scratch/err")"
    run "$tree/bin/kelmora-render" --warp "$scratch/plate.png" --out "$scratch/warped-alone.png"
    [ "$status" -eq 0 ] || problem "a warp to PNG needs a module: $(cat "$scratch/err")"
    run "$tree/bin/kelmora-render" "${small[@]}" --compare --out "$scratch/no-module.png"
    expect_refusal "$scratch/no-module.png" "kelmora-oiio.so: cannot load the OpenImageIO module" \
        "a missing OpenImageIO module"
    run "$tree/bin/kelmora-render" "${small[@]}" --out "$scratch/no-module.exr"
    expect_refusal "$scratch/no-module.exr" "kelmora-formats.so: cannot load the image formats module" \
        "a missing formats module"
}

check_man_page() {
    local page=$prefix/share/man/man1/kelmora-render.1.gz
    local troff
    troff=$(zcat "$page" 2>/dev/null) || {
        problem "no manual page at $page"
        return
    }
    grep -q '^\.TH KELMORA-RENDER "1"' <<<"$troff" || problem "$page has no title line"
    grep -q '^\.SH OPTIONS' <<<"$troff" || problem "$page lists no options"
    grep -q '^\.SH FILES' <<<"$troff" || problem "$page has no FILES section"
}

# Every relative link and picture of a Markdown file must exist.
check_links() {
    local file=$1 folder target
    folder=$(dirname "$file")
    [ -f "$file" ] || {
        problem "$file is not installed"
        return
    }
    while read -r target; do
        case $target in http://* | https://* | '#'*) continue ;; esac
        [ -e "$folder/${target%%#*}" ] || problem "$file links to $target, which is not installed"
    done < <(grep -o '](\([^)]*\))' "$file" | sed 's/^](\(.*\))$/\1/')
}

check_documents() {
    local page pages=("$docs"/docs/*.md)
    [ -f "${pages[0]}" ] || problem "no documents installed in $docs/docs"
    for page in "$docs/README.md" "${pages[@]}"; do
        check_links "$page"
        ! grep -q "build/native/kelmora-render" "$page" ||
            problem "the installed $page runs kelmora-render from build/native"
    done
    grep -q "belong to kelmora's source tree" "$docs/README.md" ||
        problem "the installed README does not say which commands belong to the source tree"
    for page in "${pages[@]}"; do
        grep -qF "[the README](../README.md) says which of its commands run as shown" "$page" ||
            problem "the installed $page does not point to the README's note"
    done
}

# The Python module imports from the installed tree with the system's Python
# and loads the plug-in installed with it; the Blender add-on lies in
# Blender's system add-ons.
check_python_module() {
    local site=$prefix/lib/python3/dist-packages
    [ -z "${KELMORA_WITHOUT_PYTHON:-}" ] || return 0
    if [ -z "$(find "$site" -name 'kelmora.cpython-*.so' 2>/dev/null)" ]; then
        problem "no Python module in $site"
        return
    fi
    (cd "$scratch" && PYTHONPATH=$site /usr/bin/python3 -c "
import kelmora
lens = kelmora.Lens()
assert lens.plugin == '$prefix/lib/kelmora/kelmora.so', lens.plugin
assert lens.stmap(8, 6).shape == (6, 8, 4)") >"$scratch/out" 2>&1 ||
        problem "the installed Python module: $(tail -1 "$scratch/out")"
    [ -f "$prefix/share/blender/scripts/addons/kelmora_lens/__init__.py" ] ||
        problem "no Blender add-on in $prefix/share/blender/scripts/addons"
}

check_render
check_lookup_order
check_python_module
check_scene_reader
check_modules
check_man_page
check_documents
[ "$fail" -eq 0 ] && echo "installed kelmora in $prefix: all checks passed"
exit "$fail"
