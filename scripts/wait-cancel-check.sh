#!/usr/bin/env bash
# 取消 during a long wait on a real X server: a virtual X server, a D-Bus session with the AT-SPI bus
# (which tells where the controls are), the sample host showing the real dialog on the in-process
# provider, and tests/dialog/wait_cancel_x.py running a slow free query and clicking 取消 with
# xdotool. The host must end with the cancel status and no crash, in every one of the runs: the
# given-up statement is cancelled in the engine, and the dialog waits for its thread before it goes.
# The operator waits seconds (8 by default) before the click.
#   bash scripts/wait-cancel-check.sh [build-dir] [runs] [seconds]      (make wait-cancel-check)
set -euo pipefail
check=wait-cancel-check
. "$(dirname "$0")/dialog-on-x.sh"
runs=${2:-3}
seconds=${3:-8}

dbus-run-session -- bash -c '
  set -euo pipefail
  build_dir=$1 here=$2 work=$3 runs=$4 seconds=$5
  cp "$build_dir/bin/clientpick-host" "$work/host/clientpick-host"
  for run in $(seq "$runs"); do
    CLIENTPICK_LIBRARY="$build_dir/lib/libClientPick.so" timeout 120 "$work/host/clientpick-host" --pick >"$work/host.log" 2>&1 &
    host=$!
    status=0
    timeout 100 /usr/bin/python3 "$here/tests/dialog/wait_cancel_x.py" "$host" "$seconds" || status=$?
    host_status=0
    wait "$host" || host_status=$?
    if [ "$status" -ne 0 ] || [ "$host_status" -ne 1 ]; then
      echo "wait-cancel-check: run $run: the check said $status, the host ended with $host_status (1 is a cancel); the host said:"
      cat "$work/host.log"
      exit 1
    fi
  done
' _ "$build_dir" "$here" "$work" "$runs" "$seconds"
