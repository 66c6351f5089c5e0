#!/usr/bin/env bash
# A document shows the farm's job files as they are: each file given must be
# identical to one of the document's fenced code blocks.
# Usage: readme_shows_examples.sh DOCUMENT FILE...
set -euo pipefail

document=$1
shift
blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT
# Each fenced block's lines, without its fences, into a file of its own.
awk -v dir="$blocks" '
    /^```/ { if (inside) { inside = 0; close(file) } else { inside = 1; file = dir "/" ++n; printf "" >file } next }
    inside { print >file }' "$document"

status=0
for example in "$@"; do
    shown=no
    for block in "$blocks"/*; do
        if cmp -s "$example" "$block"; then
            shown=yes
            break
        fi
    done
    if [ "$shown" = yes ]; then
        echo "ok: ${document##*/} shows ${example##*/} as it is"
    else
        echo "FAIL: no code block in $document is identical to $example"
        status=1
    fi
done
exit "$status"
