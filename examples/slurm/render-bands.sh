#!/bin/bash
#SBATCH --array=0-7 --cpus-per-task=8
# render-bands.sh: array task N renders band N of BANDS of the frame into
# parts/band-N.exr (.png with FORMAT=png). The environment overrides any of
# the settings below: sbatch passes it on to the tasks.
set -euo pipefail
WIDTH=${WIDTH:-1920} HEIGHT=${HEIGHT:-1080} SPP=${SPP:-64} BANDS=${BANDS:-8}
SCENE=${SCENE:-court.glb} FORMAT=${FORMAT:-exr}
band=$SLURM_ARRAY_TASK_ID
y0=$((band * HEIGHT / BANDS))
y1=$(((band + 1) * HEIGHT / BANDS))
mkdir -p parts
kelmora-render --scene "$SCENE" --width "$WIDTH" --height "$HEIGHT" --spp "$SPP" --quiet \
    --threads "$SLURM_CPUS_PER_TASK" --region "0,$y0,$WIDTH,$y1" --out "parts/band-$band.$FORMAT"
