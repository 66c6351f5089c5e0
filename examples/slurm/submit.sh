#!/bin/bash
# submit.sh: submits render-bands.sh (beside this file), then the merge of its
# bands into frame.exr (or .png), which starts once every band has succeeded.
# If one fails, Slurm cancels the merge instead of leaving it queued for ever.
# Options given to this script go to the bands' sbatch: --array=0-3 for BANDS=4.
set -euo pipefail
FORMAT=${FORMAT:-exr}
bands=$(sbatch --parsable "$@" "$(dirname "$0")/render-bands.sh")
merge=$(sbatch --parsable --dependency="afterok:$bands" --kill-on-invalid-dep=yes \
    --wrap "kelmora-render --merge --out frame.$FORMAT parts/band-*.$FORMAT")
echo "bands: job $bands; merge: job $merge"
