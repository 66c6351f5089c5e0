# shellcheck shell=bash
# A private single-node Slurm cluster for tests, sourced by bash scripts.
#
# cluster_start DIR brings up munged, slurmctld and slurmd as children of the
# calling shell, with every file (key, configuration, state, logs) in DIR,
# listening on 127.0.0.1 only, on ports no socket uses, below the range the
# kernel gives outgoing connections, so none can take them meanwhile. munged
# wants every folder above DIR enterable by all. It has no
# accounting database and uses no cgroups. Client commands then reach it
# through SLURM_CONF, which it exports. cluster_stop cancels what is still
# queued and stops the daemons by their process ids; call it from an EXIT
# trap. Every wait is bounded.

CLUSTER_DIR=
CLUSTER_PIDS=()
CLUSTER_NODE=farm-node

cluster_log() {
    echo "slurm-cluster: $*" >&2
}

# Runs a Slurm client command, bounded in time.
cluster_run() {
    timeout 20 "$@"
}

# Waits up to $1 seconds until the command after it succeeds.
cluster_wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if ((SECONDS >= deadline)); then
            return 1
        fi
        sleep 0.2
    done
}

# The local TCP ports of every socket, listening, connected or waiting to
# close, in decimal, from the kernel's tables: a daemon binding one of these
# without SO_REUSEADDR fails with "Address already in use".
cluster_ports_in_use() {
    local table
    for table in /proc/net/tcp /proc/net/tcp6; do
        [ -r "$table" ] || continue
        # Field 2 is LOCAL_ADDRESS:PORT in hex.
        awk 'NR > 1 { split($2, a, ":"); print a[2] }' "$table"
    done | while read -r hex; do echo $((16#$hex)); done
}

# The first port of the kernel's range for outgoing connections' own ports;
# a port below it cannot be taken by a connection between the check and the bind.
cluster_ephemeral_low() {
    local low high
    read -r low high </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || low=32768
    echo "$low"
}

# Prints $1 distinct ports that no socket uses, from 20000 up to the
# ephemeral range (or to 59999 where that range starts too low).
cluster_free_ports() {
    local wanted=$1 used port found=() top
    top=$(cluster_ephemeral_low)
    ((top > 21000)) || top=60000
    used=" $(cluster_ports_in_use | tr '\n' ' ') "
    while ((${#found[@]} < wanted)); do
        port=$((20000 + RANDOM % (top - 20000)))
        [[ $used == *" $port "* || " ${found[*]} " == *" $port "* ]] || found+=("$port")
    done
    echo "${found[@]}"
}

cluster_write_config() {
    local dir=$1 controller_port=$2 node_port=$3
    : >"$dir/plugstack.conf"
    cat >"$dir/slurm.conf" <<EOF
ClusterName=kelmora-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge-run/munge.socket
StateSaveLocation=$dir/controller-state
SlurmdSpoolDir=$dir/node-spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
KillWait=5
NodeName=$CLUSTER_NODE NodeAddr=127.0.0.1 NodeHostname=localhost CPUs=$(nproc) State=UNKNOWN
PartitionName=farm Nodes=$CLUSTER_NODE Default=YES MaxTime=10 State=UP
EOF
}

# munged insists on a private key folder and a socket folder all may enter.
cluster_start_munge() {
    local dir=$1
    mkdir -m 0700 "$dir/munge-key"
    mkdir -m 0755 "$dir/munge-run"
    mungekey --create --keyfile="$dir/munge-key/munge.key" || return 1
    munged --foreground --key-file="$dir/munge-key/munge.key" \
        --socket="$dir/munge-run/munge.socket" --pid-file="$dir/munge-run/munged.pid" \
        --seed-file="$dir/munge-run/munged.seed" --log-file="$dir/log/munged.log" \
        >"$dir/log/munged.output" 2>&1 &
    local pid=$!
    CLUSTER_PIDS+=("$pid")
    cluster_wait_for 10 eval "[ -S '$dir/munge-run/munge.socket' ] || ! kill -0 $pid" 2>/dev/null
    [ -S "$dir/munge-run/munge.socket" ] || {
        cluster_log "munged did not start"
        return 1
    }
}

# With NoCtldInAddrAny and NoInAddrAny a Slurm daemon listens on the address
# its machine's host name resolves to: 127.0.1.1 on many Debian machines, a
# network address on others. So each daemon runs in a UTS namespace of its
# own whose host name is localhost, and listens on 127.0.0.1.
# It replaces the shell it runs in, so that a background job's $! is the
# daemon's process id.
cluster_as_localhost() {
    exec unshare --uts sh -c 'hostname localhost && exec "$@"' cluster-daemon "$@"
}

cluster_node_state() {
    cluster_run sinfo --noheader --nodes="$CLUSTER_NODE" --format=%T 2>/dev/null
}

cluster_node_idle() {
    [ "$(cluster_node_state)" = idle ]
}

cluster_have_tools() {
    local tool missing=()
    for tool in mungekey munged slurmctld slurmd sbatch squeue sinfo scancel unshare; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    cluster_log "missing ${missing[*]}: install slurmctld slurmd slurm-client munge" \
        "(scripts/test native does)"
    return 1
}

cluster_start() {
    cluster_have_tools || return 1
    CLUSTER_DIR=$1
    # munged checks every folder above its socket: all must be enterable.
    mkdir -p "$CLUSTER_DIR"
    chmod 0755 "$CLUSTER_DIR"
    mkdir -p "$CLUSTER_DIR"/{log,run,controller-state,node-spool}
    local ports
    read -r -a ports <<<"$(cluster_free_ports 2)"
    cluster_write_config "$CLUSTER_DIR" "${ports[0]}" "${ports[1]}"
    export SLURM_CONF=$CLUSTER_DIR/slurm.conf
    cluster_start_munge "$CLUSTER_DIR" || return 1
    cluster_as_localhost slurmctld -D -f "$SLURM_CONF" >"$CLUSTER_DIR/log/slurmctld.output" 2>&1 &
    CLUSTER_PIDS+=($!)
    cluster_as_localhost slurmd -D -f "$SLURM_CONF" -N "$CLUSTER_NODE" \
        >"$CLUSTER_DIR/log/slurmd.output" 2>&1 &
    CLUSTER_PIDS+=($!)
    cluster_wait_for 30 cluster_node_idle || {
        cluster_log "the node did not come up (state: '$(cluster_node_state)')"
        return 1
    }
}

cluster_show_logs() {
    local log
    for log in "$CLUSTER_DIR"/log/*; do
        [ -s "$log" ] || continue
        echo "--- ${log##*/} (last lines)" >&2
        tail -n 20 "$log" >&2
    done
}

cluster_queue_empty() {
    [ -z "$(cluster_run squeue --noheader --format=%i 2>/dev/null)" ]
}

# Stops a child by its process id: SIGTERM, then SIGKILL after 10 s.
cluster_stop_process() {
    local pid=$1
    kill -TERM "$pid" 2>/dev/null || return 0
    cluster_wait_for 10 eval "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
}

cluster_stop() {
    [ -n "$CLUSTER_DIR" ] || return 0
    if ((${#CLUSTER_PIDS[@]} > 1)); then
        cluster_run scancel --quiet --user="$(id -un)" 2>/dev/null
        cluster_wait_for 15 cluster_queue_empty || cluster_log "jobs still queued at shutdown"
    fi
    local i
    # The node first, the controller next, munged last.
    for ((i = ${#CLUSTER_PIDS[@]} - 1; i >= 0; i--)); do
        cluster_stop_process "${CLUSTER_PIDS[i]}"
    done
    CLUSTER_PIDS=()
    cluster_stop_strays
}

# A daemon whose pid file names a process still running, with this cluster's
# folder in its command line, was not the process started: stop it too.
cluster_stop_strays() {
    local file pid
    for file in "$CLUSTER_DIR"/run/*.pid "$CLUSTER_DIR"/munge-run/munged.pid; do
        [ -s "$file" ] || continue
        read -r pid <"$file"
        if [[ $pid =~ ^[0-9]+$ ]] && grep -qF "$CLUSTER_DIR" "/proc/$pid/cmdline" 2>/dev/null; then
            cluster_log "stopping process $pid, which $file names"
            cluster_stop_process "$pid"
        fi
    done
}
