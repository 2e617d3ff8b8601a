#!/usr/bin/env bash
# The dialog as a screen reader sees it: a virtual X server, a D-Bus session with the AT-SPI bus, the
# sample host showing the real dialog on a demo database, and tests/accessibility/atspi_check.py
# reading the whole dialog through AT-SPI, walking it with Tab and moving down the group grid; then
# the dialog at each display scale (QT_SCALE_FACTOR 1.5 and 2 on the 1280 x 900 screen), every
# control of both pages on the screen. Then the accessibility tests again on that X server, where
# Qt's accessibility layer is active, so that its value-changed events are checked too.
#   bash scripts/accessibility-check.sh [build-dir]      (make accessibility-check)
set -euo pipefail
check=accessibility-check
screen=1280x900x24
. "$(dirname "$0")/dialog-on-x.sh"

dbus-run-session -- bash -c '
  set -euo pipefail
  build_dir=$1 here=$2 work=$3
  # The host keeps the dialog open until the check cancels it; its settings file stays in $work.
  cp "$build_dir/bin/clientpick-host" "$work/host/clientpick-host"
  # atspi_check.py [screen size] against the shown dialog at a display scale.
  check_at() {
    local scale=$1; shift
    QT_SCALE_FACTOR=$scale CLIENTPICK_LIBRARY="$build_dir/lib/libClientPick.so" timeout 120 \
      "$work/host/clientpick-host" --pick >"$work/host.log" 2>&1 &
    local host=$! status=0
    timeout 90 /usr/bin/python3 "$here/tests/accessibility/atspi_check.py" "$@" || status=$?
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
      echo "accessibility-check: the AT-SPI check at scale $scale failed; the host said:"; cat "$work/host.log"
      exit "$status"
    fi
  }
  check_at 1
  check_at 1.5 1280x900 1.5
  check_at 2 1280x900 2
  # Under AT-SPI no test may skip: the change events are checked here or nowhere.
  timeout 120 "$build_dir/tests/dialog_accessibility_tests" >"$work/tests.log" 2>&1 || { cat "$work/tests.log"; exit 1; }
  if grep -q "SKIPPED" "$work/tests.log"; then
    cat "$work/tests.log"; echo "accessibility-check: a test skipped although AT-SPI is up"; exit 1
  fi
  grep -E "PASSED|tests ran" "$work/tests.log"
' _ "$build_dir" "$here" "$work"
