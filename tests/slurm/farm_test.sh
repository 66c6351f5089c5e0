#!/usr/bin/env bash
# The farm example of docs/farm.md, examples/slurm/, on a private single-node
# Slurm cluster (private_cluster.sh). Three frames go to the cluster at once,
# each from a folder of its own, in four bands of unequal height:
#  - as EXR and as PNG: every band and the merge complete, and the merged
#    frame is byte for byte the frame rendered in one piece;
#  - as EXR on a "node" whose renderer cannot load the plug-in for band 2:
#    that task fails and leaves no file, Slurm cancels the merge, and a merge
#    forced onto the other bands refuses, naming the uncovered pixel count.
# Usage: farm_test.sh KELMORA_RENDER SOURCE_DIR
# The daemons run as root: as anyone else the test is skipped (exit 77).
set -euo pipefail

source_dir=$(realpath "$2")
source "$source_dir/tests/slurm/private_cluster.sh"
source "$source_dir/tests/slurm/slurm_jobs.sh"
farm_test_needs_root
renderer=$(realpath "$1")
examples=$source_dir/examples/slurm

export WIDTH=96 HEIGHT=70 SPP=4 BANDS=4 SCENE=$source_dir/examples/colonnade.obj
PATH=$(dirname "$renderer"):$PATH
failing_band=2

state=$(mktemp -d "${TMPDIR:-/tmp}/kelmora-slurm.XXXXXX")
chmod 0755 "$state"
frames=$state/frames

trap 'farm_test_finish "$frames" "$state"' EXIT
trap 'exit 143' TERM INT

# Submits the frame of format $2 from folder $1 with examples/slurm/submit.sh;
# prints the bands' job id and the merge's.
submit_frame() {
    local folder=$frames/$1 format=$2 said
    mkdir -p "$folder"
    said=$(cd "$folder" && FORMAT=$format cluster_run "$examples/submit.sh" \
        --array=0-$((BANDS - 1)) --cpus-per-task=1)
    sed -n 's/^bands: job \([0-9]*\); merge: job \([0-9]*\)$/\1 \2/p' <<<"$said"
}

# A renderer that, in band 2 only, is sent to a plug-in that is not there.
write_failing_renderer() {
    local bin=$1
    mkdir -p "$bin"
    cat >"$bin/kelmora-render" <<EOF
#!/bin/sh
if [ "\$SLURM_ARRAY_TASK_ID" = $failing_band ]; then
    set -- "\$@" --plugin /nonexistent/kelmora.so
fi
exec "$renderer" "\$@"
EOF
    chmod +x "$bin/kelmora-render"
}

render_whole() {
    local out=$1
    "$renderer" --scene "$SCENE" --width "$WIDTH" --height "$HEIGHT" --spp "$SPP" --quiet \
        --threads 2 --out "$out" >/dev/null
}

check_merged_frame() {
    local name=$1 format=$2 bands=$3 merge=$4
    expect_states "$bands" "COMPLETEDx$BANDS" "$name bands"
    expect_states "$merge" "COMPLETEDx1" "$name merge"
    render_whole "$state/whole.$format"
    cmp "$frames/$name/frame.$format" "$state/whole.$format" ||
        fail "$name: the merged frame differs from the one-piece render"
    echo "ok: $name: $BANDS bands merged into the same bytes as the one-piece render"
}

check_failed_band() {
    local name=$1 bands=$2 merge=$3 folder=$frames/$1
    expect_states "$bands" "COMPLETEDx$((BANDS - 1)) FAILEDx1" "$name bands"
    grep -q "^kelmora-render: .*/nonexistent/kelmora.so" "$folder/slurm-${bands}_$failing_band.out" ||
        fail "$name: band $failing_band failed, but not for want of its plug-in"
    expect_states "$merge" "CANCELLEDx1" "$name merge"
    local present
    present=$(find "$folder/parts" -mindepth 1 -printf '%P\n' | sort | paste -sd ' ')
    [ "$present" = "band-0.exr band-1.exr band-3.exr" ] ||
        fail "$name: parts/ holds '$present', not the three good bands alone"
    [ ! -e "$folder/frame.exr" ] || fail "$name: a frame was written"

    local y0=$((failing_band * HEIGHT / BANDS)) y1=$(((failing_band + 1) * HEIGHT / BANDS))
    local uncovered=$((WIDTH * (y1 - y0))) said
    local expected="the pieces leave $uncovered of the $((WIDTH * HEIGHT)) pixels of the"
    expected+=" ${WIDTH}x$HEIGHT frame uncovered"
    if said=$(cd "$folder" && "$renderer" --merge --out frame.exr parts/band-*.exr 2>&1); then
        fail "$name: the merge of a partial set succeeded"
    fi
    [[ $said == *"$expected"* && $(wc -l <<<"$said") -eq 1 ]] ||
        fail "$name: the forced merge said '$said', not one line with '$expected'"
    [ ! -e "$folder/frame.exr" ] || fail "$name: the refused merge wrote a frame"
    echo "ok: $name: band $failing_band failed, Slurm cancelled the merge, the forced merge refused"
}

started=$SECONDS
cluster_start "$state/cluster" || fail "the cluster did not come up"
echo "ok: the cluster came up in $((SECONDS - started)) s"

write_failing_renderer "$state/failing-node"
read -r exr_bands exr_merge <<<"$(submit_frame exr exr)"
read -r png_bands png_merge <<<"$(submit_frame png png)"
read -r bad_bands bad_merge <<<"$(PATH=$state/failing-node:$PATH submit_frame failing exr)"
[ -n "$bad_merge" ] || fail "submit.sh did not report its job ids"

for job in "$exr_bands" "$exr_merge" "$png_bands" "$png_merge" "$bad_bands" "$bad_merge"; do
    cluster_wait_for 60 job_finished "$job" || fail "job $job did not finish within 60 s"
done
check_merged_frame exr exr "$exr_bands" "$exr_merge"
check_merged_frame png png "$png_bands" "$png_merge"
check_failed_band failing "$bad_bands" "$bad_merge"
echo "ok: done in $((SECONDS - started)) s"
