#!/usr/bin/env bash
# Quorlan that can't start its window: one clear line that names the cause and
# a non-zero exit, never a crash. Run under a live display (with-xvfb.sh), which
# each case takes away or breaks in its own way.
set -uo pipefail
quorlan=$1
[ -n "${DISPLAY:-}" ] || { echo "FAIL: run under a display (tests/support/with-xvfb.sh)"; exit 1; }
fails=0
check() { # check NAME EXPECTED-TEXT COMMAND...
    local name=$1 expected=$2
    shift 2
    local err status
    err=$("$@" 2>&1 >/dev/null)
    status=$?
    if [ $status -ne 1 ]; then echo "FAIL $name: exit $status, expected 1"; fails=$((fails + 1)); return; fi
    if [ "$(printf '%s\n' "$err" | grep -c .)" -ne 1 ] || ! grep -qF "$expected" <<<"$err"; then
        echo "FAIL $name: said: $err"; fails=$((fails + 1)); return
    fi
    echo "ok $name"
}
check "no display set" "Quorlan: no display to show its window on" \
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$quorlan"
check "display that isn't there" "Quorlan: cannot connect to the display :4999" \
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4999 "$quorlan"
# The display is there; what Qt lacks is the platform plugin it was asked for.
check "display up, platform plugin missing" \
    'Quorlan: cannot start its window system: Could not find the Qt platform plugin "nonexistent"' \
    env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=nonexistent "$quorlan"
[ $fails -eq 0 ]
