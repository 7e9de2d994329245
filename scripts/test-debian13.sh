#!/usr/bin/env bash
# test-debian13.sh: the README's test command on a fresh Debian 13 (trixie), as
# a new user there would run it. Run as root on Debian 12 or 13:
#
#   bash scripts/test-debian13.sh [--root DIR] [--fresh]
#
# It makes a minimal Debian 13 root with debootstrap from this machine's own
# Debian mirror (the one its apt sources name), clones this checkout's
# committed HEAD into it, installs what the project needs there with
# scripts/install-deps.sh, and runs `bash scripts/test.sh` there, in a network
# namespace of its own so that port 8686 is free. At the end it says what
# passed: the format check and the totals of both ctest runs.
#
# The root is kept between runs (in /var/tmp/filehand-debian13, or --root DIR,
# or $FILEHAND_DEBIAN13_ROOT) so that a second run skips debootstrap and the
# installs, and its compiler cache makes the builds quicker; --fresh throws it
# away and starts again. Everything mounted is unmounted on the way out, even
# on failure.
set -euo pipefail

root=${FILEHAND_DEBIAN13_ROOT:-/var/tmp/filehand-debian13}
fresh=0
usage() { sed -n '5p' "$0" | sed 's/^# *//'; }
while [ $# -gt 0 ]; do
    case $1 in
    --root) root=${2:?--root needs a folder}; shift 2 ;;
    --root=*) root=${1#--root=}; shift ;;
    --fresh) fresh=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "test-debian13.sh: run it as root (debootstrap, mounts, ip netns)" >&2; exit 1; }
tree=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
head=$(git -C "$tree" rev-parse HEAD)
mkdir -p "$(dirname "$root")"
root=$(realpath -m "$root")
case $root/ in "$tree"/*) echo "test-debian13.sh: keep the root outside the tree, not in $root" >&2; exit 2 ;; esac
# Shown so that it is plain what is tested: uncommitted changes are not.
git -C "$tree" diff --quiet HEAD || echo "note: uncommitted changes are not tested, only $head"

# The Debian mirror this machine installs its own release from: the URI of the
# apt source whose suite is the release itself (not -updates or -security),
# in the one-line format or the deb822 (.sources) one.
debian_mirror() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 1
    {
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk -v suite="$codename" '
            $1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } if ($(i + 1) == suite) print $i }'
        for file in /etc/apt/sources.list.d/*.sources; do
            [ -f "$file" ] && awk -v suite="$codename" '
                function flush() { if (deb && found && !off) for (u in uris) print uris[u]; deb = found = off = 0; delete uris }
                /^[ \t]*#/ { next }
                /^[ \t]*$/ { flush(); next }
                tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
                tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[i] = $i }
                tolower($1) == "enabled:" && tolower($2) == "no" { off = 1 }
                tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) found = 1 }
                END { flush() }' "$file"
        done
    } | awk 'NR == 1 { print } END { exit NR == 0 }'
}

mounted=() netns= log=
in_root_processes() {
    local pid
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && echo "${pid#/proc/}"
    done
}
cleanup() {
    local status=$? pids i
    set +e # every step of the clean-up is tried, whatever the one before did
    # Whatever still runs inside the root (a build or an X server, when this is
    # stopped early) would hold its mounts; what it starts meanwhile goes too.
    for i in $(seq 30); do
        pids=$(in_root_processes)
        [ -n "$pids" ] || break
        kill "$([ "$i" -gt 20 ] && echo -KILL || echo -TERM)" $pids 2>/dev/null || true
        sleep 0.2
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" ||
            echo "test-debian13.sh: could not unmount ${mounted[i]}" >&2
    done
    [ -z "$netns" ] || ip netns del "$netns" 2>/dev/null || echo "test-debian13.sh: could not remove the network namespace $netns" >&2
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mount_in_root() { # WHERE MOUNT-ARGUMENTS...
    local where=$root$1
    shift
    mkdir -p "$where"
    mount "$@" "$where"
    mounted+=("$where")
}
still_mounted() { awk -v root="$root" '$5 == root || index($5, root "/") == 1' /proc/self/mountinfo | grep -q .; }

if [ -e "$root" ] && { [ $fresh -eq 1 ] || [ ! -e "$root/.filehand-debootstrap-complete" ]; }; then
    # Never remove a root that still has the machine's /dev or /sys mounted inside it.
    still_mounted && { echo "test-debian13.sh: $root has mounts inside it; unmount them first" >&2; exit 1; }
    echo "Removing the old root $root"
    rm -rf --one-file-system "$root"
fi
if [ ! -e "$root/.filehand-debootstrap-complete" ]; then
    command -v debootstrap >/dev/null || {
        echo "Installing debootstrap"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null ||
            { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null; }
    }
    mirror=$(debian_mirror) || {
        echo "test-debian13.sh: found no Debian mirror for this release in /etc/apt/sources.list*" >&2
        exit 1
    }
    echo "Making a minimal Debian 13 root in $root from $mirror"
    debootstrap --variant=minbase --include=ccache trixie "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
        tail -20 "$root.debootstrap.log" >&2
        echo "test-debian13.sh: debootstrap failed (the whole log: $root.debootstrap.log)" >&2
        exit 1
    }
    printf 'deb %s trixie main\ndeb %s trixie-updates main\n' "$mirror" "$mirror" >"$root/etc/apt/sources.list"
    touch "$root/.filehand-debootstrap-complete"
fi

# The root as a mount point of its own, as / is on a real machine; then what a
# build and the tests need. No tmpfs on /tmp: the multi-gigabyte tests write
# their sparse files there, and memory is shared with everything else.
mount_in_root "" --bind "$root"
mount_in_root /proc -t proc proc
mount_in_root /sys -t sysfs sysfs
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts
mount_in_root /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

checkout=/root/filehand
echo "Cloning $head into $root$checkout"
rm -rf "$root$checkout"
git clone -q --no-hardlinks "$tree" "$root$checkout"
git -C "$root$checkout" -c advice.detachedHead=false checkout -q --detach "$head"

in_root() { # COMMAND...: a login-like environment, nothing of this one's; in $netns when set
    ${netns:+ip netns exec "$netns"} env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        CCACHE_DIR=/var/cache/filehand-ccache CCACHE_BASEDIR=$checkout \
        CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache \
        chroot "$root" /bin/bash -c "cd $checkout && $*"
}
# The installs need the network; the tests get none but their own loopback.
echo "Installing what the project needs there (scripts/install-deps.sh)"
in_root bash scripts/install-deps.sh
echo "Checking the layout (scripts/check-format.sh)"
format=passed
in_root bash scripts/check-format.sh || format=FAILED

netns=filehand-debian13-$$
ip netns add "$netns"
ip netns exec "$netns" ip link set lo up
log=$root.test.log
echo "Running bash scripts/test.sh there (the whole output: $log)"
status=0
in_root bash scripts/test.sh 2>&1 | tee "$log" || status=$?

echo
echo "=== Debian 13 ($(. "$root/etc/os-release" && echo "$PRETTY_NAME"), commit ${head:0:12}) ==="
echo "format check: $format"
runs=(plain sanitized)
i=0
while read -r line; do
    echo "ctest, ${runs[i]:-more} build: $line"
    i=$((i + 1))
done < <(grep -E '^[0-9]+% tests passed' "$log")
[ $i -eq 2 ] || echo "ctest: $i of the 2 runs finished (see $log)"
if [ $status -eq 0 ]; then
    echo "bash scripts/test.sh: passed"
else
    echo "bash scripts/test.sh: FAILED (exit $status); the failing tests:"
    sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log"
fi
exit $status
