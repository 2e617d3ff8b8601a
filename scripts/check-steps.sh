# The steps that the package checks (deploy-check.sh, systemd-check.sh) are written in; sourced, with
# $scratch set to the check's scratch folder. Each step prints "ok: ..." or "FAIL: ..." and counts
# the failures in $failures.
failures=0
ok() { echo "ok: $*"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# check DESCRIPTION COMMAND...: ok when COMMAND succeeds; else its last output lines are shown.
check() {
    local what=$1
    shift
    if ("$@") >"$scratch/check.out" 2>&1; then ok "$what"; else
        fail "$what"
        sed 's/^/    /' "$scratch/check.out" | tail -n 15
    fi
}
# refuse DESCRIPTION COMMAND...: ok when COMMAND fails.
refuse() {
    local what=$1
    shift
    if ("$@") >"$scratch/check.out" 2>&1; then
        fail "$what"
        sed 's/^/    /' "$scratch/check.out" | tail -n 15
    else ok "$what"; fi
}
# same FOUND EXPECTED: succeeds when they are equal, else says both.
same() { [ "$1" = "$2" ] || { echo "expected '$2', found '$1'"; return 1; }; }
