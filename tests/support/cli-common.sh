# Shared by kill-test and race-test; sourced, not run. A throw-away installation of
# lumomail-cli (its own registry file and program directory) against the test servers.

shopt -s nullglob

lumo_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# lumo_setup CLI DUMP: sources servers.env, takes the mailboxes for this process alone,
# empties them, makes $work with export/ and import/ and configures the program there with
# the provider's password.
lumo_setup() {
    cli=$1
    dump=$2
    [ -x "$cli" ] && [ -x "$dump" ] || lumo_fail "usage: $0 LUMOMAIL-CLI ATTACHMENT-DUMP"
    [ -n "${LUMO_TEST_SERVERS_ENV:-}" ] && [ -r "$LUMO_TEST_SERVERS_ENV" ] ||
        lumo_fail "the test mail servers are not running (no servers.env)"
    . "$LUMO_TEST_SERVERS_ENV"
    # The mailboxes are shared by everything that uses these servers. Another test's reset
    # would empty the drop mailbox under this test's count (a kill test that found nothing
    # delivered while Postfix had logged every message was two tests at once): until this
    # process ends, reset-mailboxes waits for it (and lets it reset, by the variable).
    exec {lumo_lock}>>"$LUMO_TEST_SERVERS_DIR/mailboxes.lock"
    flock "$lumo_lock"
    export LUMO_TEST_MAILBOXES_LOCKED_BY=$$
    bash "$LUMO_TEST_RESET_MAILBOXES" "$LUMO_TEST_SERVERS_DIR"
    lumo_resets_seen=$(lumo_line_count "$LUMO_TEST_SERVERS_DIR/log/resets.log")

    work=$(mktemp -d /tmp/lumo-cli-test.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    export LUMOMAIL_REGISTRY=$work/registry.reg
    export LUMOMAIL_HOME=$work/home/
    export LC_ALL=C.UTF-8
    mkdir -p "$LUMOMAIL_HOME" "$work/export" "$work/import"
    cp "$LUMO_TEST_CA" "$LUMOMAIL_HOME/ca.pem"
    local name value
    while read -r name value; do
        "$cli" settings set "$name" "$value" >/dev/null || lumo_fail "settings set $name"
    done <<EOF
Adr $work/export
AdrImp $work/import
Jmeno MUDr. Test
Username $LUMO_TEST_PROVIDER_USER
Host $LUMO_TEST_HOST
SMTP $LUMO_TEST_SMTPS_PORT
POP3 $LUMO_TEST_POP3S_PORT
SMTPpovolit on
POPpovolit on
Opakovat off
EOF
    printf '%s\n' "$LUMO_TEST_PROVIDER_PASSWORD" | "$cli" login || lumo_fail "login"
}

# lumo_line_count FILE: its lines; 0 for a missing file.
lumo_line_count() {
    if [ -r "$1" ]; then wc -l <"$1"; else echo 0; fi
}

# lumo_resets_since_setup: the mailbox resets logged after this test's own.
lumo_resets_since_setup() {
    tail -n +"$((lumo_resets_seen + 1))" "$LUMO_TEST_SERVERS_DIR/log/resets.log" 2>/dev/null || true
}

# Writes the files listed on standard input as "PATH<tab>TEXT<tab>SIZE" lines: TEXT and a
# line end, then SIZE filler bytes. TEXT makes each content unique. (One process for all:
# starting processes is what takes time on a busy machine.)
lumo_write_files() {
    awk -F'\t' '
        BEGIN { filler = "x"; while (length(filler) < 65536) filler = filler filler }
        { printf "%s\n%s", $2, substr(filler, 1, $3) > $1; close($1) }'
}

# lumo_put_message NUMBER FILE...: a message with the files as attachments, written into
# the provider's Maildir tmp/; lumo_deliver_messages then hands them all to the mailbox.
lumo_put_message() {
    local number=$1 file
    shift
    local name="$((1700000000 + number)).M${number}P$$.lumotest"
    {
        printf 'From: Lumo data <%s>\nTo: %s\nSubject: Data %d\nMIME-Version: 1.0\n' \
            "$LUMO_TEST_DROP_USER" "$LUMO_TEST_PROVIDER_USER" "$number"
        printf 'Content-Type: multipart/mixed; boundary="=-part-="\n\nZprava %d\n' "$number"
        for file in "$@"; do
            printf '\n--=-part-=\nContent-Type: application/octet-stream\n'
            printf 'Content-Transfer-Encoding: base64\n'
            printf 'Content-Disposition: attachment; filename="%s"\n\n' "${file##*/}"
            base64 "$file"
        done
        printf '\n--=-part-=--\n'
    } >"$LUMO_TEST_MAILDIR/$LUMO_TEST_PROVIDER_USER/tmp/$name"
}

lumo_deliver_messages() {
    local box="$LUMO_TEST_MAILDIR/$LUMO_TEST_PROVIDER_USER"
    chown mail:mail "$box"/tmp/*
    mv -t "$box/new" "$box"/tmp/*
}

# Waits (20 s at most) until Postfix has delivered everything it accepted.
lumo_wait_for_postfix() {
    local i
    for ((i = 0; i < 200; i++)); do
        [ -z "$(find "$LUMO_TEST_SERVERS_DIR"/postfix-spool/{maildrop,incoming,active,deferred,hold} \
            -type f 2>/dev/null | head -n 1)" ] && return 0
        sleep 0.1
    done
    lumo_fail "Postfix did not deliver its queue"
}

# lumo_delivered_once_hashes: as lumo_delivered_hashes, but of one message per Message-ID:
# a message sent again as itself (its answer never came) counts once, as a server that
# drops a Message-ID it has seen counts it. lumo_retransmissions: how many were dropped so.
lumo_delivered_once_hashes() {
    local out="$work/delivered-once" box="$LUMO_TEST_MAILDIR/$LUMO_TEST_DROP_USER"
    rm -rf "$out"
    mkdir -p "$out"
    lumo_wait_for_postfix
    local -A seen=()
    local message id unique=()
    lumo_retransmissions=0
    for message in "$box"/new/* "$box"/cur/*; do
        id=$(grep -m1 -i '^Message-ID:' "$message" || true)
        if [ -n "$id" ] && [ -n "${seen[$id]:-}" ]; then
            lumo_retransmissions=$((lumo_retransmissions + 1))
            continue
        fi
        seen[${id:-$message}]=1
        unique+=("$message")
    done
    [ ${#unique[@]} -eq 0 ] || "$dump" "$out" "${unique[@]}" || lumo_fail "cannot decode"
    lumo_hashes "$out"/*
}

# lumo_hashes FILE...: the SHA-256 of each file's content, one a line, sorted.
lumo_hashes() {
    [ $# -gt 0 ] || return 0
    sha256sum "$@" | cut -d' ' -f1 | sort
}

# lumo_delivered_hashes: the hashes of every attachment in the drop mailbox, sorted, with
# repetitions.
lumo_delivered_hashes() {
    local out="$work/delivered" box="$LUMO_TEST_MAILDIR/$LUMO_TEST_DROP_USER"
    rm -rf "$out"
    mkdir -p "$out"
    lumo_wait_for_postfix
    local messages=("$box"/new/* "$box"/cur/*)
    [ ${#messages[@]} -eq 0 ] || "$dump" "$out" "${messages[@]}" || lumo_fail "cannot decode"
    lumo_hashes "$out"/*
}
