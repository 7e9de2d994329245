#!/usr/bin/env bash
# The reference receiver against tiny senders of known streams: a whole stream,
# a short one, a long one and a refused connection.
set -uo pipefail
receiver=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
port=8686
fails=0

serve() { # serve BYTES-FILE: sends the file's bytes to the first receiver, then closes
  python3 - "$1" "$port" <<'PY' &
import socket, sys
data = open(sys.argv[1], 'rb').read()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(sys.argv[2]))); s.listen(1); s.settimeout(20)
c, _ = s.accept(); c.sendall(data); c.close()
PY
  sleep 0.5
}

expect() { # expect NAME EXIT-CODE ACTUAL-CODE
  if [ "$2" != "$3" ]; then echo "FAIL $1: exit $3, expected $2"; fails=$((fails+1)); else echo "ok $1"; fi
}

printf '\x00\x00\x00\x05hello' >"$dir/whole"; serve "$dir/whole"
"$receiver" 127.0.0.1 $port "$dir/out"; expect whole 0 $?; wait
cmp -s <(printf hello) "$dir/out" || { echo "FAIL whole: content"; fails=$((fails+1)); }

printf '\x00\x00\x00\x05hel' >"$dir/short"; serve "$dir/short"
"$receiver" 127.0.0.1 $port "$dir/out" 2>"$dir/err"; expect short 1 $?; wait
grep -q 'short stream' "$dir/err" || { echo "FAIL short: message"; fails=$((fails+1)); }

printf '\x00\x00\x00\x02hello' >"$dir/long"; serve "$dir/long"
"$receiver" 127.0.0.1 $port "$dir/out" 2>"$dir/err"; expect long 1 $?; wait

"$receiver" 127.0.0.1 $port "$dir/out" 2>"$dir/err"; expect refused 1 $?
grep -q 'cannot connect' "$dir/err" || { echo "FAIL refused: message"; fails=$((fails+1)); }

echo "$((4 - fails)) passed, $fails failed"
[ $fails -eq 0 ]
