#!/usr/bin/env bash
# The Debian package as an administrator meets it: two versions built from these sources (the
# project's and CLIENTPICK_PACKAGE_VERSION=NEXT), linted, then installed, upgraded, removed and
# purged with dpkg, with an operator of the desk group and the service's user at work in between.
#
# Usage: sudo scripts/deploy-check.sh [BUILD_DIR]     (make deploy-check; needs root)
#   NEXT_VERSION=V   the version to upgrade to (default 0.1.1)
#   KEEP_SCRATCH=1   keep the scratch folder
# The machine is not changed: dpkg runs in a mount namespace of its own (unshare), where /etc, /usr
# and /var are overlays whose changes live in the scratch folder and /run is empty, so the
# maintainer scripts reach no running systemd. Every program and request stays on 127.0.0.1.
set -euo pipefail

if [ "${1:-}" != --inside ]; then build=$(realpath "${1:-build}"); fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
next_version=${NEXT_VERSION:-0.1.1}

if [ "$(id -u)" -ne 0 ]; then
    echo "deploy-check: dpkg needs root: sudo make deploy-check" >&2
    exit 1
fi

if [ "${1:-}" != --inside ]; then
    # Outside the namespace: build and lint both packages, then run the rest inside.
    version=$(sed -n 's/^CLIENTPICK_PACKAGE_VERSION:STRING=//p' "$build/CMakeCache.txt")
    next_build="$build/deploy-next"
    echo "== packages $version and $next_version"
    cmake --build "$build" --target package >/dev/null
    cmake -S "$source_dir" -B "$next_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCLIENTPICK_PACKAGE_VERSION="$next_version" -DCLIENTPICK_BUILD_TESTS=OFF -DCLIENTPICK_BUILD_BENCH=OFF \
        >/dev/null
    cmake --build "$next_build" -j "${JOBS:-$(nproc)}" --target package >/dev/null
    first="$build/clientpick_${version}_amd64.deb"
    second="$next_build/clientpick_${next_version}_amd64.deb"
    scratch=$(mktemp -d /tmp/clientpick-deploy-XXXXXX)
    chmod 0755 "$scratch"
    trap 'if [ -z "${KEEP_SCRATCH:-}" ]; then rm -rf "$scratch"; else echo "kept $scratch" >&2; fi' EXIT
    failed=0
    for deb in "$first" "$second"; do
        # Errors fail the check; hardening and other information tags are listed.
        lintian -I --tag-display-limit 0 "$deb" 2>/dev/null >"$scratch/lintian.txt" || true
        if grep -q '^E: ' "$scratch/lintian.txt"; then
            echo "FAIL: lintian finds errors in $(basename "$deb"):"
            grep '^E: ' "$scratch/lintian.txt"
            failed=1
        else
            echo "ok: lintian finds no error in $(basename "$deb") ($(grep -c '^W: ' "$scratch/lintian.txt" || true) warnings)"
        fi
        if grep -q 'hardening-' "$scratch/lintian.txt"; then
            echo "FAIL: $(basename "$deb") lacks Debian's hardening flags:"
            grep 'hardening-' "$scratch/lintian.txt"
            failed=1
        fi
    done
    status=0
    unshare --mount --propagation private env SCRATCH="$scratch" FIRST="$first" SECOND="$second" \
        NEXT_VERSION="$next_version" bash "$0" --inside || status=$?
    if [ "$failed" -ne 0 ] || [ "$status" -ne 0 ]; then
        echo "deploy check FAILED"
        exit 1
    fi
    echo "deploy check passed"
    exit 0
fi

# ---- Inside the mount namespace ----------------------------------------------------------------
scratch=$SCRATCH
for dir in etc usr var; do
    mkdir -p "$scratch/$dir.upper" "$scratch/$dir.work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$scratch/$dir.upper,workdir=$scratch/$dir.work" "/$dir"
done
mount -t tmpfs tmpfs /run
mkdir -p /run/lock

. "$source_dir/scripts/check-steps.sh"
mode_of() { stat -c '%a %U:%G' "$1"; }
# as USER COMMAND...: COMMAND as USER with that user's groups and a clean environment. The shell
# execs it, so that a background `as` has COMMAND's own pid in $!.
as() {
    local user=$1 group home
    shift
    group=$(id -g "$user")
    home=$(getent passwd "$user" | cut -d: -f6)
    exec setpriv --reuid="$user" --regid="$group" --init-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"
}

# Stand-ins for a running systemd: the maintainer scripts look for /run/systemd/system, and what
# they ask of systemctl and deb-systemd-invoke is written down, as if the service were running.
mkdir -p /run/systemd/system /usr/local/sbin
for tool in systemctl deb-systemd-invoke; do
    cat >"/usr/local/sbin/$tool" <<STUB
#!/bin/sh
echo "$tool \$*" >>"$scratch/systemd.log"
exit 0
STUB
    chmod 0755 "/usr/local/sbin/$tool"
done
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
: >"$scratch/systemd.log"
getent passwd | cut -d: -f1,3 | sort >"$scratch/users.before"
getent group | cut -d: -f1,3 | sort >"$scratch/groups.before"

echo "== install $(basename "$FIRST")"
dpkg -i "$FIRST" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; exit 1; }
check "the service's user and group clientpick and the desk group clientpick-desk exist" \
    sh -c 'getent passwd clientpick && getent group clientpick && getent group clientpick-desk'
refuse "the service's user is not in the desk group" sh -c 'id -nG clientpick | grep -qw clientpick-desk'
check "/var/lib/clientpick is the service's alone (0750 clientpick:clientpick)" \
    same "$(mode_of /var/lib/clientpick)" "750 clientpick:clientpick"
check "the service's demo database is its own (0640 clientpick:clientpick)" \
    same "$(mode_of /var/lib/clientpick/demo.fdb)" "640 clientpick:clientpick"
check "the desks' demo database is read-only to the desk group (0440 root:clientpick-desk)" \
    same "$(mode_of /var/lib/clientpick-desk/demo.fdb)" "440 root:clientpick-desk"
check "the registration and the service name different files" sh -c \
    'grep -qx "Database=/var/lib/clientpick-desk/demo.fdb" /etc/xdg/clientpick/classes.ini &&
     grep -qx "CLIENTPICK_DATABASE=/var/lib/clientpick/demo.fdb" /etc/clientpick/server.conf'

# What docs/deploy.md has the administrator do: a token and a password, for the service only.
head -c 32 /dev/urandom | base64 >/etc/clientpick/token
echo "not-a-real-password" >/etc/clientpick/password
chown root:clientpick /etc/clientpick/token /etc/clientpick/password
chmod 0640 /etc/clientpick/token /etc/clientpick/password

unit=/usr/lib/systemd/system/clientpick-server.service
check "systemd-analyze verify accepts the unit" systemd-analyze verify --man=no "$unit"
exposure=$(systemd-analyze security --offline=yes "$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -n "$exposure" ] && awk "BEGIN { exit !($exposure <= 3.0) }"; then
    ok "systemd-analyze security rates the unit $exposure (3.0 or better)"
else
    fail "systemd-analyze security rates the unit '${exposure:-no score}', worse than 3.0"
fi
check "the unit never gives up, writes its two folders and reloads with SIGHUP" sh -c \
    "grep -qx 'StartLimitIntervalSec=0' $unit && grep -qx 'ReadWritePaths=-/var/lib/clientpick -/var/log/clientpick' $unit &&
     grep -qx 'Restart=on-failure' $unit && grep -q '^ExecReload=.*-HUP' $unit"
# The administrator's modes and owners stay (make systemd-check shows it on a running systemd).
refuse "the unit sets no mode or owner on a folder (StateDirectory=, LogsDirectory=)" \
    grep -qE '^(StateDirectory|LogsDirectory|CacheDirectory|ConfigurationDirectory)' "$unit"

# An operator of the desk group, and a user outside it.
useradd --create-home --home-dir "$scratch/home/desk" --groups clientpick-desk --shell /bin/sh desk
useradd --create-home --home-dir "$scratch/home/outsider" --shell /bin/sh outsider
refuse "an operator cannot read /etc/clientpick/password" as desk cat /etc/clientpick/password
refuse "an operator cannot read /etc/clientpick/token" as desk cat /etc/clientpick/token
refuse "an operator cannot list /var/lib/clientpick" as desk ls /var/lib/clientpick
refuse "an operator cannot create a file in /var/lib/clientpick" as desk touch /var/lib/clientpick/x
refuse "an operator cannot create a file in /var/lib/clientpick-desk" as desk touch /var/lib/clientpick-desk/x
refuse "an operator cannot open the desks' demo database for writing" \
    as desk sh -c ': >>/var/lib/clientpick-desk/demo.fdb'
check "the service's user can read its password file" as clientpick cat /etc/clientpick/password
check "an operator's clientpick-server --check on the desks' copy finds it in order" \
    as desk clientpick-server --check --database /var/lib/clientpick-desk/demo.fdb
refuse "a user outside the desk group cannot open the desks' copy" \
    as outsider clientpick-server --check --database /var/lib/clientpick-desk/demo.fdb

# The service as its unit starts it (user clientpick, its folders, server.conf), on a port of its
# own, with the statement log in its log folder.
install -d -o clientpick -g clientpick -m 0750 /run/clientpick /var/log/clientpick
set -a
. /etc/clientpick/server.conf
set +a
(as clientpick FIREBIRD_LOCK=/run/clientpick FIREBIRD_TMP=/run/clientpick \
    clientpick-server --check --database "$CLIENTPICK_DATABASE") >"$scratch/service-check.txt" 2>&1 &&
    ok "the service's check passes on its own copy" ||
    { fail "the service's check on its own copy"; cat "$scratch/service-check.txt"; }
as clientpick FIREBIRD_LOCK=/run/clientpick FIREBIRD_TMP=/run/clientpick \
    clientpick-server --database "$CLIENTPICK_DATABASE" --listen 127.0.0.1:0 \
    --log-statements /var/log/clientpick/statements.log >"$scratch/service.out" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
    service_url=$(head -n 1 "$scratch/service.out" | grep '^http://' || true)
    if [ -n "$service_url" ] || ! kill -0 "$service_pid" 2>/dev/null; then break; fi
    sleep 0.05
done
# Each request is counted in a file: ask_service runs in command substitutions.
: >"$scratch/asked"
ask_service() {
    echo >>"$scratch/asked"
    curl -s -o /dev/null -w '%{http_code}' --max-time 30 -H 'Content-Type: application/json' \
        -d '{"count":-1,"options":1,"commandText":"SELECT First 10 Skip 0 * FROM CUSTOMER"}' \
        "$service_url/v1/providers/DataSetProvider1/records"
}
check "the service answers on its copy" same "$(ask_service)" 200

# The operator's install check of the README, while the service holds its own copy.
if (as desk QT_QPA_PLATFORM=offscreen timeout -k 5 60 clientpick-host --pick --confirm-first) \
    >"$scratch/pick.txt" 2>"$scratch/pick.err" && grep -qE '^[A-Z]{2}[0-9]{7}$' "$scratch/pick.txt"; then
    ok "an operator's clientpick-host --pick --confirm-first prints $(cat "$scratch/pick.txt") while the service runs"
else
    fail "an operator's clientpick-host --pick --confirm-first (exit or output: $(cat "$scratch/pick.txt"))"
    sed 's/^/    /' "$scratch/pick.err" | tail -n 5
fi
check "the service still answers while a desk used the desks' copy" same "$(ask_service)" 200

# logrotate with the installed snippet, then the SIGHUP its postrotate sends to the service.
check "logrotate accepts the snippet" logrotate -d /etc/logrotate.d/clientpick-server
# lines LOG N: waits up to 10 s until LOG has N lines (the server writes a line once it has
# answered), then prints how many it has.
lines() {
    for _ in $(seq 100); do
        if [ "$(wc -l <"$1" 2>/dev/null || echo 0)" -ge "$2" ]; then break; fi
        sleep 0.1
    done
    wc -l <"$1" 2>/dev/null || echo 0
}
asked=$(wc -l <"$scratch/asked")
lines_before=$(lines /var/log/clientpick/statements.log "$asked")
logrotate -f -s "$scratch/logrotate.state" /etc/logrotate.d/clientpick-server >"$scratch/logrotate.out" 2>&1 ||
    cat "$scratch/logrotate.out"
kill -HUP "$service_pid" 2>/dev/null || true
sleep 1
check "the service still runs after SIGHUP" kill -0 "$service_pid"
ask_service >/dev/null || true
check "the rotated log keeps the $asked earlier lines" same "$(lines /var/log/clientpick/statements.log.1 0)" \
    "$lines_before"
check "the service writes its next line to a new statements.log" \
    same "$(lines /var/log/clientpick/statements.log 1)" 1
kill -TERM "$service_pid" 2>/dev/null || true
wait "$service_pid" 2>/dev/null || true

echo "== upgrade to $(basename "$SECOND")"
# The administrator's changes: the service's demo database deleted, the folder opened to the group,
# an edited server.conf.
rm /var/lib/clientpick/demo.fdb
chmod 0770 /var/lib/clientpick
sed -i 's|^CLIENTPICK_OPTIONS=.*|CLIENTPICK_OPTIONS="--threads 16"|' /etc/clientpick/server.conf
desk_copy_before=$(stat -c '%i %Y %a' /var/lib/clientpick-desk/demo.fdb)
: >"$scratch/systemd.log"
dpkg -i "$SECOND" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; exit 1; }
check "the package is at $NEXT_VERSION" same "$(dpkg-query -W -f='${Version}' clientpick)" "$NEXT_VERSION"
refuse "the upgrade does not make the deleted demo database again" test -e /var/lib/clientpick/demo.fdb
check "the upgrade keeps the folder's mode 0770" same "$(mode_of /var/lib/clientpick)" "770 clientpick:clientpick"
check "the upgrade keeps the edited server.conf" grep -qx 'CLIENTPICK_OPTIONS="--threads 16"' /etc/clientpick/server.conf
check "the upgrade leaves the desks' copy alone" same "$(stat -c '%i %Y %a' /var/lib/clientpick-desk/demo.fdb)" \
    "$desk_copy_before"
check "the upgrade restarts the running service (deb-systemd-invoke restart)" \
    grep -qx 'deb-systemd-invoke restart clientpick-server.service' "$scratch/systemd.log"

echo "== remove"
# A company database that the administrator put in the service's folder.
echo "company data" >/var/lib/clientpick/company.fdb
chown clientpick:clientpick /var/lib/clientpick/company.fdb
: >"$scratch/systemd.log"
dpkg -r clientpick >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; exit 1; }
check "remove stops the service (deb-systemd-invoke stop)" \
    grep -qx 'deb-systemd-invoke stop clientpick-server.service' "$scratch/systemd.log"
refuse "remove takes the programs away" test -e /usr/bin/clientpick-server
check "remove keeps the data, the settings and the user" sh -c \
    'test -e /var/lib/clientpick-desk/demo.fdb && test -e /etc/clientpick/server.conf && getent passwd clientpick'

echo "== purge"
dpkg -P clientpick >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; exit 1; }
refuse "purge removes the demo databases" sh -c 'ls /var/lib/clientpick/demo.fdb /var/lib/clientpick-desk 2>/dev/null | grep -q .'
refuse "purge removes the token and password files" sh -c 'ls /etc/clientpick 2>/dev/null | grep -q .'
refuse "purge removes the statement logs" test -e /var/log/clientpick
check "purge keeps the company database the administrator put there" \
    same "$(cat /var/lib/clientpick/company.fdb 2>/dev/null)" "company data"
check "purge keeps the user and the groups, so that no id is freed" sh -c \
    'getent passwd clientpick && getent group clientpick && getent group clientpick-desk'
getent passwd | cut -d: -f1,3 | sort >"$scratch/users.after"
getent group | cut -d: -f1,3 | sort >"$scratch/groups.after"
freed_users=$(comm -23 "$scratch/users.before" "$scratch/users.after")
freed_groups=$(comm -23 "$scratch/groups.before" "$scratch/groups.after")
check "no user or group that existed before is gone" same "$freed_users$freed_groups" ""
# Every file that the package, the service or the administrator made is in an overlay's upper layer.
orphans=$(find "$scratch"/etc.upper "$scratch"/usr.upper "$scratch"/var.upper \( -nouser -o -nogroup \) -print)
check "no file is left owned by an id that no user or group has" same "$orphans" ""

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
