#!/usr/bin/env bash
# The README's shot job, examples/slurm/render-shot.sh and submit-shot.sh, on a
# private single-node Slurm cluster (private_cluster.sh). Eight frames with a
# keyed lens amount go to the cluster in chunks of three (tasks 0 to 2):
#  - task 1's renderer stops once the first frame of its chunk is written,
#    and the test cancels that task: its first frame stays, its last is not
#    there;
#  - frame 2 is then cut to half its size, as a node that failed while its
#    file was copied would leave it;
#  - the shot submitted again renders the missing and the cut-short frames
#    only (each frame that was whole keeps its file), and every frame is then
#    byte for byte the frame of a one-process render of the range;
#  - each task's progress lines are JSON objects.
# Usage: shot_test.sh KELMORA_RENDER SOURCE_DIR
# The daemons run as root: as anyone else the test is skipped (exit 77).
set -euo pipefail

source_dir=$(realpath "$2")
source "$source_dir/tests/slurm/private_cluster.sh"
source "$source_dir/tests/slurm/slurm_jobs.sh"
farm_test_needs_root
renderer=$(realpath "$1")
examples=$source_dir/examples/slurm

# 16 samples make a frame take long enough (tens of milliseconds) for the
# stopped task to be caught within its chunk.
export WIDTH=96 HEIGHT=72 SPP=16 FIRST=1 LAST=8 CHUNK=3 FORMAT=exr
export SCENE=$source_dir/examples/colonnade.obj AMOUNT=0.2@1,0.9@8:ease
PATH=$(dirname "$renderer"):$PATH
stopped_task=1 # frames 4 to 6
cut_frame=2

state=$(mktemp -d "${TMPDIR:-/tmp}/kelmora-shot.XXXXXX")
chmod 0755 "$state"
shot=$state/shot
mkdir -p "$shot"

trap 'farm_test_finish "$state" "$state"' EXIT
trap 'exit 143' TERM INT

# The file of frame $1 in folder $2 (the shot's frames/ by default).
frame_file() {
    printf '%s/shot.%04d.%s' "${2:-$shot/frames}" "$1" "$FORMAT"
}

# A renderer that, in the stopped task, stops (SIGSTOP, by its process id)
# as soon as its JSON progress says the chunk's first frame is written.
write_stopping_renderer() {
    local bin=$1
    mkdir -p "$bin"
    cat >"$bin/kelmora-render" <<RENDERER
#!/bin/bash
if [ "\$SLURM_ARRAY_TASK_ID" != $stopped_task ]; then
    exec "$renderer" "\$@"
fi
mkfifo "$state/progress.fifo"
"$renderer" "\$@" 2>"$state/progress.fifo" &
pid=\$!
while IFS= read -r line; do
    printf '%s\n' "\$line" >&2
    if [[ \$line == *'"event":"frame_done"'* ]]; then
        kill -STOP "\$pid"
        touch "$state/stopped"
    fi
done <"$state/progress.fifo"
wait "\$pid"
RENDERER
    chmod +x "$bin/kelmora-render"
}

# Submits the shot from its folder; prints the job id.
submit_shot() {
    local said
    said=$(cd "$shot" && cluster_run "$examples/submit-shot.sh" --cpus-per-task=1)
    sed -n 's/^shot: job \([0-9]*\), .*$/\1/p' <<<"$said"
}

wait_for_job() {
    cluster_wait_for 90 job_finished "$1" || fail "job $1 did not finish within 90 s"
}

render_reference() {
    mkdir -p "$state/reference"
    "$renderer" --scene "$SCENE" --width "$WIDTH" --height "$HEIGHT" --spp "$SPP" \
        --amount "$AMOUNT" --threads 2 --quiet --frames "$FIRST-$LAST" \
        --out "$state/reference/shot.####.$FORMAT" >/dev/null ||
        fail "the one-process render of frames $FIRST-$LAST failed"
}

# Each frame file's inode, which a frame rendered again (a new file renamed
# into place) changes and a skipped frame keeps.
inodes_of() {
    local frame
    for frame in "$@"; do
        stat -c '%i' "$(frame_file "$frame")"
    done | paste -sd ' '
}

# Every line of the files given that starts with '{' must be one JSON object
# with an event and a frame; prints how many there were.
count_json_lines() {
    python3 - "$@" <<'PYTHON'
import json, sys
count = 0
for name in sys.argv[1:]:
    for line in open(name, encoding="utf-8", errors="replace"):
        if line.startswith("{"):
            record = json.loads(line)
            assert "event" in record and "frame" in record, line
            count += 1
print(count)
PYTHON
}

check_cancelled_chunk() {
    local job=$1
    expect_states "$job" "CANCELLEDx1 COMPLETEDx2" "first submission"
    [ -s "$(frame_file 4)" ] || fail "the stopped task's first frame, 4, is not there"
    [ ! -e "$(frame_file 6)" ] ||
        fail "the stopped task wrote frame 6: it went on rendering after it was stopped"
    echo "ok: task $stopped_task was cancelled after frame 4; the shot is incomplete"
}

check_complete_shot() {
    local job=$1 kept_before=$2 frame expected=()
    expect_states "$job" "COMPLETEDx3" "second submission"
    for ((frame = FIRST; frame <= LAST; frame++)); do
        cmp "$(frame_file "$frame")" "$(frame_file "$frame" "$state/reference")" ||
            fail "frame $frame differs from the one-process render"
        expected+=("$(basename "$(frame_file "$frame")")")
    done
    local listed
    listed=$(find "$shot/frames" -name "shot.*.$FORMAT" -printf '%f\n' | sort | paste -sd ' ')
    [ "$listed" = "${expected[*]}" ] || fail "frames/ holds '$listed', not '${expected[*]}'"
    [ "$(inodes_of 1 3 4 7 8)" = "$kept_before" ] ||
        fail "a frame that was whole was rendered again"
    grep -q '"event":"frame_skipped".*"file":"frames/shot.0001.exr"' \
        "$shot/slurm-${job}_0.out" || fail "task 0 did not report frame 1 skipped"
    echo "ok: the resubmitted shot rendered frames 2, 5 and 6 only; all $LAST frames are" \
        "byte for byte the one-process render"
}

started=$SECONDS
render_reference
cluster_start "$state/cluster" || fail "the cluster did not come up"
echo "ok: the cluster came up in $((SECONDS - started)) s"

write_stopping_renderer "$state/stopping-node"
first_job=$(PATH=$state/stopping-node:$PATH submit_shot)
[ -n "$first_job" ] || fail "submit-shot.sh did not report its job id"
cluster_wait_for 60 test -e "$state/stopped" || fail "task $stopped_task never stopped"
cluster_run scancel "${first_job}_$stopped_task"
wait_for_job "$first_job"
check_cancelled_chunk "$first_job"

truncate -s "$(($(stat -c %s "$(frame_file "$cut_frame")") / 2))" "$(frame_file "$cut_frame")"
kept_before=$(inodes_of 1 3 4 7 8)
second_job=$(submit_shot)
[ -n "$second_job" ] || fail "submit-shot.sh did not report its job id"
wait_for_job "$second_job"
check_complete_shot "$second_job" "$kept_before"
echo "ok: $(count_json_lines "$shot"/slurm-*.out) progress lines, each a JSON object"
echo "ok: done in $((SECONDS - started)) s"
