#!/usr/bin/env bash
# Tab and Shift+Tab in the dialog's grids on a real X server: a virtual X server, a D-Bus session with
# the AT-SPI bus (which tells where each grid is), the sample host showing the real dialog on a demo
# database, and tests/dialog/grid_keys_x.py pressing and holding the keys with xdotool in every grid.
# The host must live through it and end with the cancel status. Then the grid key tests again on
# that X server, through Qt's X11 platform.
#   bash scripts/grid-keys-check.sh [build-dir]      (make grid-keys-check)
set -euo pipefail
check=grid-keys-check
. "$(dirname "$0")/dialog-on-x.sh"

dbus-run-session -- bash -c '
  set -euo pipefail
  build_dir=$1 here=$2 work=$3
  cp "$build_dir/bin/clientpick-host" "$work/host/clientpick-host"
  # Each run: the host shows the dialog, the check works on it; the host must end with a cancel (1).
  run_host() {
    CLIENTPICK_LIBRARY="$build_dir/lib/libClientPick.so" timeout 180 "$work/host/clientpick-host" --pick >"$work/host.log" 2>&1 &
    local host=$! status=0 host_status=0
    timeout 150 /usr/bin/python3 "$here/tests/dialog/grid_keys_x.py" "$host" "$@" || status=$?
    wait "$host" || host_status=$?
    if [ "$status" -ne 0 ] || [ "$host_status" -ne 1 ]; then
      echo "grid-keys-check: the check said $status, the host ended with $host_status (1 is a cancel); the host said:"
      cat "$work/host.log"
      exit 1
    fi
  }
  xdotool keydown Tab
  run_host --held-from-start
  run_host
  timeout 120 "$build_dir/tests/dialog_grid_key_tests" >"$work/tests.log" 2>&1 || { cat "$work/tests.log"; exit 1; }
  grep -E "PASSED|tests ran" "$work/tests.log"
' _ "$build_dir" "$here" "$work"
