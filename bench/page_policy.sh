#!/usr/bin/env bash
# bench/page_policy.sh: compares storages and page policies for the form
# edition's copy of the file on this machine, in one run and in the state a
# user meets: each policy loads and sends the file (bench-copy-pages --serve)
# after a quiet spell, paired with a bare read/send loop run just before it,
# and then loads it once more right after its own copy was freed. Policies take
# turns, round after round, each round starting one policy further on. Prints
# one table (see bench/README.md, "The copy's storage"). Assumes the project is
# built.
#
#   bash bench/page_policy.sh [--rounds N] [--quiet-seconds N] [--size-mib N]
#                             [--build DIR] [--dir DIR] [--cpu N|none] [--samples FILE]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
quiet_seconds=10
size_mib=1024
build=$root/build
dir=${TMPDIR:-/tmp}
cpu=$(($(nproc) - 1))
samples_out=""
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --quiet-seconds) quiet_seconds=$2; shift 2 ;;
    --size-mib) size_mib=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --samples) samples_out=$(realpath -m "$2"); shift 2 ;;
    *) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

# Port 8686 is the editions' and the tests': as root, run in a network namespace of its own.
if [ -z "${FILEHAND_BENCH_NETNS:-}" ] && [ "$(id -u)" -eq 0 ]; then
  exec unshare -n env FILEHAND_BENCH_NETNS=1 bash "$0" "${args[@]}"
fi
[ -z "${FILEHAND_BENCH_NETNS:-}" ] || ip link set lo up

say() { echo "page-policy: $*" >&2; }
bin=$build/bench
for needed in bench-copy-pages bench-bare-loop bench-receiver; do
  [ -x "$bin/$needed" ] || { say "$bin/$needed is missing: build first"; exit 1; }
done
pin=()
[ "$cpu" != none ] && pin=(taskset -c "$cpu")

work=$(mktemp -d "$dir/filehand-pages.XXXXXX")
trap '[ -z "$samples_out" ] || cp "$work/samples" "$samples_out" 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
file=$work/data
samples=$work/samples
say "making a ${size_mib} MiB test file"
head -c "${size_mib}M" /dev/urandom >"$file"
cat "$file" >/dev/null

# The memory file the form layer uses now, read through a window; the same with
# its pieces copied out of the mapping (the reading before); the same mapped with
# MAP_POPULATE; the anonymous huge-page copy it used before that; and anonymous
# 4 KiB pages.
policies=("memfd --no-populate --read-window" "memfd --no-populate" "memfd" "huge --no-populate"
  "ordinary --no-populate")

# One sender against the fast receiver; prints "BYTES CONNECT_TO_END FROM_FIRST_BYTE ANNOUNCED".
served() {
  local out
  "${pin[@]}" "$@" >"$work/sender" &
  local sender=$!
  out=$(timeout 300 "${pin[@]}" "$bin/bench-receiver" --file-stream) || out="0 0 0 -1"
  wait "$sender" || out="0 0 0 -1"
  echo "$out"
}

# The share of the machine's cores busy over a quiet spell: others' work on a
# shared machine cannot be held off, only seen.
cpu_ticks() { awk '/^cpu / { print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat; }
quiet_spell() {
  local idle0 total0 idle1 total1
  read -r idle0 total0 < <(cpu_ticks)
  sleep "$quiet_seconds"
  read -r idle1 total1 < <(cpu_ticks)
  awk -v i=$((idle1 - idle0)) -v t=$((total1 - total0)) 'BEGIN { print (t > 0 ? 1 - i / t : 0) }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq 1 "$rounds"); do
  say "round $round of $rounds"
  for i in "${!policies[@]}"; do
    policy=${policies[$(((i + round) % ${#policies[@]}))]}
    read -r -a options <<<"--pages $policy"
    cat "$file" >/dev/null
    read -r _ bare_connect bare_sending _ < <(served "$bin/bench-bare-loop" "$file")
    busy=$(quiet_spell)
    read -r bytes connect sending _ < <(served "$bin/bench-copy-pages" "${options[@]}" --serve "$file")
    read -r load populate hugekib load_cpu send_cpu <"$work/sender"
    # Right after: the copy just freed, its memory not yet handed back to the host.
    read -r again _ <<<"$("${pin[@]}" "$bin/bench-copy-pages" "${options[@]}" "$file")"
    echo "${policy// /_} $bytes $connect $sending $bare_connect $bare_sending $load $populate $hugekib $again $busy $load_cpu $send_cpu" >>"$samples"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -r), $(nproc) cores, up $(uptime -p | sed 's/^up //');" \
  "THP enabled=$(sed -n 's/.*\[\(.*\)\].*/\1/p' /sys/kernel/mm/transparent_hugepage/enabled);" \
  "$rounds rounds, ${quiet_seconds} s quiet before each policy's run, ${size_mib} MiB file;" \
  "load average before $load_before, after $load_after"
echo
python3 - "$samples" <<'PY'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    f = line.split()
    runs[f[0].replace("_", " ")].append([float(v) for v in f[1:]])
def cell(values, fmt):
    return f"{fmt(statistics.median(values))} ({fmt(min(values))}–{fmt(max(values))})"
seconds = lambda v: f"{v:.2f}"
ratio = lambda v: f"{v:.2f}"
print("| policy | load after the quiet spell, s | of it populating, s | connect to end vs bare loop |"
      " sending part vs bare loop | AnonHugePages, MiB | load right after a freed copy, s |"
      " cores busy in the quiet spell | CPU time of the load, s | CPU time of the sending, s |")
print("|---|---|---|---|---|---|---|---|---|---|")
for policy, rs in runs.items():
    good = [r for r in rs if r[0] > 0 and r[1] > 0 and r[2] > 0 and r[3] > 0 and r[4] > 0]
    if not good:
        print(f"| {policy} | every run failed |||||")
        continue
    connect = [r[3] / r[1] for r in good]
    sending = [r[4] / r[2] for r in good]
    print(f"| {policy} | {cell([r[5] for r in good], seconds)} | {cell([r[6] for r in good], seconds)} | "
          f"{cell(connect, ratio)} | {cell(sending, ratio)} | {statistics.median(r[7] for r in good) / 1024:,.0f} | "
          f"{cell([r[8] for r in good], seconds)} | {cell([100 * r[9] for r in good], lambda v: f'{v:.0f} %')} | "
          f"{cell([r[10] for r in good], seconds)} | {cell([r[11] for r in good], seconds)} |")
PY
