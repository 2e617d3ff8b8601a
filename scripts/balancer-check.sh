#!/usr/bin/env bash
# Several application servers behind HAProxy, all on 127.0.0.1: a Firebird server on a scratch
# database, two clientpick-servers against it as a user that may only read the customers (password in
# a file), HAProxy in front with packaging/haproxy.cfg. 32 clients send the dialog's statements
# through the balancer while server 1 is stopped gracefully (SIGTERM) and started again and server 2
# is killed (SIGKILL) and started again; every answer must be byte for byte the packet that a server
# gave for the same statement before the load began. Then the Firebird server itself is restarted
# under the same load: while it is gone an answer may be a 503 in plain words (a server's, or the
# balancer's own error file), never a wrong packet or an HTML page, and the balancer's pool of servers
# may be empty for no longer than the database was gone plus 1 s.
#
# Usage: scripts/balancer-check.sh [BUILD_DIR]      (make balancer-check)
#   CLIENTS=N      clients sending at once (default 32)
#   FIREBIRD_DOWN=S how long the Firebird server stays stopped before it is started again (default 3)
#   KEEP_SCRATCH=1 keep the scratch folder (logs, answers) for a look afterwards
# Firebird's server and HAProxy are taken from Debian's packages with `apt-get download` into
# BUILD_DIR/deploy-packages and unpacked there: nothing is installed and no service is started.
set -euo pipefail

build=$(realpath "${1:-build}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
packages="$build/deploy-packages"
clients=${CLIENTS:-32}
firebird_down=${FIREBIRD_DOWN:-3}
scratch=$(mktemp -d /tmp/clientpick-balancer-XXXXXX)
pids=()

cleanup() {
    touch "$scratch/stop"
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    # Firebird's server now and then takes its time to shut down after a client was killed; what
    # still runs after 10 s is killed.
    for _ in $(seq 100); do
        local running=0
        for pid in "${pids[@]}"; do
            if kill -0 "$pid" 2>/dev/null; then running=1; fi
        done
        if [ "$running" = 0 ]; then break; fi
        sleep 0.1
    done
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -z "${KEEP_SCRATCH:-}" ]; then rm -rf "$scratch"; else echo "kept $scratch" >&2; fi
}
trap cleanup EXIT

packet_json="$build/bin/clientpick-packet-json"
for program in clientpick-server clientpick-demo-db clientpick-packet-json; do
    if [ ! -x "$build/bin/$program" ]; then
        echo "balancer-check: $build/bin/$program is missing; run make build first" >&2
        exit 1
    fi
done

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

# listens PID PORT: whether the process PID itself listens on 127.0.0.1:PORT (not merely someone).
listens() {
    ss -Hltnp "sport = :$2" 2>/dev/null | grep -q "pid=$1,"
}

# A port for a program that takes its port from the command line or a file: picked at random below
# the kernel's ephemeral range (so no outgoing connection holds it), then the program is started on it
# and the pick counts only once that very process listens there. Another process taking the port
# first just makes the next attempt pick another one, so two checks at once never collide.
# start_on_free_port NAME LOG START_FUNCTION: START_FUNCTION PORT starts the program in the background
# and sets started_pid; on success started_port is the port.
start_on_free_port() {
    local name=$1 log=$2 start=$3 attempt port
    for attempt in $(seq 20); do
        port=$((20000 + RANDOM % 12000))
        if ss -Hltn "sport = :$port" | grep -q .; then continue; fi
        "$start" "$port"
        if wait_for_listen "$started_pid" "$port" "$log" quiet; then
            started_port=$port
            return 0
        fi
        kill "$started_pid" 2>/dev/null || true
        wait "$started_pid" 2>/dev/null || true
    done
    echo "balancer-check: $name did not start on any of 20 ports; its log says:" >&2
    tail -n 20 "$log" >&2
    return 1
}

# wait_for_listen PID PORT LOG [quiet]: until PID listens on PORT; fails when PID ends first or
# after 30 s (saying why unless quiet).
wait_for_listen() {
    for _ in $(seq 600); do
        if listens "$1" "$2"; then return 0; fi
        if ! kill -0 "$1" 2>/dev/null; then break; fi
        sleep 0.05
    done
    if [ -z "${4:-}" ]; then
        echo "balancer-check: nothing listens on port $2; $3 says:" >&2
        tail -n 20 "$3" >&2
    fi
    return 1
}

# The Firebird server: a root folder of its own (configuration, security database, locks), with the
# installed engine's plugins, messages and character sets.
fb_root="$scratch/firebird"
mkdir -p "$fb_root/lock"
for f in plugins intl lib UDF plugins.conf firebird.msg; do
    ln -s "/usr/lib/x86_64-linux-gnu/firebird/3.0/$f" "$fb_root/$f"
done
echo "security.db = $fb_root/security3.fdb" >"$fb_root/databases.conf"
export FIREBIRD="$fb_root" FIREBIRD_LOCK="$fb_root/lock" FIREBIRD_TMP="$fb_root/lock"
sysdba_password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
reader_password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$reader_password" >"$scratch/password"
chmod 0600 "$scratch/password"
write_firebird_conf() {
    cat >"$fb_root/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $1
SecurityDatabase = $fb_root/security3.fdb
AuthServer = Srp
UserManager = Srp
ServerMode = Super
CONF
}
write_firebird_conf 3050
echo "CREATE DATABASE '$fb_root/security3.fdb' USER 'SYSDBA';" | isql-fb -q
isql-fb -q -user SYSDBA "$fb_root/security3.fdb" -i "$packages/root/usr/share/firebird/3.0/security.sql"
echo "CREATE USER SYSDBA PASSWORD '$sysdba_password' USING PLUGIN Srp; COMMIT;" |
    isql-fb -q -user SYSDBA "$fb_root/security3.fdb"
"$build/bin/clientpick-demo-db" "$scratch/company.fdb" --customers 2000 2>/dev/null

start_firebird() {
    write_firebird_conf "$1"
    "$packages/root/usr/sbin/firebird" >>"$scratch/firebird.log" 2>&1 &
    started_pid=$!
}
start_on_free_port firebird "$scratch/firebird.log" start_firebird
pids+=("$started_pid")
fb_pid=$started_pid
fb_port=$started_port
database="127.0.0.1/$fb_port:$scratch/company.fdb"

# The servers' user CLIENTPICK may read the customer table and call SUBSTR, and nothing else: the demo
# database's grants to PUBLIC are taken back. isql takes the passwords from the environment.
ISC_USER=SYSDBA ISC_PASSWORD=$sysdba_password isql-fb -q "$database" <<SQL
CREATE USER CLIENTPICK PASSWORD '$reader_password' USING PLUGIN Srp;
REVOKE SELECT ON CUSTOMER FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION SUBSTR FROM PUBLIC;
GRANT SELECT ON CUSTOMER TO USER CLIENTPICK;
GRANT EXECUTE ON FUNCTION SUBSTR TO USER CLIENTPICK;
COMMIT;
SQL
if ISC_USER=CLIENTPICK ISC_PASSWORD=$reader_password isql-fb -q -bail "$database" \
    <<<"UPDATE CUSTOMER SET CUST_NAME = CUST_NAME WHERE 1 = 0; COMMIT;" >"$scratch/write-attempt.txt" 2>&1; then
    echo "balancer-check: the user CLIENTPICK may change CUSTOMER; it must only read" >&2
    exit 1
fi
grep -q 'no permission' "$scratch/write-attempt.txt" || {
    echo "balancer-check: CLIENTPICK's write attempt failed for another reason than its rights:" >&2
    cat "$scratch/write-attempt.txt" >&2
    exit 1
}
unset FIREBIRD FIREBIRD_LOCK FIREBIRD_TMP
server_options=(--database "$database" --user CLIENTPICK --password-file "$scratch/password" --threads 4)
"$build/bin/clientpick-server" --check "${server_options[@]}"

# Two application servers. The first start takes port 0, the kernel's free pick, and reads the port
# from the server's first line; a restart goes back to the same port, held by this check until then.
declare -A server_port server_pid
start_server() {
    local n=$1 port=${server_port[$1]:-0} log="$scratch/server$1.log"
    for attempt in $(seq 50); do
        echo "--- start on port $port" >>"$log"
        "$build/bin/clientpick-server" "${server_options[@]}" --listen "127.0.0.1:$port" >>"$log" 2>&1 &
        server_pid[$n]=$!
        pids+=($!)
        if [ "$port" = 0 ]; then
            for _ in $(seq 600); do
                port=$(sed -n 's|^http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$log" | tail -n 1)
                if [ -n "$port" ] || ! kill -0 "${server_pid[$n]}" 2>/dev/null; then break; fi
                sleep 0.05
            done
            server_port[$n]=$port
        fi
        if [ -n "$port" ] && wait_for_listen "${server_pid[$n]}" "$port" "$log" quiet; then
            return 0
        fi
        # Only a restart can find its port still taken (a connection of the killed server that the
        # kernel has not let go yet); it waits a moment and tries again.
        wait "${server_pid[$n]}" 2>/dev/null || true
        sleep 0.1
    done
    echo "balancer-check: server $n did not start; its log says:" >&2
    tail -n 20 "$log" >&2
    return 1
}
for n in 1 2; do
    start_server "$n"
done

# The expected answers: each statement asked of each server directly, before any load. Both servers
# must give the same bytes, and the bytes must be a data packet with rows.
statements=(
    '{"count":-1,"options":1,"commandText":"SELECT First 10 Skip 0 * FROM CUSTOMER"}'
    '{"count":-1,"options":1,"commandText":"SELECT SUBSTR(CUST_NAME,1,2) AS ID,COUNT(*) FROM CUSTOMER GROUP BY SUBSTR(CUST_NAME,1,2) ORDER BY 1"}'
    '{"count":-1,"options":1,"commandText":"SELECT * FROM CUSTOMER WHERE substr(CUST_NAME,1,2) = '"'台北'"' ORDER BY CUST_NAME"}'
)
providers=(DataSetProvider1 DataSetProvider2 DataSetProvider1)
ask() { # ask PORT K OUT: prints the HTTP status, the answer's body in OUT
    curl -s -o "$3" -w '%{http_code}' --max-time 60 -H 'Content-Type: application/json' \
        -d "${statements[$2]}" "http://127.0.0.1:$1/v1/providers/${providers[$2]}/records"
}
for k in 0 1 2; do
    for n in 1 2; do
        status=$(ask "${server_port[$n]}" "$k" "$scratch/expected$k-$n.bin") || status="curl-$?"
        if [ "$status" != 200 ]; then
            echo "balancer-check: server $n answered $status to statement $k:" >&2
            head -c 300 "$scratch/expected$k-$n.bin" | tr -c '[:print:]\n' '.' >&2
            exit 1
        fi
    done
    if ! cmp -s "$scratch/expected$k-1.bin" "$scratch/expected$k-2.bin"; then
        echo "balancer-check: the two servers answer statement $k differently:" >&2
        diff -u <("$packet_json" "$scratch/expected$k-1.bin") <("$packet_json" "$scratch/expected$k-2.bin") | head -n 40 >&2
        exit 1
    fi
    mv "$scratch/expected$k-1.bin" "$scratch/expected$k.bin"
    rows=$("$packet_json" "$scratch/expected$k.bin" | grep -c '^\[' || true)
    if [ "$rows" -lt 2 ]; then
        echo "balancer-check: statement $k gave $rows rows; the check needs a result with rows" >&2
        exit 1
    fi
done

# HAProxy with the shipped sample: its ports moved, its error file from the sources, its log on
# standard output, run as the user of this check (the package's user haproxy is not there), and its
# state of the servers at /haproxy-stats for this check to follow.
start_haproxy() {
    sed -e 's|^\( *log\) /dev/log local0|\1 stdout format raw local0|' \
        -e "s/bind 127.0.0.1:8470/bind 127.0.0.1:$1\n    stats enable\n    stats uri \/haproxy-stats/" \
        -e "s|/etc/haproxy/errors/clientpick-503.http|$source_dir/packaging/clientpick-503.http|" \
        -e '/^ *user haproxy$/d' -e '/^ *group haproxy$/d' \
        -e "s/127.0.0.1:8471/127.0.0.1:${server_port[1]}/" \
        -e "s/127.0.0.1:8472/127.0.0.1:${server_port[2]}/" \
        "$source_dir/packaging/haproxy.cfg" >"$scratch/haproxy.cfg"
    "$packages/root/usr/sbin/haproxy" -db -f "$scratch/haproxy.cfg" >>"$scratch/haproxy.log" 2>&1 &
    started_pid=$!
}
start_on_free_port haproxy "$scratch/haproxy.log" start_haproxy
pids+=("$started_pid")
lb_port=$started_port
for _ in $(seq 100); do # both servers up in HAProxy's eyes (rise 2) before the load begins
    if [ "$(ask "$lb_port" 0 /dev/null || true)" = 200 ]; then break; fi
    sleep 0.1
done

# Each client sends the statements in turn until told to stop, compares every answer with the
# expected packet and writes one word a line: ok, or lost with the answer kept for the report.
# The phase the load is in, replaced whole so that a client never reads it half written.
set_phase() {
    echo "$1" >"$scratch/phase.new"
    mv "$scratch/phase.new" "$scratch/phase"
}
set_phase warm-up
# While the database is gone (this phase), an answer may say so.
database_outage="restart of Firebird"
# plain_words FILE: a line or two of text, no markup.
plain_words() {
    [ "$(stat -c %s "$1")" -le 2000 ] && iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1 &&
        ! grep -q '<' "$1" && ! LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n\t' <"$1")
}
client() {
    local c=$1 i=0 k status phase
    # A client handles every failure itself; none may end it before the stop.
    set +e
    while [ ! -e "$scratch/stop" ]; do
        read -r phase <"$scratch/phase" || phase=unknown
        k=$(((i + c) % 3))
        # curl creates its output file only once a byte of the body arrives.
        : >"$scratch/body$c"
        status=$(ask "$lb_port" "$k" "$scratch/body$c") || status="curl-$?"
        if [ "$status" = 200 ] && cmp -s "$scratch/body$c" "$scratch/expected$k.bin"; then
            echo "ok $phase"
        elif [ "$phase" = "$database_outage" ] && [ "$status" = 503 ] && plain_words "$scratch/body$c"; then
            echo "unavailable $phase"
        else
            echo "lost $phase"
            mv "$scratch/body$c" "$scratch/lost-$c-$i.bin" 2>/dev/null || : >"$scratch/lost-$c-$i.bin"
            echo "$status $k $phase" >"$scratch/lost-$c-$i.txt"
        fi
        i=$((i + 1))
    done >"$scratch/client$c.txt"
}
client_pids=()
for c in $(seq "$clients"); do
    client "$c" &
    client_pids+=($!)
done

sleep 2
echo "server 1: SIGTERM, then started again"
set_phase "graceful restart of server 1"
kill -TERM "${server_pid[1]}"
wait "${server_pid[1]}" || true
start_server 1
set_phase "after the restart of server 1"
sleep 3
echo "server 2: SIGKILL, then started again"
set_phase "kill -9 of server 2"
kill -KILL "${server_pid[2]}"
wait "${server_pid[2]}" 2>/dev/null || true
start_server 2
set_phase "after the restart of server 2"
sleep 3

# The balancer's pool, every 100 ms: the time and how many servers HAProxy counts as up.
pool_watch() {
    set +e
    while [ ! -e "$scratch/stop" ]; do
        up=$(curl -s --max-time 1 "http://127.0.0.1:$lb_port/haproxy-stats;csv" |
            awk -F, '$1 == "clientpick_servers" && $2 != "BACKEND" && $18 ~ /^UP/ { n++ } END { print n + 0 }')
        echo "$(date +%s.%N) $up"
        sleep 0.1
    done >"$scratch/pool.txt"
}
pool_watch &
pool_pid=$!
echo "Firebird: SIGTERM, $firebird_down s without it, then started again"
# The phase begins a second early: a request sent just before the stop is answered while the
# database is gone.
set_phase "$database_outage"
sleep 1
outage_began=$(date +%s.%N)
kill -TERM "$fb_pid"
wait "$fb_pid" 2>/dev/null || true
sleep "$firebird_down"
# Back on its port, with its own root folder; a port that the kernel has not let go yet is tried
# again a moment later.
for attempt in $(seq 50); do
    write_firebird_conf "$fb_port"
    FIREBIRD="$fb_root" FIREBIRD_LOCK="$fb_root/lock" FIREBIRD_TMP="$fb_root/lock" \
        "$packages/root/usr/sbin/firebird" >>"$scratch/firebird.log" 2>&1 &
    fb_pid=$!
    pids+=("$fb_pid")
    if wait_for_listen "$fb_pid" "$fb_port" "$scratch/firebird.log" quiet; then break; fi
    kill "$fb_pid" 2>/dev/null || true
    wait "$fb_pid" 2>/dev/null || true
    sleep 0.1
done
listens "$fb_pid" "$fb_port" || { echo "balancer-check: Firebird did not start again" >&2; exit 1; }
outage_ended=$(date +%s.%N)
# The phase ends once the pool has a server again (or after 60 s, which the pool's check then tells).
for _ in $(seq 600); do
    [ "$(tail -n 1 "$scratch/pool.txt" | cut -d' ' -f2)" -gt 0 ] 2>/dev/null && break
    sleep 0.1
done
set_phase "after the restart of Firebird"
sleep 3
touch "$scratch/stop"
wait "$pool_pid" || true
ended_early=0
for pid in "${client_pids[@]}"; do
    wait "$pid" || ended_early=$((ended_early + 1))
done
if [ "$ended_early" -ne 0 ]; then
    echo "balancer-check: $ended_early client(s) ended before the load stopped" >&2
    exit 1
fi

total=$(cat "$scratch"/client*.txt | wc -l)
answered=$(cat "$scratch"/client*.txt | grep -c '^ok ' || true)
unavailable=$(cat "$scratch"/client*.txt | grep -c '^unavailable ' || true)
# The longest time that the pool was empty: from the first sample with no server up to the next one
# with a server.
outage=$(awk -v a="$outage_began" -v b="$outage_ended" 'BEGIN { printf "%.2f", b - a }')
empty=$(awk '$2 == 0 && !since { since = $1 } $2 > 0 && since { if ($1 - since > most) most = $1 - since; since = 0 }
    END { if (since) most = "never again"; printf (most == "never again" ? "%s" : "%.2f"), most }' "$scratch/pool.txt")
echo "Firebird was gone for $outage s; the balancer's pool was empty for at most $empty s"
pool_failed=0
if [ "$empty" = "never again" ] || awk -v e="$empty" -v o="$outage" 'BEGIN { exit !(e > o + 1) }'; then
    echo "balancer-check: the pool stayed empty longer than the outage plus 1 s (${empty} s against $outage s):" >&2
    grep -E 'is (DOWN|UP)|no server available' "$scratch/haproxy.log" | tail -n 10 >&2 || true
    pool_failed=1
fi
# HAProxy's log line: ... STATUS BYTES - - TERMINATION actconn/feconn/beconn/srv_conn/retries ...,
# retries with a + when the request went to another server.
retried=$(grep -cE ' [-A-Za-z]{4} [0-9]+/[0-9]+/[0-9]+/[0-9]+/\+?[1-9][0-9]* ' "$scratch/haproxy.log" || true)
echo "requests: $total from $clients clients, answered with the expected packet: $answered" \
    "(HAProxy resent $retried of them), told in plain words that the database was gone: $unavailable"
# Requests and losses by the phase in which they were sent.
cat "$scratch"/client*.txt | awk '{ word = $1; $1 = ""; phase = substr($0, 2); sent[phase]++; if (word == "lost") lost[phase]++
        if (word == "unavailable") told[phase]++ }
    END { for (p in sent) printf "  %s: %d sent, %d lost, %d told 503\n", p, sent[p], lost[p], told[p] }' | sort
if [ "$total" -eq 0 ] || [ $((answered + unavailable)) -ne "$total" ]; then
    echo "balancer-check: $((total - answered - unavailable)) request(s) lost or answered wrongly:" >&2
    shown=0
    for txt in "$scratch"/lost-*.txt; do
        read -r status k phase <"$txt"
        got="${txt%.txt}.bin"
        size=$(stat -c %s "$got")
        case $status in
        200)
            if "$packet_json" "$got" >"$got.json" 2>"$got.err"; then
                echo "- statement $k during the $phase: HTTP 200, a packet that differs from the expected one:" >&2
                diff -u --label expected --label answered <("$packet_json" "$scratch/expected$k.bin") "$got.json" |
                    head -n 30 >&2 || true
            else
                echo "- statement $k during the $phase: HTTP 200, but $size bytes that are not a whole packet" >&2
            fi
            ;;
        curl-*)
            echo "- statement $k during the $phase: no whole answer (curl exit ${status#curl-}; 18 is an" \
                "answer that broke off, 52 none at all); $size bytes of the body had come" >&2
            ;;
        *)
            # An error answer is a line of text; anything else is only described.
            if [ "$size" -le 2000 ] && iconv -f UTF-8 -t UTF-8 "$got" >/dev/null 2>&1 &&
                ! LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n\t' <"$got"); then
                echo "- statement $k during the $phase: HTTP $status: $(cat "$got")" >&2
            else
                echo "- statement $k during the $phase: HTTP $status with $size bytes that are not text" >&2
            fi
            ;;
        esac
        shown=$((shown + 1))
        if [ "$shown" -ge 5 ]; then break; fi
    done
    echo "HAProxy's log of the requests that did not end normally:" >&2
    grep -v ' 200 [0-9]* - - ---- \|<STATS>' "$scratch/haproxy.log" | tail -n 20 >&2 || true
    exit 1
fi
if [ "$pool_failed" -ne 0 ]; then exit 1; fi
echo "balancer check passed: every answer was the expected packet through a graceful restart and a kill -9," \
    "and the expected packet or a plain 503 through a restart of Firebird"
