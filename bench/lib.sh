# Helpers shared by the benchmark scripts (sourced, not run). They expect `die` and, for
# mpop_fetch, the variables of the test servers' servers.env.

# Ours without SSL_CERT_FILE, as on a practice's machine: where it is set, the whole bundle
# it names is parsed (tens of milliseconds a process) instead of the one root needed from the
# hashed directory. The peers are given the test CA's file alone.
unset SSL_CERT_FILE

# The value of KEY in a key=value line of a benchmark driver.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<< "$2"; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
now() { echo "$EPOCHREALTIME"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

clear_box() { find "$1/new" "$1/cur" -type f -delete; }
box_count() { find "$1/new" "$1/cur" -type f | wc -l; }

# Waits until the Maildir holds COUNT messages (Postfix renames a finished delivery into new/).
wait_delivered() {
    local box=$1 count=$2 waited=0
    until [ "$(box_count "$box")" -ge "$count" ]; do
        [ "$waited" -lt 1200 ] || die "only $(box_count "$box") of $count messages in $box after 120 s"
        sleep 0.1
        waited=$((waited + 1))
    done
}

# Writes dirty pages of the previous step out, so the next timed step does not pay for them.
settle() { sync; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }

# An empty Maildir BOX and no list UIDLS of seen messages, for mpop_fetch (not timed).
fresh_maildir() {
    rm -rf "$1" "$2"
    mkdir -p "$1/new" "$1/cur" "$1/tmp"
}

# mpop fetches the provider's mailbox into the Maildir BOX, deleting on the server, as a
# whole process; UIDLS is its list of seen messages.
mpop_fetch() {
    local box=$1 uidls=$2
    mpop --host="$LUMO_TEST_HOST" --port="$LUMO_TEST_POP3S_PORT" --tls=on --tls-starttls=off \
        --tls-trust-file="$LUMO_TEST_CA" --auth=user --user="$LUMO_TEST_PROVIDER_USER" \
        --passwordeval="echo $LUMO_TEST_PROVIDER_PASSWORD" --keep=off --only-new=off \
        --received-header=off --delivery="maildir,$box" --uidls-file="$uidls" --quiet
}
