# The part of the runs benchmarks that comes before anything is timed (sourced, not run):
# builds lumomail-cli and the drivers, starts private test servers, sets the program up in
# a work directory as on an unattended machine, and defines the helpers of bench/lib.sh.
# Expects `die`, `here` and `repo`; leaves `cli`, `runbench`, `mailbench`, `work`,
# `rundir`, `drop_box` and `provider_box`, and stops the servers on exit.

# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"

build=${LUMO_BENCH_BUILD_DIR:-$repo/build-bench}
rundir=${LUMO_BENCH_RUNS_SERVERS_DIR:-/tmp/lumo-bench-runs-servers}
work=${LUMO_BENCH_RUNS_WORK_DIR:-/tmp/lumo-bench-runs-work}
# Never the test suite's ports, nor bench/mail's: others run them at the same time.
smtps_port=${LUMO_BENCH_RUNS_SMTPS_PORT:-25660}
pop3s_port=${LUMO_BENCH_RUNS_POP3S_PORT:-30960}

[ "$(id -u)" -eq 0 ] || die "must run as root (the test servers start as root)"
for tool in cmake ninja; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup"
done

# --- build ------------------------------------------------------------------------
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF -DLUMO_BUILD_BENCH=ON > "$build.configure.log" 2>&1 \
        || { cat "$build.configure.log" >&2; die "configuring $build failed"; }
    rm -f "$build.configure.log"
fi
cmake --build "$build" --target lumomail-cli lumomail-runbench lumomail-mailbench > /dev/null \
    || die "building failed (cmake --build $build --target lumomail-cli lumomail-runbench lumomail-mailbench)"
cli=$build/lumomail-cli
runbench=$build/bench/runs/lumomail-runbench
mailbench=$build/bench/mail/lumomail-mailbench

# --- servers, work directory, the program's settings ------------------------------------
started=0
cleanup() {
    local status=$?
    if [ "$started" -eq 1 ]; then
        "$repo/tests/servers/stop" "$rundir" > /dev/null 2>&1 || echo "$(basename "$0"): stopping the servers in $rundir failed" >&2
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$work"
mkdir -p "$work/export" "$work/import" "$work/home"
started=1
LUMO_TEST_SMTPS_PORT=$smtps_port LUMO_TEST_POP3S_PORT=$pop3s_port \
    "$repo/tests/servers/start" "$rundir" > "$work/servers-start.log" 2>&1 \
    || { cat "$work/servers-start.log" >&2; die "the test servers did not start"; }
# shellcheck disable=SC1091
. "$rundir/servers.env"
drop_box=$LUMO_TEST_MAILDIR/$LUMO_TEST_DROP_USER
provider_box=$LUMO_TEST_MAILDIR/$LUMO_TEST_PROVIDER_USER

export LUMOMAIL_REGISTRY=$work/registry.reg LUMOMAIL_HOME=$work/home/ LC_ALL=C.UTF-8
cp "$LUMO_TEST_CA" "$LUMOMAIL_HOME/ca.pem"
# Repeating on, as on an unattended machine: no notice, no viewer after the run.
while read -r name value; do
    "$cli" settings set "$name" "$value" > /dev/null || die "settings set $name failed"
done <<SETTINGS
Adr $work/export
AdrImp $work/import
Jmeno MUDr. Bench
Username $LUMO_TEST_PROVIDER_USER
Host $LUMO_TEST_HOST
SMTP $LUMO_TEST_SMTPS_PORT
POP3 $LUMO_TEST_POP3S_PORT
SMTPpovolit on
POPpovolit on
Opakovat on
SETTINGS
printf '%s\n' "$LUMO_TEST_PROVIDER_PASSWORD" | "$cli" login > /dev/null || die "login failed"

# A message of one attachment of BYTES random bytes, as Postfix delivered it, into FILE:
# the template that lumomail-mailbench fill copies into the provider's mailbox.
make_template() {
    local bytes=$1 file=$2
    head -c "$bytes" /dev/urandom > "$work/bench-0000.bin"
    "$mailbench" send "$rundir/servers.env" "$LUMO_TEST_PROVIDER_USER" "$work/bench-0000.bin" > /dev/null \
        || die "sending the template message failed"
    wait_delivered "$provider_box" 1
    mv "$(find "$provider_box/new" "$provider_box/cur" -type f | head -n 1)" "$file"
}
