#!/usr/bin/env bash
# Several application servers behind HAProxy, all on 127.0.0.1: a Firebird server on a scratch
# database, two clientpick-servers against it (host/port:path, password in a file), HAProxy in front
# with packaging/haproxy.cfg. The dialog's statements run through the balancer while each server in
# turn is stopped and started again; every request must be answered.
#
# Usage: scripts/balancer-check.sh [BUILD_DIR]      (make balancer-check)
# Firebird's server and HAProxy are taken from Debian's packages with `apt-get download` into
# BUILD_DIR/deploy-packages and unpacked there: nothing is installed and no service is started.
set -euo pipefail

build=$(realpath "${1:-build}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
packages="$build/deploy-packages"
scratch=$(mktemp -d /tmp/clientpick-balancer-XXXXXX)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ -z "${KEEP_SCRATCH:-}" ]; then rm -rf "$scratch"; else echo "kept $scratch" >&2; fi
}
trap cleanup EXIT

# Unpacked Debian packages: the Firebird server and HAProxy with the libraries it needs beyond ours.
if [ ! -x "$packages/root/usr/sbin/haproxy" ] || [ ! -x "$packages/root/usr/sbin/firebird" ]; then
    mkdir -p "$packages/debs"
    (cd "$packages/debs" && apt-get download -q firebird3.0-server haproxy liblua5.3-0 \
        libopentracing-c-wrapper0 libopentracing1 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
    for deb in "$packages"/debs/*.deb; do
        dpkg -x "$deb" "$packages/root"
    done
fi
export LD_LIBRARY_PATH="$packages/root/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        if ! ss -Hltn "sport = :$port" | grep -q .; then
            echo "$port"
            return
        fi
    done
}

# wait_for_port PORT PID LOG: until PORT listens; fails with LOG when PID ends first or after 20 s.
wait_for_port() {
    for _ in $(seq 400); do
        if ss -Hltn "sport = :$1" | grep -q .; then return 0; fi
        if ! kill -0 "$2" 2>/dev/null; then break; fi
        sleep 0.05
    done
    echo "nothing listens on port $1; $3 says:" >&2
    tail -n 20 "$3" >&2
    return 1
}

# The Firebird server: a root folder of its own (configuration, security database, locks), with the
# installed engine's plugins, messages and character sets.
fb_root="$scratch/firebird"
fb_port=$(free_port)
mkdir -p "$fb_root/lock"
for f in plugins intl lib UDF plugins.conf firebird.msg; do
    ln -s "/usr/lib/x86_64-linux-gnu/firebird/3.0/$f" "$fb_root/$f"
done
cat > "$fb_root/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $fb_port
SecurityDatabase = $fb_root/security3.fdb
AuthServer = Srp
UserManager = Srp
ServerMode = Super
CONF
echo "security.db = $fb_root/security3.fdb" > "$fb_root/databases.conf"
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" > "$scratch/password"
chmod 0600 "$scratch/password"
(
    export FIREBIRD="$fb_root" FIREBIRD_LOCK="$fb_root/lock" FIREBIRD_TMP="$fb_root/lock"
    echo "CREATE DATABASE '$fb_root/security3.fdb' USER 'SYSDBA';" | isql-fb -q
    isql-fb -q -user SYSDBA "$fb_root/security3.fdb" -i "$packages/root/usr/share/firebird/3.0/security.sql"
    echo "CREATE USER SYSDBA PASSWORD '$password' USING PLUGIN Srp; COMMIT;" |
        isql-fb -q -user SYSDBA "$fb_root/security3.fdb"
    "$build/bin/clientpick-demo-db" "$scratch/company.fdb" --customers 2000 2>/dev/null
)
FIREBIRD="$fb_root" FIREBIRD_LOCK="$fb_root/lock" FIREBIRD_TMP="$fb_root/lock" \
    "$packages/root/usr/sbin/firebird" >"$scratch/firebird.log" 2>&1 &
pids+=($!)
wait_for_port "$fb_port" "$!" "$scratch/firebird.log"
database="127.0.0.1/$fb_port:$scratch/company.fdb"
"$build/bin/clientpick-server" --check --database "$database" --user SYSDBA --password-file "$scratch/password"

# Two application servers on ports of their own; start_server N keeps server N's pid in server_pid[N].
declare -A server_port server_pid
start_server() {
    "$build/bin/clientpick-server" --database "$database" --user SYSDBA --password-file "$scratch/password" \
        --listen "127.0.0.1:${server_port[$1]}" --threads 4 >>"$scratch/server$1.log" 2>&1 &
    server_pid[$1]=$!
    pids+=($!)
    wait_for_port "${server_port[$1]}" "${server_pid[$1]}" "$scratch/server$1.log"
}
for n in 1 2; do
    server_port[$n]=$(free_port)
    start_server "$n"
done

# HAProxy with the shipped sample, moved to this test's ports and without syslog.
lb_port=$(free_port)
sed -e '/^ *log /d' -e '/option httplog/d' \
    -e "s/bind 127.0.0.1:8470/bind 127.0.0.1:$lb_port/" \
    -e "s/127.0.0.1:8471/127.0.0.1:${server_port[1]}/" \
    -e "s/127.0.0.1:8472/127.0.0.1:${server_port[2]}/" \
    "$source_dir/packaging/haproxy.cfg" >"$scratch/haproxy.cfg"
"$packages/root/usr/sbin/haproxy" -db -f "$scratch/haproxy.cfg" >"$scratch/haproxy.log" 2>&1 &
pids+=($!)
wait_for_port "$lb_port" "$!" "$scratch/haproxy.log"

# The dialog's statements, as it sends them: the sample page, the prefix groups, one group's members.
statements=(
    '{"count":-1,"options":1,"commandText":"SELECT First 10 Skip 0 * FROM CUSTOMER"}'
    '{"count":-1,"options":1,"commandText":"SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) ORDER BY 1"}'
    '{"count":-1,"options":1,"commandText":"SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '"'台北'"' ORDER BY CUST_NAME"}'
)
providers=(DataSetProvider1 DataSetProvider2 DataSetProvider1)

# Two clients send requests one after another until told to stop; each writes one status a line.
client() {
    local i=0
    while [ ! -e "$scratch/stop" ]; do
        local k=$((i % 3))
        local status
        status=$(curl -s -o "$scratch/body$1" -w '%{http_code}' --max-time 30 \
            -H 'Content-Type: application/json' -d "${statements[$k]}" \
            "http://127.0.0.1:$lb_port/v1/providers/${providers[$k]}/records") || status="curl-$?"
        echo "$status"
        if [ "$status" != 200 ]; then
            { echo "$status: $(head -c 300 "$scratch/body$1")"; } >>"$scratch/failures.txt"
        fi
        i=$((i + 1))
    done >"$scratch/client$1.txt"
}
client 1 &
client_pids=($!)
client 2 &
client_pids+=($!)

sleep 2
for n in 1 2; do
    echo "stopping server $n"
    kill -TERM "${server_pid[$n]}"
    wait "${server_pid[$n]}" || true
    sleep 3
    echo "starting server $n again"
    start_server "$n"
    sleep 3
done
touch "$scratch/stop"
wait "${client_pids[@]}"

total=$(cat "$scratch"/client*.txt | wc -l)
answered=$(cat "$scratch"/client*.txt | grep -c '^200$' || true)
echo "requests: $total, answered 200: $answered"
if [ "$total" -eq 0 ] || [ "$answered" -ne "$total" ]; then
    echo "lost requests:" >&2
    sort "$scratch/failures.txt" | uniq -c | sort -rn | head -n 5 >&2
    cat "$scratch/haproxy.log" >&2
    exit 1
fi
echo "balancer check passed: no request lost while each server was stopped and started again"
