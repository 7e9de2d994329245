#!/usr/bin/env bash
# with-xvfb.sh COMMAND...: runs COMMAND under a private Xvfb server of its own
# (a free display number, chosen by the server) and stops the server afterwards.
# -noreset: the server must not reset (and refuse connections) when one program
# of several closes.
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 20 display <"$fifo" || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
# Qt picks its platform itself, and only this server is there to pick: not a
# Wayland session of the user's, should this run inside one.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11
"$@"
