#!/usr/bin/env bash
# The dialog as a screen reader sees it: a virtual X server, a D-Bus session with the AT-SPI bus, the
# sample host showing the real dialog on a demo database, and tests/accessibility/atspi_check.py
# reading the whole dialog through AT-SPI. Then the accessibility tests again on that X server, where
# Qt's accessibility layer is active, so that its value-changed events are checked too.
#   bash scripts/accessibility-check.sh [build-dir]      (make accessibility-check)
set -euo pipefail
build_dir=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/clientpick-a11y.XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display and tells it.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$displayfd" || { echo "accessibility-check: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"

mkdir -p "$work/xdg/clientpick" "$work/host"
"$build_dir/bin/clientpick-demo-db" "$work/demo.fdb" --customers 300 >/dev/null
cat > "$work/xdg/clientpick/classes.ini" <<INI
[{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}]
ProgID=ClientPick.CustomerServer
InprocServer=$build_dir/lib/libClientPickProvider.so
Database=$work/demo.fdb
INI

export XDG_CONFIG_HOME="$work/xdg" XDG_CONFIG_DIRS="$work/xdg"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
export FIREBIRD_LOCK="$work/fb-lock" FIREBIRD_TMP="$work/fb-tmp"
mkdir -p "$FIREBIRD_LOCK" "$FIREBIRD_TMP"

dbus-run-session -- bash -c '
  set -euo pipefail
  build_dir=$1 here=$2 work=$3
  # The host keeps the dialog open until the check cancels it; its settings file stays in $work.
  cp "$build_dir/bin/clientpick-host" "$work/host/clientpick-host"
  CLIENTPICK_LIBRARY="$build_dir/lib/libClientPick.so" timeout 120 "$work/host/clientpick-host" --pick >"$work/host.log" 2>&1 &
  host=$!
  status=0
  timeout 90 /usr/bin/python3 "$here/tests/accessibility/atspi_check.py" || status=$?
  kill "$host" 2>/dev/null || true
  wait "$host" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    echo "accessibility-check: the AT-SPI check failed; the host said:"; cat "$work/host.log"
    exit "$status"
  fi
  # Under AT-SPI no test may skip: the change events are checked here or nowhere.
  timeout 120 "$build_dir/tests/dialog_accessibility_tests" >"$work/tests.log" 2>&1 || { cat "$work/tests.log"; exit 1; }
  if grep -q "SKIPPED" "$work/tests.log"; then
    cat "$work/tests.log"; echo "accessibility-check: a test skipped although AT-SPI is up"; exit 1
  fi
  grep -E "PASSED|tests ran" "$work/tests.log"
' _ "$build_dir" "$here" "$work"
