# shellcheck shell=bash
# What the farm tests ask of the jobs they submit to the private cluster
# (private_cluster.sh, sourced first), sourced by bash scripts.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The job states of a job (one line per array task), e.g. COMPLETED.
job_states() {
    cluster_run squeue --noheader --states=all --jobs="$1" --format=%T
}

job_finished() {
    local states
    states=$(job_states "$1") || return 1
    [ -n "$states" ] && ! grep -qvE '^(COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL)$' <<<"$states"
}

# Fails unless the job's tasks are in the states given, counted and sorted by
# name: "CANCELLEDx1 COMPLETEDx2".
expect_states() {
    local job=$1 expected=$2 what=$3 states
    states=$(job_states "$job" | sort | uniq -c | awk '{ print $2 "x" $1 }' | paste -sd ' ')
    [ "$states" = "$expected" ] || fail "$what: job $job is '$states', not '$expected'"
}

# The last lines of each job output file (slurm-*.out) under folder $1.
show_job_outputs() {
    local folder=$1 output
    for output in "$folder"/*/slurm-*.out "$folder"/slurm-*.out; do
        [ -s "$output" ] || continue
        echo "--- ${output#"$folder"/}" >&2
        tail -n 5 "$output" >&2
    done
}

# The daemons of the private cluster run as root: as anyone else the test is
# skipped (exit 77).
farm_test_needs_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the private Slurm cluster runs its daemons as root; run this test as root"
        exit 77
    fi
}

# The test's EXIT trap: on failure it shows the cluster's logs and the job
# outputs under folder $1; it stops the cluster and removes folder $2.
farm_test_finish() {
    local status=$? outputs=$1 state=$2
    trap - EXIT TERM INT
    if ((status != 0)); then
        cluster_show_logs
        show_job_outputs "$outputs"
    fi
    cluster_stop
    rm -rf "$state"
    exit "$status"
}
