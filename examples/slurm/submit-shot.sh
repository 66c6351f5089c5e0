#!/bin/bash
# submit-shot.sh: submits render-shot.sh (beside this file) as an array of one
# task per CHUNK frames from FIRST to LAST. Submitted again in the same folder
# it renders only the frames not yet whole, after a task failed or was
# cancelled. Options given to this script go to sbatch: --cpus-per-task=32.
set -euo pipefail
FIRST=${FIRST:-1} LAST=${LAST:-48} CHUNK=${CHUNK:-4}
for setting in FIRST LAST CHUNK; do
    if ! [[ ${!setting} =~ ^(0|[1-9][0-9]{0,6})$ ]]; then
        echo "submit-shot.sh: $setting must be a whole number, not '${!setting}'" >&2
        exit 2
    fi
done
if ((LAST < FIRST || CHUNK < 1)); then
    echo "submit-shot.sh: needs FIRST <= LAST and CHUNK >= 1" >&2
    exit 2
fi
tasks=$(((LAST - FIRST + CHUNK) / CHUNK))
shot=$(sbatch --parsable --array="0-$((tasks - 1))" "$@" "$(dirname "$0")/render-shot.sh")
echo "shot: job $shot, $tasks tasks of up to $CHUNK frames"
