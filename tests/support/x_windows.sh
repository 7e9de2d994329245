# The windows of a program under a real X server (with-xvfb.sh), for the test
# scripts, which source this file; the C++ tests have x_input.h.
#
#   find_window PID xdotool-condition...   e.g. find_window "$pid" --class '^Quorlan$'
#
# Prints the first visible window of program PID that matches every condition,
# as it appears, waiting up to 20 seconds; prints nothing if none came.
find_window() {
    local pid=$1
    shift
    timeout 20 xdotool search --sync --onlyvisible --all --pid "$pid" "$@" | head -1
}
