# What the package tests share, sourced by them after `set -euo pipefail` with source_dir
# and build set: the check for root, apt-get as they run it, a leftover package removed, and
# build_package, which makes the package in a build directory beside the tests' own (the
# package build differs in LUMO_PACKAGED; beside it, the compiler cache still serves it).
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing a package needs root"
    exit 77
fi

apt=(apt-get -qq -y -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
installed() { dpkg-query -W -f '${Status}' lumomail 2>/dev/null | grep -q ' installed$'; }
if dpkg-query -W lumomail >/dev/null 2>&1; then
    echo "note: removing a lumomail package left by an earlier run"
    "${apt[@]}" purge lumomail >/dev/null
fi

# build_package LOG [-DNAME=VALUE...] OUTPUT-DIR: prints the package's path.
build_package() {
    local log=$1
    shift
    local launcher
    launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build/CMakeCache.txt")
    CMAKE_CXX_COMPILER_LAUNCHER=$launcher CMAKE_C_COMPILER_LAUNCHER=$launcher \
        LUMO_BUILD_DIR=${build%/}-package "$source_dir/scripts/package" "$@" 2>"$log" ||
        { cat "$log" >&2; fail "scripts/package failed"; }
}
