#!/usr/bin/env bash
# The real Quorlan program under a real X server (run through with-xvfb.sh),
# driven by real key events, with the reference receiver on port 8686.
#
#   e2e.sh SCENARIO QUORLAN FILESTREAM-RECEIVE SEND-WM-DELETE [OUTPUT.png]
#
# Scenarios: send, locked, held, close, screenshot.
set -uo pipefail
source "$(dirname "$0")/../../support/x_windows.sh"
scenario=$1
quorlan=$(realpath "$2") receiver=$(realpath "$3") send_wm_delete=$(realpath "$4")
work=$(mktemp -d)
pid= holder=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$holder" ] && kill "$holder" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($scenario): $*" >&2; [ -s "$work/stderr" ] && sed 's/^/  quorlan: /' "$work/stderr" >&2; exit 1; }

# Starts the program in the work folder (relative names resolve there) and
# waits until its dialog is on screen and has the keyboard focus.
start() {
    (cd "$work" && exec "$quorlan") 2>"$work/stderr" &
    pid=$!
    window=$(find_window "$pid" --name '^Quorlan$')
    [ -n "$window" ] || fail "the dialog never appeared"
    xdotool windowfocus --sync "$window" || fail "cannot focus the dialog"
}

# True while something listens on port 8686 (0x21EE), as the kernel reports it.
listening() { grep -qi ':21EE 00000000:0000 0A' /proc/net/tcp; }
wait_listening() {
    for _ in $(seq 200); do listening && return 0; sleep 0.1; done
    fail "port 8686 never opened"
}
wait_exit() {
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end"
    wait "$pid"; status=$?; pid=
    [ $status -lt 128 ] || fail "the program died with signal $((status - 128))"
}
# Tab twice from the send button reaches the edit box; type the name, press Enter.
send_name() {
    xdotool key Tab Tab
    xdotool type --delay 20 "$1"
    xdotool key Return
}

case "$scenario" in
send)
    head -c 70000 /dev/urandom >"$work/data.bin"
    start
    send_name data.bin
    wait_listening
    "$receiver" 127.0.0.1 "$work/received" || fail "the receiver did not get a whole stream"
    cmp -s "$work/data.bin" "$work/received" || fail "the received bytes differ from the file"
    # Success is silent, and the dialog stays open for the next transfer.
    kill -0 "$pid" 2>/dev/null || fail "the program ended after the transfer"
    xdotool key Escape
    wait_exit
    [ -s "$work/stderr" ] && grep -q SendFileToRemoteRecipient "$work/stderr" && fail "a trace was written on success"
    ;;
locked)
    echo "held elsewhere" >"$work/locked.bin"
    # Another program holds the file open with an exclusive lock.
    python3 -c 'import fcntl, sys, time
f = open(sys.argv[1]); fcntl.flock(f, fcntl.LOCK_EX); open(sys.argv[2], "w").close(); time.sleep(600)' \
        "$work/locked.bin" "$work/lock-taken" </dev/null >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 100); do [ -e "$work/lock-taken" ] && break; sleep 0.1; done
    [ -e "$work/lock-taken" ] || fail "the lock was not taken"
    start
    send_name locked.bin
    wait_listening
    "$receiver" 127.0.0.1 "$work/received" 2>"$work/receiver.err" && fail "the receiver got a stream"
    grep -q 'short stream' "$work/receiver.err" || fail "the receiver did not see a short stream: $(cat "$work/receiver.err")"
    xdotool key Escape
    wait_exit
    printf 'SendFileToRemoteRecipient encountered an error while opening the local file\n\tFile name = locked.bin\n\tCause = 當存取 locked.bin 時發生分享違反(Sharing Violation).\n\tm_cause = 11\n\tm_IOsError = %s\n' \
        "$(python3 -c 'import errno; print(errno.EWOULDBLOCK)')" >"$work/expected"
    # The whole block, as one piece of standard error (Qt may say things of its own around it).
    python3 -c 'import sys; sys.exit(open(sys.argv[1], "rb").read() not in open(sys.argv[2], "rb").read())' \
        "$work/expected" "$work/stderr" || fail "no open-failure trace with cause 11"
    ;;
held)
    head -c 300000 /dev/urandom >"$work/data.bin"
    start
    send_name data.bin
    wait_listening
    # Escape while the transfer waits for its receiver: held, not acted on yet.
    xdotool key Escape
    # Acted on, Escape would hide the dialog at once; give the program time to
    # read the key before looking (the look, not the pause, is the check).
    sleep 1
    xwininfo -id "$window" | grep -q 'IsViewable' || fail "the dialog went while the transfer waited"
    kill -0 "$pid" 2>/dev/null || fail "the program ended while the transfer waited"
    "$receiver" 127.0.0.1 "$work/received" || fail "the receiver did not get a whole stream"
    cmp -s "$work/data.bin" "$work/received" || fail "the received bytes differ from the file"
    # Once the transfer is over the held Escape ends the dialog, with no further input.
    wait_exit
    ;;
close)
    start
    # The executable carries its icon; the dialog is a normal window (a taskbar button of its own).
    xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32 x 32 window icon"
    xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_NORMAL' || fail "not a normal window"
    xprop -id "$window" WM_TRANSIENT_FOR | grep -q 'not found' || fail "transient for another window"
    xdotool key Tab Tab
    xdotool type --delay 20 "some text"
    "$send_wm_delete" "$window" || fail "cannot send WM_DELETE_WINDOW"
    wait_exit
    listening && fail "port 8686 was opened"
    ;;
screenshot)
    start
    xdotool key Tab Tab
    xdotool type --delay 20 "report.pdf"
    sleep 0.5   # let the last repaint land before the picture is taken
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$5" || fail "import failed"
    ;;
*)
    echo "usage: e2e.sh send|locked|held|close|screenshot QUORLAN RECEIVE-FILE SEND-WM-DELETE [OUT.png]" >&2
    exit 2
    ;;
esac
echo "ok $scenario"
