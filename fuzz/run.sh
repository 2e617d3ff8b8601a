#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR for SECONDS each, JOBS targets at a time, each on its seed corpus
# (read) and a working corpus under BUILD_DIR (written). A crashing input lands in
# BUILD_DIR/fuzz/artifacts/<target>/; copy it into fuzz/regressions/<target>/ once it is fixed.
# Prints each target's executions at the end; exits non-zero when any target found a fault.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-fuzz}
SECONDS_PER_TARGET=${2:-600}
JOBS=${3:-5}
TARGETS=(${FUZZ_RUN_TARGETS:-packet ini json_request msgpack_request param_markers sql_guard http_request compressed_answer})

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
    local t=$1
    local work=$BUILD_DIR/fuzz/work/$t art=$BUILD_DIR/fuzz/artifacts/$t/
    mkdir -p "$work" "$art"
    "$BUILD_DIR/fuzz/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$art" \
        "$work" fuzz/corpus/"$t" fuzz/regressions/"$t" > "$BUILD_DIR/fuzz/$t.log" 2>&1
    echo $? > "$BUILD_DIR/fuzz/$t.rc"
}

running=0
for t in "${TARGETS[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$JOBS" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
for t in "${TARGETS[@]}"; do
    rc=$(cat "$BUILD_DIR/fuzz/$t.rc")
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD_DIR/fuzz/$t.log" | grep -o '[0-9]*$')
    echo "fuzz_$t: exit $rc, ${execs:-?} executions, corpus $(ls "$BUILD_DIR/fuzz/work/$t" | wc -l) inputs"
    [ "$rc" = 0 ] || status=1
done
exit $status
