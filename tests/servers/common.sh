# Shared by start, stop, reset-mailboxes and smoke; sourced, not run.

lumo_default_rundir() {
    printf '%s\n' "${LUMO_SERVERS_DIR:-/tmp/lumo-test-servers}"
}

# The marker says a directory is ours, so start may wipe it and stop may act on it.
LUMO_MARKER=.lumo-test-servers

lumo_die() {
    echo "lumo test servers: $*" >&2
    exit 1
}

# Absolute path without creating anything; postfix and dovecot want absolute paths.
lumo_abspath() {
    case $1 in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s/%s\n' "$PWD" "$1" ;;
    esac
}

# Prints the pid followed by all of its descendants.
lumo_process_tree() {
    local pid=$1 child
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 0
    echo "$pid"
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
        lumo_process_tree "$child"
    done
}

# The pid in a pid file, if that process is alive and its environment or command
# line names this run directory (a stale file may point at a reused pid).
lumo_pid_of() {
    local pidfile=$1 rundir=$2 pid
    [ -r "$pidfile" ] || return 0
    pid=$(tr -dc '0-9' < "$pidfile" | head -c 12)
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 0
    lumo_alive "$pid" || return 0
    if { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qF "$rundir/" \
        || { tr '\0' ' ' < "/proc/$pid/cmdline"; } 2>/dev/null | grep -qF "$rundir/"; then
        echo "$pid"
    fi
}

lumo_postfix_master_pid() { lumo_pid_of "$1/postfix-spool/pid/master.pid" "$1"; }
lumo_dovecot_master_pid() { lumo_pid_of "$1/dovecot/run/master.pid" "$1"; }

# True while the process exists and is not a zombie waiting to be reaped.
lumo_alive() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Stops both servers of a run directory; quiet and successful when nothing runs.
lumo_stop_servers() {
    local rundir=$1 pids=() pfpid dcpid pid i
    [ -d "$rundir" ] || return 0
    pfpid=$(lumo_postfix_master_pid "$rundir")
    dcpid=$(lumo_dovecot_master_pid "$rundir")
    [ -n "$pfpid$dcpid" ] || return 0

    # Remember the whole trees first: children may outlive their master briefly.
    mapfile -t pids < <(lumo_process_tree "$pfpid"; lumo_process_tree "$dcpid")
    local all=("${pids[@]}")

    if [ -n "$pfpid" ]; then
        postfix -c "$rundir/postfix" stop >/dev/null 2>&1 || kill -TERM "$pfpid" 2>/dev/null || true
    fi
    if [ -n "$dcpid" ]; then
        kill -TERM "$dcpid" 2>/dev/null || true
    fi

    for ((i = 0; i < 100; i++)); do
        local alive=()
        for pid in "${pids[@]}"; do
            lumo_alive "$pid" && alive+=("$pid")
        done
        pids=("${alive[@]}")
        [ ${#pids[@]} -eq 0 ] && break
        sleep 0.1
    done
    if [ ${#pids[@]} -eq 0 ]; then
        # Gone; give init a moment to reap the zombies so ps looks clean.
        for ((i = 0; i < 20; i++)); do
            local left=0
            for pid in "${all[@]}"; do
                [ -e "/proc/$pid" ] && left=1
            done
            [ $left -eq 0 ] && break
            sleep 0.1
        done
        return 0
    fi
    echo "lumo test servers: killing processes that ignored SIGTERM: ${pids[*]}" >&2
    kill -KILL "${pids[@]}" 2>/dev/null || true
    sleep 0.2
}
