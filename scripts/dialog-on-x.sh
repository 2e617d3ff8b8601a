# Sourced by the checks that show the sample host's dialog on a real X server: a virtual X server
# on a free display, a demo database with a class registration of the in-process provider on it, and
# the environment that makes Qt use that display with its accessibility layer on. Sets build_dir,
# here and work (removed at exit); $check names the check in its messages, $screen (default
# 1024x768x24) the virtual screen.
#   check=NAME [screen=WxHxD]; . scripts/dialog-on-x.sh [build-dir]
build_dir=$(realpath "${1:-build}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d /tmp/clientpick-$check.XXXXXX)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display and tells it.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 "${screen:-1024x768x24}" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$displayfd" || { echo "$check: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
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

