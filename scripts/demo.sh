#!/usr/bin/env bash
# make demo / make demo-server: creates the demo database under BUILD/demo when it is missing, writes a
# class registration for it and runs the sample host with that registration.
#   MODE inprocess  the provider module is loaded into the host (the embedded default)
#   MODE server     the host talks HTTP to clientpick-server on loopback
set -euo pipefail
build_dir=$(realpath "${1:-build}")
mode=${2:-inprocess}
bin=$build_dir/bin
lib=$build_dir/lib
demo=$build_dir/demo
customers=${CUSTOMERS:-5000}

for artifact in "$bin/clientpick-host" "$bin/clientpick-demo-db" "$lib/libClientPick.so" "$lib/libClientPickProvider.so"; do
  if [ ! -e "$artifact" ]; then
    echo "demo: $(basename "$artifact") is not built yet; the demo needs the whole system."
    exit 1
  fi
done

mkdir -p "$demo/xdg/clientpick"
db=$demo/demo.fdb
if [ ! -f "$db" ]; then
  echo "demo: creating $db with $customers customers"
  "$bin/clientpick-demo-db" "$db" --customers "$customers"
fi

guid='{8D4C1F2A-5B3E-4E7D-9A61-0C2F7B9E4D35}'
registration=$demo/xdg/clientpick/classes.ini
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ "$mode" = server ]; then
  coproc SERVER { exec "$bin/clientpick-server" --listen 127.0.0.1:0 --database "$db" \
                       --log-statements "$demo/statements.log"; }
  server_pid=$SERVER_PID
  read -r address <&"${SERVER[0]}"
  echo "demo: clientpick-server listens on $address (statements in $demo/statements.log)"
  case "$address" in http*) ;; *) address="http://$address" ;; esac
  cat > "$registration" <<INI
[$guid]
ProgID=ClientPick.CustomerServer
RemoteServer=$address
Timeout=30
INI
else
  cat > "$registration" <<INI
[$guid]
ProgID=ClientPick.CustomerServer
InprocServer=$lib/libClientPickProvider.so
Database=$db
INI
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: no display found. Run 'make demo' from a desktop session (DISPLAY or WAYLAND_DISPLAY set)."
  exit 1
fi

echo "demo: the class registration is $registration"
XDG_CONFIG_HOME=$demo/xdg XDG_CONFIG_DIRS=/nonexistent "$bin/clientpick-host" ${HOST_ARGS:---open}
