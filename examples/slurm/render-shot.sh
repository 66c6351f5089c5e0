#!/bin/bash
#SBATCH --array=0-11 --cpus-per-task=8
# render-shot.sh: array task N renders chunk N of the shot, CHUNK frames from
# FIRST + N * CHUNK (up to LAST), into frames/shot.####.exr (.png with
# FORMAT=png). Frames already whole on disk are skipped, so the same array
# submitted again renders only what a failed or cancelled task left undone.
# Progress goes to the task's output as JSON lines. The environment overrides
# any of the settings below: sbatch passes it on to the tasks.
set -euo pipefail
FIRST=${FIRST:-1} LAST=${LAST:-48} CHUNK=${CHUNK:-4}
WIDTH=${WIDTH:-1920} HEIGHT=${HEIGHT:-1080} SPP=${SPP:-64}
SCENE=${SCENE:-court.glb} FORMAT=${FORMAT:-exr} AMOUNT=${AMOUNT:-0@1,0.75@48:ease}
first=$((FIRST + SLURM_ARRAY_TASK_ID * CHUNK))
last=$((first + CHUNK - 1 < LAST ? first + CHUNK - 1 : LAST))
if ((first > LAST)); then
    echo "task $SLURM_ARRAY_TASK_ID: no frames: the shot ends at $LAST"
    exit 0
fi
mkdir -p frames
kelmora-render --scene "$SCENE" --width "$WIDTH" --height "$HEIGHT" --spp "$SPP" \
    --amount "$AMOUNT" --threads "$SLURM_CPUS_PER_TASK" --frames "$first-$last" \
    --skip-existing --progress json --out "frames/shot.####.$FORMAT"
