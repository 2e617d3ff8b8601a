#!/usr/bin/env bash
# The Debian package under a running systemd, as an administrator meets it on a fresh Debian 12: a
# root made with debootstrap, booted with systemd-nspawn -b (systemd as PID 1) on a private network
# (loopback only), the package installed with apt-get install ./clientpick_*.deb, then started,
# reloaded, restarted, rotated, upgraded, stopped, removed and purged, with the administrator's own
# folder modes and files in between, a desk's install check, and the unit's sandbox read off the
# running service.
#
# Usage: sudo scripts/systemd-check.sh [BUILD_DIR]      (make systemd-check; needs root)
#   DEB=FILE          the package to check (default BUILD_DIR/clientpick_VERSION_amd64.deb)
#   SYSTEMD_CHECK_CACHE=DIR  where the Debian root is kept between runs
#                     (default /var/cache/clientpick-systemd-check); made only when missing, and
#                     given the package's dependencies when they are missing
#   KEEP_SCRATCH=1    keep the scratch folder (the container's changes)
# The upgrade goes to the same package with its version raised (dpkg-deb), so one build serves.
# Only making the root and its packages reaches Debian's mirror (that of /etc/apt/sources.list*); the
# booted container has a network of its own with nothing but loopback.
#
# Exit status: 0 passed; 1 a check failed (the package's fault, or a package that Debian 12 cannot
# install); 77 this machine cannot run the check (no Debian mirror reachable, debootstrap or the
# root's packages failed or took longer than SYSTEMD_CHECK_ROOT_MINUTES, default 10, to come, no
# overlay mount, or systemd-nspawn cannot boot the root), told on stderr with its reason. Up to the
# package's installation in the booted root only an unresolvable dependency is the package's; from
# there on every failure is.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
cache=${SYSTEMD_CHECK_CACHE:-/var/cache/clientpick-systemd-check}
root_cache="$cache/bookworm"
root_minutes=${SYSTEMD_CHECK_ROOT_MINUTES:-10}

# unsupported REASON...: this machine cannot run the check; nothing was found about the package.
unsupported() {
    echo "systemd-check: this machine cannot run the check: $*" >&2
    exit 77
}

if [ "$(id -u)" -ne 0 ]; then
    echo "systemd-check: debootstrap and systemd-nspawn need root: sudo make systemd-check" >&2
    exit 1
fi
bash "$source_dir/scripts/install-deps.sh" --systemd-check >&2 ||
    unsupported "scripts/install-deps.sh --systemd-check could not install debootstrap and systemd-container"
for tool in debootstrap systemd-nspawn nsenter dpkg-deb flock; do
    command -v "$tool" >/dev/null || unsupported "$tool is missing"
done

started=$(date +%s)
if [ -n "${DEB:-}" ]; then
    first=$(realpath "$DEB")
else
    version=$(sed -n 's/^CLIENTPICK_PACKAGE_VERSION:STRING=//p' "$build/CMakeCache.txt")
    first="$build/clientpick_${version}_amd64.deb"
fi
[ -f "$first" ] || { echo "systemd-check: no package $first (make package)" >&2; exit 1; }
version=$(dpkg-deb -f "$first" Version)
next_version="$version.1"

scratch=$(mktemp -d /var/tmp/clientpick-systemd-XXXXXX)
chmod 0755 "$scratch"
machine="clientpick-check-$$"
nspawn_pid=
leader=
making_root=
cleanup() {
    if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
        # The first SIGTERM asks the container to power off, a second one ends it at once.
        kill -TERM "$nspawn_pid" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
        kill -TERM "$nspawn_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$nspawn_pid" 2>/dev/null || true
    fi
    mountpoint -q "$scratch/root" && umount "$scratch/root"
    rm -f "$root_cache/root/clientpick-check.deb"
    if [ -n "$making_root" ]; then rm -rf "$root_cache.new"; fi
    if [ -z "${KEEP_SCRATCH:-}" ]; then rm -rf "$scratch"; else echo "kept $scratch" >&2; fi
}
trap cleanup EXIT

# ---- The Debian root, kept between runs ----------------------------------------------------------
# The packages that apt-get install brings with the package: what it depends on and recommends
# (first of each alternative, without versions).
package_depends() {
    dpkg-deb -f "$1" Depends Recommends | sed 's/^[A-Za-z-]*: //' | tr ',' '\n' |
        sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep .
}
# What the check itself runs inside: the Firebird server and isql-fb of docs/deploy.md, logrotate,
# curl for the requests, systemd-analyze's security report.
extra_packages=(systemd systemd-sysv dbus libpam-systemd logrotate curl ca-certificates openssl procps iproute2
    firebird3.0-server firebird3.0-utils haproxy)

# The configured Debian mirror: the first URI of a .sources file or a deb line that serves bookworm.
debian_mirror() {
    {
        awk '/^URIs:/ { uri = $2 } /^Suites:/ && /bookworm/ && uri { print uri; exit }' \
            /etc/apt/sources.list.d/*.sources 2>/dev/null || true
        awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list \
            /etc/apt/sources.list.d/*.list 2>/dev/null || true
    } | head -n 1
}
# in_root COMMAND...: COMMAND in the (not booted) root, with the machine's network, for apt-get.
# (nspawn's word at the end about the propagation folder, which this root does not use, is left out.)
in_root() {
    systemd-nspawn -q --register=no --keep-unit --pipe -D "$1" -E DEBIAN_FRONTEND=noninteractive \
        -E PATH=/usr/sbin:/usr/bin:/sbin:/bin "${@:2}" 2> >(grep -v 'Attempted to remove disk file system' >&2)
}
# nspawn_runs ROOT: systemd-nspawn can run a command in ROOT at all, or the machine cannot check.
nspawn_runs() {
    in_root "$1" true >"$scratch/nspawn.log" 2>&1 || {
        tail -n 5 "$scratch/nspawn.log" >&2
        rm -f "$1/usr/sbin/policy-rc.d"
        unsupported "systemd-nspawn cannot run a command in the Debian root"
    }
}
# The root's making is bounded (from when the lock below is had): a mirror that does not answer
# within it is the machine's.
left() {
    local seconds=$((root_deadline - $(date +%s)))
    echo $((seconds > 0 ? seconds : 1))
}
# apt_into ROOT PACKAGE...: installs the packages with no service started during the installation.
# The lists and the downloads are the machine's (a mirror out of reach, too slow); what apt cannot
# resolve from lists it has is the package's (a dependency that Debian 12 does not have).
apt_into() {
    local root=$1 step=resolved
    shift
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 0755 "$root/usr/sbin/policy-rc.d"
    nspawn_runs "$root"
    if ! in_root "$root" timeout "$(left)" apt-get update -qq >"$scratch/apt-root.log" 2>&1; then
        step=lists
    elif ! in_root "$root" apt-get install -s -qq --no-install-recommends "$@" >"$scratch/apt-root.log" 2>&1; then
        step=unresolved
    elif ! in_root "$root" timeout "$(left)" apt-get install -y -qq --no-install-recommends "$@" \
        >"$scratch/apt-root.log" 2>&1; then
        step=downloads
    fi
    in_root "$root" apt-get clean || true
    rm -f "$root/usr/sbin/policy-rc.d"
    case $step in
    lists) tail -n 5 "$scratch/apt-root.log" >&2; unsupported "apt-get update in the Debian root failed" ;;
    downloads) tail -n 5 "$scratch/apt-root.log" >&2; unsupported "the Debian root's packages could not be fetched" ;;
    unresolved)
        tail -n 15 "$scratch/apt-root.log"
        echo "systemd-check: Debian 12 cannot install what the package and the check need: $*"
        exit 1
        ;;
    esac
}

# Other runs (other worktrees) share the root: one changes it at a time, and none while it is mounted.
mkdir -p "$cache"
exec 9>"$cache/lock"
flock -w $((root_minutes * 60)) -x 9 || unsupported "another run kept $cache locked for $root_minutes minutes"
root_deadline=$(($(date +%s) + root_minutes * 60))
mapfile -t wanted < <(package_depends "$first"; printf '%s\n' "${extra_packages[@]}")
if [ ! -x "$root_cache/sbin/init" ]; then
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || unsupported "no bookworm mirror in /etc/apt/sources.list*"
    echo "== making the Debian 12 root in $root_cache from $mirror (once)"
    rm -rf "$root_cache.new"
    making_root=1
    timeout "$(left)" debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus \
        --keyring=/usr/share/keyrings/debian-archive-keyring.gpg bookworm "$root_cache.new" "$mirror" \
        >"$scratch/debootstrap.log" 2>&1 || {
        tail -n 20 "$scratch/debootstrap.log" >&2
        unsupported "debootstrap from $mirror failed or took longer than $root_minutes minutes"
    }
    # The machine's own Debian sources (updates and security too), so that the libraries match those
    # the package was built against.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        if [ -s "$f" ] && grep -q bookworm "$f" && grep -q 'debian\.org\|debian/' "$f"; then
            cp "$f" "$root_cache.new$f"
        fi
    done
    if ls "$root_cache.new"/etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        rm -f "$root_cache.new/etc/apt/sources.list"
    fi
    echo clientpick-check >"$root_cache.new/etc/hostname"
    apt_into "$root_cache.new" "${wanted[@]}"
    in_root "$root_cache.new" timeout "$(left)" apt-get upgrade -y -qq >/dev/null 2>&1 ||
        unsupported "the Debian root's updates could not be fetched"
    mv "$root_cache.new" "$root_cache"
    making_root=
fi
nspawn_runs "$root_cache"
mapfile -t missing < <(in_root "$root_cache" dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${wanted[@]}" \
    2>/dev/null | awk '$1 == "installed" { have[$2] = 1 } END { for (p in have) print p }' |
    sort | comm -13 - <(printf '%s\n' "${wanted[@]}" | sort -u))
if [ ${#missing[@]} -gt 0 ]; then
    echo "== adding to the Debian root: ${missing[*]}"
    apt_into "$root_cache" "${missing[@]}"
fi
# A root kept from an older run may lack the versions that the package (built against this machine's
# libraries) asks for: it is brought up to date then; what apt still cannot resolve is the package's.
cp "$first" "$root_cache/root/clientpick-check.deb"
if ! in_root "$root_cache" apt-get install -s -qq /root/clientpick-check.deb >/dev/null 2>&1; then
    echo "== bringing the Debian root up to date for $(basename "$first")"
    in_root "$root_cache" timeout "$(left)" sh -c 'apt-get update -qq && apt-get upgrade -y -qq && apt-get clean' \
        >"$scratch/apt-root.log" 2>&1 || unsupported "the Debian root's updates could not be fetched"
fi
rm -f "$root_cache/root/clientpick-check.deb"
flock -w $((root_minutes * 60)) -s 9 || unsupported "another run kept $cache locked for $root_minutes minutes"

# ---- The package's next version, and the container ---------------------------------------------
mkdir -p "$scratch/next"
dpkg-deb -R "$first" "$scratch/next/pkg"
sed -i "s/^Version: .*/Version: $next_version/" "$scratch/next/pkg/DEBIAN/control"
dpkg-deb --root-owner-group -b "$scratch/next/pkg" "$scratch/next/clientpick_${next_version}_amd64.deb" >/dev/null
second="$scratch/next/clientpick_${next_version}_amd64.deb"

mkdir -p "$scratch/upper" "$scratch/work" "$scratch/root"
mount -t overlay overlay -o "lowerdir=$root_cache,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root" ||
    unsupported "no overlay mount of the Debian root on $scratch"
mkdir -p "$scratch/root/root/packages"
cp "$first" "$second" "$scratch/root/root/packages/"
# The names of docs/deploy.md's office all point to this one machine.
cat >"$scratch/root/etc/hosts" <<HOSTS
127.0.0.1 localhost db.office.example app1.office.example app2.office.example clientpick.office.example
::1 localhost ip6-localhost ip6-loopback
HOSTS
# The blocks of docs/deploy.md's production path, in order, each a script; their folder holds the
# package as the documentation has it (./clientpick_*.deb).
office="$scratch/root/root/office"
mkdir -p "$office"
awk -v dir="$office" '/^## An office, from a bare machine/ { on = 1; next } on && /^## / { on = 0 }
    on && /^```sh$/ { n++; file = sprintf("%s/block-%02d.sh", dir, n); inside = 1; next }
    inside && /^```$/ { inside = 0; close(file); next } inside { print > file }' "$source_dir/docs/deploy.md"
cp "$first" "$office/clientpick_${version}_amd64.deb"
first_in=/root/packages/$(basename "$first")
second_in=/root/packages/$(basename "$second")

echo "== booting $machine (systemd-nspawn -b, private network)"
booted=$(date +%s)
systemd-nspawn -q --register=no --keep-unit -D "$scratch/root" -M "$machine" --private-network \
    -b --console=pipe </dev/null >"$scratch/console.log" 2>&1 &
nspawn_pid=$!
for _ in $(seq 300); do
    for child in $(pgrep -P "$nspawn_pid" || true); do
        if grep -q '^NSpid:.*[[:space:]]1$' "/proc/$child/status" 2>/dev/null; then leader=$child; fi
    done
    [ -n "$leader" ] && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$leader" ]; then
    tail -n 20 "$scratch/console.log" >&2
    unsupported "systemd-nspawn -b did not start the Debian root"
fi

# ct COMMAND...: COMMAND inside the booted container, as root, with a clean environment.
ct() {
    nsenter -t "$leader" -m -u -i -n -p -C -- /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# systemctl needs the manager's socket first.
for _ in $(seq 600); do
    ct test -S /run/systemd/private && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
done
state=$(ct timeout 120 systemctl is-system-running --wait 2>&1 || true)
echo "   systemd in the container: $state after $(($(date +%s) - booted)) s" \
    "$(ct systemctl --failed --plain --no-legend 2>/dev/null | awk '{ print $1 }' | tr '\n' ' ')"
case $state in
running | degraded) ;;
*)
    tail -n 20 "$scratch/console.log" >&2
    unsupported "systemd did not come up in the booted Debian root ($state)"
    ;;
esac

. "$source_dir/scripts/check-steps.sh"
unit=clientpick-server.service
mode_of() { ct stat -c '%a %U:%G' "$@"; }
main_pid() { ct systemctl show -p MainPID --value "$unit"; }
# active_and_answering: waits up to 60 s until the unit is active and /healthz answers 200.
active_and_answering() {
    local code
    for _ in $(seq 120); do
        code=$(ct curl -s -o /dev/null -w '%{http_code}' --max-time 2 http://127.0.0.1:8470/healthz || true)
        if [ "$code" = 200 ] && [ "$(ct systemctl is-active "$unit")" = active ]; then return 0; fi
        sleep 0.5
    done
    echo "is-active: $(ct systemctl is-active "$unit"), /healthz: $code"
    ct journalctl -u "$unit" --no-pager -n 15
    return 1
}
ask() {
    ct curl -s -o /dev/null -w '%{http_code}' --max-time 30 -H 'Content-Type: application/json' \
        -H "Authorization: Bearer $(ct head -n 1 /etc/clientpick/token)" \
        -d '{"count":-1,"options":1,"commandText":"SELECT First 10 Skip 0 * FROM CUSTOMER"}' \
        http://127.0.0.1:8470/v1/providers/DataSetProvider1/records
}
# lines FILE N: waits up to 10 s until FILE has N lines, then prints how many it has.
lines() {
    local n=0
    for _ in $(seq 100); do
        n=$(ct sh -c "wc -l <$1 2>/dev/null || echo 0")
        [ "$n" -ge "$2" ] && break
        sleep 0.1
    done
    echo "$n"
}

echo "== install $(basename "$first") with apt-get"
ct apt-get install -y "$first_in" >"$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log"; exit 1; }
check "the installation enables nothing (is-enabled: disabled)" same "$(ct systemctl is-enabled "$unit" || true)" disabled
check "the installation starts nothing (is-active: inactive)" same "$(ct systemctl is-active "$unit" || true)" inactive
check "the installation links nothing into multi-user.target.wants" \
    same "$(ct ls /etc/systemd/system/multi-user.target.wants/ | grep -c clientpick || true)" 0
check "the package made its folders 0750 clientpick:clientpick" \
    same "$(mode_of /var/lib/clientpick /var/log/clientpick | tr '\n' ' ')" "750 clientpick:clientpick 750 clientpick:clientpick "

echo "== the desk's install check"
ct useradd --create-home --groups clientpick-desk --shell /bin/sh desk
if ct runuser -u desk -- env QT_QPA_PLATFORM=offscreen timeout -k 5 60 clientpick-host --pick --confirm-first \
    >"$scratch/pick.txt" 2>"$scratch/pick.err" && grep -qE '^[A-Z]{2}[0-9]{7}$' "$scratch/pick.txt"; then
    ok "a user of clientpick-desk picks $(cat "$scratch/pick.txt") with clientpick-host --pick --confirm-first"
else
    fail "a desk user's clientpick-host --pick --confirm-first (printed: $(cat "$scratch/pick.txt"))"
    sed 's/^/    /' "$scratch/pick.err" | tail -n 5
fi

echo "== start"
# docs/deploy.md: a token made unreadable to others from its first byte, and the statement log.
ct sh -c '(umask 027 && head -c 32 /dev/urandom | base64 > /etc/clientpick/token) && chgrp clientpick /etc/clientpick/token'
check "the token file is 0640 root:clientpick" same "$(mode_of /etc/clientpick/token)" "640 root:clientpick"
ct sed -i 's|^CLIENTPICK_OPTIONS=.*|CLIENTPICK_OPTIONS="--token-file /etc/clientpick/token --log-statements /var/log/clientpick/statements.log"|' \
    /etc/clientpick/server.conf
ct timeout 60 systemctl start "$unit" || true
check "systemctl start: the service runs and /healthz answers 200" active_and_answering
check "the service answers a request with the token" same "$(ask)" 200
check "the service writes the statement log" same "$(lines /var/log/clientpick/statements.log 1)" 1

echo "== the sandbox of the running service"
pid=$(main_pid)
status=$(ct cat "/proc/$pid/status")
check "it runs as clientpick" same "$(ct ps -o user= -p "$pid")" clientpick
# field NAME VALUE: the line NAME of the service's /proc status holds VALUE.
field() { grep -qx "$1:[[:space:]]*$2" <<<"$status"; }
check "it holds no capability (CapEff 0, CapBnd 0)" \
    eval 'field CapEff 0000000000000000 && field CapBnd 0000000000000000'
check "no new privileges and a seccomp filter (NoNewPrivs 1, Seccomp 2)" eval 'field NoNewPrivs 1 && field Seccomp 2'
check "it lives in a user namespace of its own (PrivateUsers)" \
    eval "! ct cat /proc/$pid/uid_map | grep -qE '^ *0 +0 +4294967295'"
mounts=$(ct cat "/proc/$pid/mountinfo")
# mounted_as MOUNT_POINT OPTIONS_PATTERN: the service sees MOUNT_POINT mounted with such options.
mounted_as() { awk -v at="$1" -v options="$2" '$5 == at && $6 ~ options { found = 1 } END { exit !found }' <<<"$mounts"; }
check "its whole tree is read-only, its two folders writable (ProtectSystem=strict, ReadWritePaths=)" \
    eval 'mounted_as / ^ro && mounted_as /var/lib/clientpick ^rw && mounted_as /var/log/clientpick ^rw ||
        { awk "\$5 ~ /^\/(var|usr|etc)?$/" <<<"$mounts"; false; }'
check "its /tmp is its own (PrivateTmp)" mounted_as /tmp .
exposure=$(ct systemd-analyze security "$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -n "$exposure" ] && awk "BEGIN { exit !($exposure <= 3.0) }"; then
    ok "systemd-analyze security rates the loaded unit $exposure (3.0 or better)"
else
    fail "systemd-analyze security rates the loaded unit '${exposure:-no score}', worse than 3.0"
fi

echo "== reload"
pid=$(main_pid)
ct timeout 30 systemctl reload "$unit" || true
check "systemctl reload keeps the same process (SIGHUP)" same "$(main_pid)" "$pid"
check "the service answers after the reload" same "$(ask)" 200

echo "== the administrator's folders"
# The state folder opened to the group with root as owner, a company database and a private file
# of root's in it; the log folder given to the group adm for the log readers.
ct sh -c 'chown root:clientpick /var/lib/clientpick && chmod 0770 /var/lib/clientpick &&
    echo company >/var/lib/clientpick/company.fdb && chown root:clientpick /var/lib/clientpick/company.fdb &&
    chmod 0640 /var/lib/clientpick/company.fdb &&
    echo secret >/var/lib/clientpick/root-only && chmod 0600 /var/lib/clientpick/root-only &&
    chgrp adm /var/log/clientpick && chmod 2750 /var/log/clientpick &&
    echo note >/var/log/clientpick/README.admin && chmod 0600 /var/log/clientpick/README.admin'
admin_modes() {
    mode_of /var/lib/clientpick /var/lib/clientpick/company.fdb /var/lib/clientpick/root-only \
        /var/log/clientpick /var/log/clientpick/README.admin | tr '\n' ' '
}
# (README.admin takes the group adm from its setgid folder.)
expected_modes="770 root:clientpick 640 root:clientpick 600 root:root 2750 clientpick:adm 600 root:adm "
pid=$(main_pid)
ct timeout 60 systemctl restart "$unit" || true
# restarted_and_answering PID: the unit's process is no longer PID, and the new one answers.
restarted_and_answering() { [ "$(main_pid)" != "$1" ] && [ "$(main_pid)" != 0 ] && active_and_answering; }
check "systemctl restart: a new process that answers" restarted_and_answering "$pid"
check "a restart keeps the folders' modes and owners and the files in them" same "$(admin_modes)" "$expected_modes"

echo "== logrotate"
asked=$(($(lines /var/log/clientpick/statements.log 1)))
ct logrotate -f /etc/logrotate.d/clientpick-server >"$scratch/logrotate.out" 2>&1 || cat "$scratch/logrotate.out"
check "the rotated log keeps its $asked lines" same "$(lines /var/log/clientpick/statements.log.1 "$asked")" "$asked"
ask >/dev/null || true
check "after the rotation's SIGHUP the service writes to a new statements.log" \
    same "$(lines /var/log/clientpick/statements.log 1)" 1

echo "== upgrade to $next_version, enabled by the administrator"
ct systemctl enable "$unit" >/dev/null 2>&1
pid=$(main_pid)
ct apt-get install -y "$second_in" >"$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log"; exit 1; }
check "the package is at $next_version" same "$(ct dpkg-query -W -f='${Version}' clientpick)" "$next_version"
check "the upgrade keeps the unit enabled" same "$(ct systemctl is-enabled "$unit" || true)" enabled
check "the upgrade restarted the service on the new programs" restarted_and_answering "$pid"
check "the upgrade keeps the folders' modes and owners and the files in them" same "$(admin_modes)" "$expected_modes"

echo "== reinstalled, disabled by the administrator"
ct systemctl disable "$unit" >/dev/null 2>&1
ct apt-get install -y --reinstall "$second_in" >"$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log"; exit 1; }
check "a disabled unit stays disabled" same "$(ct systemctl is-enabled "$unit" || true)" disabled

echo "== stop"
ct timeout 100 systemctl stop "$unit" || true
check "systemctl stop: inactive" same "$(ct systemctl is-active "$unit" || true)" inactive

echo "== remove, install again, purge"
ct apt-get remove -y clientpick >"$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log"; exit 1; }
check "remove takes the programs away and keeps the data" \
    eval '! ct test -e /usr/bin/clientpick-server && ct test -e /var/lib/clientpick/company.fdb'
ct apt-get install -y "$second_in" >"$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log"; exit 1; }
check "installed again after a removal, the unit is disabled, not masked" \
    same "$(ct systemctl is-enabled "$unit" || true)" disabled
ct apt-get purge -y clientpick >"$scratch/apt.log" 2>&1 || { tail -n 30 "$scratch/apt.log"; exit 1; }
check "purge takes the desks' folder and /etc/clientpick" eval '! ct test -e /var/lib/clientpick-desk && ! ct test -e /etc/clientpick'
check "purge keeps the administrator's files in the service's folders, and only those" same \
    "$(ct ls -A /var/lib/clientpick /var/log/clientpick | tr '\n' ' ')" \
    "/var/lib/clientpick: company.fdb root-only  /var/log/clientpick: README.admin "
check "purge leaves no link of the unit" same "$(ct find /etc/systemd -name "$unit*" | tr '\n' ' ')" ""

echo "== docs/deploy.md, an office from a bare machine"
# as_desk COMMAND...: COMMAND as the operator desk (in the group clientpick-desk) with a clean environment.
as_desk() { ct runuser -u desk -- env -i PATH=/usr/bin:/bin HOME=/home/desk LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"; }
desk_picks() {
    local id
    id=$(as_desk timeout -k 5 60 clientpick-host --pick --confirm-first) && grep -qE '^[A-Z]{2}[0-9]{7}$' <<<"$id"
}
# status_with TOKEN_FILE: the status of a records request to app1 with the first line of TOKEN_FILE.
status_with() {
    ct curl -s -o /dev/null -w '%{http_code}' --max-time 30 -H 'Content-Type: application/json' \
        -H "Authorization: Bearer $(ct head -n 1 "$1")" \
        -d '{"count":-1,"options":1,"commandText":"SELECT First 10 Skip 0 * FROM CUSTOMER"}' \
        http://app1.office.example:8471/v1/providers/DataSetProvider1/records
}
# accepted TOKEN_FILE STATUS: waits up to 10 s (a reload is told, not awaited) for that status.
accepted() {
    local got
    for _ in $(seq 50); do
        got=$(status_with "$1")
        [ "$got" = "$2" ] && return 0
        sleep 0.2
    done
    echo "the token of $1 gets $got, not $2"
    return 1
}
says_unverified() {
    local said
    said=$(as_desk timeout -k 5 60 clientpick-host --pick --confirm-first 2>&1 || true)
    grep -q 'certificate could not be verified' <<<"$said" || { echo "$said"; return 1; }
}
no_token_in_journal() {
    ! ct journalctl -u "$unit" --no-pager | grep -qF -e "$(ct cat /root/old.token)" -e "$(ct cat /root/new.token)"
}
# What the documentation has the administrator copy from machine to machine (all one machine here).
before_block() {
    case $1 in
    "# each desk: the office CA"*) ct cp /etc/clientpick/token /root/desk.token || true ;;
    "# each application server in turn"*)
        ct sh -c "rm -f /root/office/clientpick_*.deb && cp $second_in /root/office/" || true ;;
    esac
}
after_block() {
    case $1 in
    "# db.office.example: Firebird 3"*)
        check "Firebird listens beyond localhost (RemoteBindAddress)" eval "ct ss -Hltn 'sport = :3050' | grep -q '0.0.0.0:3050'" ;;
    "# app1.office.example (and app2"*)
        check "the service on the Firebird server answers with its token" accepted /etc/clientpick/token 200 ;;
    "# db.office.example: run them as SYSDBA"*)
        check "the reports find nothing missing once their scripts ran" eval \
            'ct clientpick-server --report-indexes --report-change-events --database db.office.example:/var/lib/firebird/3.0/data/company.fdb \
                --user CLIENTPICK --password-file /etc/clientpick/password >/dev/null' ;;
    "# each desk: the office CA"*)
        check "the desk picks a customer through HAProxy's TLS with the office CA" desk_picks
        # The same balancer by another name than its certificate's.
        ct sh -c 'mkdir -p /home/desk/.config/clientpick && sed "s|clientpick.office.example|localhost|" \
            /etc/xdg/clientpick/classes.ini >/home/desk/.config/clientpick/classes.ini && chown -R desk: /home/desk/.config' || true
        refuse "a desk that names the balancer otherwise than its certificate is refused" desk_picks
        check "  with the words of a certificate that cannot be verified" says_unverified
        ct rm -rf /home/desk/.config/clientpick ;;
    "# every application server: the new token beside the old one"*)
        ct cp /etc/clientpick/desk.token /root/old.token || true
        check "after the reload the new token is accepted" accepted /root/new.token 200
        check "  and so is the old one" accepted /root/old.token 200 ;;
    "# each desk (the new token"*)
        check "the desk picks a customer with the new token" desk_picks ;;
    "# every application server, once every desk"*)
        check "after the reload the old token is refused" accepted /root/old.token 401
        check "  the new one accepted" accepted /root/new.token 200
        check "  and the desk picks a customer" desk_picks
        check "no token reached the journal" no_token_in_journal ;;
    "# each application server in turn"*)
        check "the upgraded service answers with the new token" accepted /root/new.token 200 ;;
    esac
}
for block in "$office"/block-*.sh; do
    first_line=$(head -n 1 "$block")
    before_block "$first_line"
    if ct sh -c "cd /root/office && timeout 300 bash -euo pipefail $(basename "$block")" >"$scratch/block.out" 2>&1; then
        ok "docs: ${first_line#\# }"
    else
        fail "docs: ${first_line#\# }"
        sed 's/^/    /' "$scratch/block.out" | tail -n 15
    fi
    after_block "$first_line"
done

echo "== $((failures)) failure(s); booted checks took $(($(date +%s) - booted)) s, all $(($(date +%s) - started)) s"
if [ "$failures" -ne 0 ]; then
    echo "systemd check FAILED"
    exit 1
fi
echo "systemd check passed"
