#!/usr/bin/env bash
# bench/run.sh: measures both editions and the receiver filestream-receive,
# over loopback and over a link shaped to 1 Gbit/s, each row against its
# limit (the least its design can cost, measured by a small program of the
# bench's own in the same round) and beside its pair (a bare read/send loop,
# sendfile, socat and netcat), and prints one table (see bench/README.md).
# Builds what it runs first (configuring the build folder when it is new);
# installs socat and netcat itself, and perf for --perf and --timings.
#
#   bash bench/run.sh [--runs N] [--build DIR] [--no-build] [--dir DIR] [--size-mib N]
#                     [--link-mib N] [--idle-seconds N] [--quiet-seconds N] [--samples FILE]
#                     [--only ROWS] [--cpu N|none] [--apart-cpu N] [--perf DIR] [--timings DIR]
#                     [--no-netns]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
build=$root/build
build_first=1
dir=${TMPDIR:-/tmp}
size_mib=1024
link_mib=256
idle_seconds=10
quiet_seconds=10
samples_out=""
only=""
cpu=$(($(nproc) - 1))
apart_cpu=""
perf_dir=""
timings_dir=""
netns=1

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
  cat <<'TEXT'
  --runs N          runs of every row (default 5); the table shows their median and spread
  --build DIR       the build folder (default: build), configured with Ninja when it has none
  --no-build        run what DIR holds as it is, without building first
  --dir DIR         where the test file, and the receiving rows' output, are made and removed
                    again (default: $TMPDIR or /tmp)
  --size-mib N      size of the test file (default 1024, i.e. 1 GiB)
  --link-mib N      size of the file sent over the 1 Gbit/s link (default 256)
  --idle-seconds N  how long each program listens with nobody connecting (default 10)
  --quiet-seconds N how long the machine is left quiet before every run of the form
                    edition and of its limit (default 10): the state a user meets
  --samples FILE    also keep every raw sample in FILE
  --only ROWS       run only these rows, comma-separated, from: bare-thread memory-file sendfile
                    socat netcat quorlan-inprocess quorlan-program pellory-inprocess
                    pellory-program, each of these also as ROW-apart (sender and receiver on
                    two cores), pellory-cold receiver-file receiver-sha256 receiver-sha256-free
                    window-file link-netcat link-quorlan link-pellory link-receiver-sha256
                    link-netcat-sha256 (a program row brings its memory, idle and start-up
                    rows). Every run of a row comes right after a run of its pair and one of
                    its limit, in the same round: the bare loop and the same loop with an idle
                    thread (Quorlan) or the memory file's loop (Pellory), their cache dropped
                    for pellory-cold; nc to a file for receiver-file; the command without
                    --sha256 and one core's SHA-256 for the --sha256 rows (placed as their
                    receiver is); the command with
                    --sha256 for window-file; sendfile over the link for the link-* rows, with
                    the memory file's load for link-pellory
  --cpu N|none      the core every sender and the receiver share in the throughput rows
                    (default: the last one); none lets the scheduler place them, and leaves
                    out the -apart rows
  --apart-cpu N     the receiver's core in the -apart rows, the sender's staying on --cpu
                    (default: the first core that is not --cpu nor a sibling thread of it)
  --perf DIR        profile every run with perf (cpu-clock samples with call chains on the
                    cores the run is placed on) into DIR/NNN-ROW.data and a summary of each,
                    DIR/NNN-ROW.txt; the profiler costs the runs some speed, so the table of
                    such a run is for reading the profiles beside, not for its figures
  --timings DIR     record the steps of every run of filestream-receive with perf (its
                    system calls and when its threads waited for a core) into
                    DIR/NNN-ROW.data, and say in DIR/timings.txt when each run's last byte
                    landed, how long its fsync took, and how its hash kept up
  --no-netns        use the machine's own network instead of a private namespace
TEXT
}

args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --no-build) build_first=0; shift ;;
    --dir) dir=$2; shift 2 ;;
    --size-mib) size_mib=$2; shift 2 ;;
    --link-mib) link_mib=$2; shift 2 ;;
    --idle-seconds) idle_seconds=$2; shift 2 ;;
    --quiet-seconds) quiet_seconds=$2; shift 2 ;;
    --samples) samples_out=$(realpath -m "$2"); shift 2 ;;
    --only) only=",$2,"; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --apart-cpu) apart_cpu=$2; shift 2 ;;
    --perf) perf_dir=$(realpath -m "$2"); shift 2 ;;
    --timings) timings_dir=$(realpath -m "$2"); shift 2 ;;
    --no-netns) netns=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

say() { echo "bench: $*" >&2; }

# socat and netcat are what a user would pick instead, perf what profiles a
# run: only the benchmark needs them.
install_tools() {
  local missing=() wanted=(socat netcat-openbsd)
  [ -z "$perf_dir$timings_dir" ] || wanted+=(linux-perf)
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >/dev/null ||
    say "could not install ${missing[*]}: their rows (or the profiles) will be missing"
}

# What the rows run, built into the build folder; a folder without a build
# is configured first, after what building needs is installed.
built_programs=(bench-receiver bench-bare-loop bench-sendfile bench-memory-file bench-sha256 bench-window-shown
  bench-hugepage-peak bench-quorlan-transfer bench-pellory-transfer bench-receive-window Quorlan Pellory
  filestream-receive)
build_programs() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    say "configuring $build"
    bash "$root/scripts/install-deps.sh" >&2 && cmake -S "$root" -B "$build" -G Ninja >&2 ||
      { say "could not configure $build"; exit 1; }
  fi
  say "building what the rows run in $build"
  cmake --build "$build" --target "${built_programs[@]}" >&2 || { say "the build failed"; exit 1; }
}

# Port 8686 is fixed and the tests listen on it too: as root, the whole run
# moves into a network namespace of its own, with nothing in it but loopback.
if [ -z "${FILEHAND_BENCH_NETNS:-}" ]; then
  install_tools
  [ "$build_first" = 0 ] || build_programs
  if [ "$netns" = 1 ]; then
    if [ "$(id -u)" -eq 0 ]; then
      exec unshare -n env FILEHAND_BENCH_NETNS=1 bash "$0" "${args[@]}" --no-build
    fi
    say "not root: running on the machine's own loopback; nothing else may use port 8686 meanwhile"
  fi
else
  ip link set lo up
fi

bin=$build/bench
receiver=$bin/bench-receiver
hugepage_peak=$bin/bench-hugepage-peak
window_shown=$bin/bench-window-shown
for needed in "$receiver" "$bin/bench-bare-loop" "$bin/bench-sendfile" "$window_shown"; do
  [ -x "$needed" ] || { say "$needed is missing: build it (or leave out --no-build)"; exit 1; }
done
quorlan=$build/quorlan/Quorlan
pellory=$build/pellory/Pellory
filestream_receive=$build/receiver/filestream-receive

work=$(mktemp -d "$dir/filehand-bench.XXXXXX")
samples=$work/samples
file=$work/data
: >"$samples"
# A runtime folder of the run's own, as the tests give theirs: Qt warns once per
# program without one, and nothing of the user's is touched.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
xvfb_pid=""
watcher=""
pid=""
hugepage_watch=""
perf_pid=""
timings_pid=""
link_ns=""
cleanup() {
  # After Ctrl-C the programs may be gone already, and a kill that finds
  # nothing must not end the clean-up before the files are removed.
  set +e
  if [ -n "$watcher" ]; then
    kill -KILL "$pid" "$watcher" 2>/dev/null
  fi
  [ -z "$hugepage_watch" ] || kill "$hugepage_watch" 2>/dev/null || true
  [ -z "$perf_pid" ] || { kill -INT "$perf_pid" 2>/dev/null; wait "$perf_pid" 2>/dev/null; }
  [ -z "$timings_pid" ] || { kill -INT "$timings_pid" 2>/dev/null; wait "$timings_pid" 2>/dev/null; }
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  # The receiver's namespace is named, so seen by the whole machine: delete it
  # (its end of the veth pair goes with it, and so does the other end).
  [ -n "$link_ns" ] && ip netns delete "$link_ns" 2>/dev/null
  [ -n "$samples_out" ] && [ -f "$samples" ] && cp "$samples" "$samples_out"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

record() { echo "$*" >>"$samples"; }

# What the machine does with the form edition's huge-page advice, and what it
# runs on: a copy of the file in huge pages loads and sends much faster than one
# in 4 KiB pages, most of all in a virtual machine, so two tables that differ
# are read with these beside them.
thp_setting() {
  local choice
  choice=$(sed -n 's/.*\[\(.*\)\].*/\1/p' "/sys/kernel/mm/transparent_hugepage/$1" 2>/dev/null) || true
  echo "${choice:-unknown}"
}
thp_enabled=$(thp_setting enabled)
thp_defrag=$(thp_setting defrag)
# systemd-detect-virt prints "none" (and fails) on bare hardware; in a container
# it names the container, so the virtual machine under it is named too.
virtualization() {
  local found vm
  found=$(systemd-detect-virt 2>/dev/null) || true
  [ -n "$found" ] || { echo unknown; return; }
  if systemd-detect-virt --quiet --container 2>/dev/null; then
    vm=$(systemd-detect-virt --vm 2>/dev/null) || true
    [ -n "$vm" ] && [ "$vm" != none ] && found="$found on $vm"
  fi
  echo "$found"
}
virt=$(virtualization)
record machine thp "$thp_enabled"
# The processor, as the machine reports it (a virtual machine's is often a family name only).
cpu_model=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n 1)
cpu_model=${cpu_model:-unknown processor}

# Over loopback the receiver's reads and the sender's sends hand the data over
# through the cache when both run on one core; on two cores every byte crosses
# between them, and the scheduler picks either way at random from one run to
# the next. Throughput rows put both on one core; the -apart rows put the
# sender on that core and the receiver on another, as a user's machine
# places two busy programs.
pin=()
[ "$cpu" != none ] && pin=(taskset -c "$cpu")
# Another core than the sender's, and not a second thread of the same core,
# which would share its caches as the one core does.
in_core_list() {   # in_core_list LIST CORE: is CORE in a list such as "0-1,4"?
  local part parts
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    [ "$2" -ge "${part%-*}" ] && [ "$2" -le "${part#*-}" ] && return 0
  done
  return 1
}
pick_apart_cpu() {
  local siblings core
  siblings=$(cat "/sys/devices/system/cpu/cpu$cpu/topology/thread_siblings_list" 2>/dev/null) || siblings=$cpu
  for core in $(seq 0 $(($(nproc) - 1))); do
    [ "$core" != "$cpu" ] && ! in_core_list "$siblings" "$core" && { echo "$core"; return; }
  done
  seq 0 $(($(nproc) - 1)) | grep -vx "$cpu" | head -n 1 || true
}
apart_pin=()
apart_missing=""
if [ "$cpu" = none ]; then
  apart_missing="--cpu none places every row by the scheduler"
else
  [ -n "$apart_cpu" ] || apart_cpu=$(pick_apart_cpu)
  if [ -z "$apart_cpu" ]; then
    apart_missing="one core only"
  else
    apart_pin=(taskset -c "$apart_cpu")
  fi
fi
record machine cores "$cpu" "${apart_cpu:-none}"
[ -z "$apart_missing" ] || record machine apart "$apart_missing"
# The huge-page sampler keeps off that core: each of its reads walks the whole
# copy of the file, tens of milliseconds for 1 GiB in 4 KiB pages.
watch_pin=()
if [ "$cpu" != none ]; then
  other_cores=$(seq 0 $(($(nproc) - 1)) | grep -vx "$cpu" | paste -sd, || true)
  [ -z "$other_cores" ] || watch_pin=(taskset -c "$other_cores")
fi

# Real data (not sparse), read once so that every row finds it in the page cache.
say "making a ${size_mib} MiB test file in $work"
head -c "${size_mib}M" /dev/urandom >"$file"
sync "$file"   # written back, so that its cache can be dropped for the cold rows
cat "$file" >/dev/null
size=$(stat -c %s "$file")

# --- a link shaped to 1 Gbit/s ------------------------------------------------
# What a user's network carries: the receiver in a network namespace of its own,
# joined to this one by a veth pair whose sending end an HTB class holds to
# 1 Gbit/s. The senders listen here as on loopback; only the link-* rows'
# receiver connects from the far side.
link_sender_address=10.86.86.1
link_file=$work/link-data
link_size=0
link_missing=""
set_up_link() {
  [ "$(id -u)" -eq 0 ] || { link_missing="needs root"; return 1; }
  [ -n "${FILEHAND_BENCH_NETNS:-}" ] || { link_missing="needs the run's own network namespace, not --no-netns"; return 1; }
  command -v tc >/dev/null || { link_missing="tc is not installed"; return 1; }
  ip netns add "filehand-bench-$$" 2>/dev/null || { link_missing="ip netns add failed"; return 1; }
  link_ns=filehand-bench-$$
  # The names are this namespace's own and the far one's: no other run sees them.
  { ip link add fhb-send type veth peer name fhb-receive &&
    ip link set fhb-receive netns "$link_ns" &&
    ip addr add "$link_sender_address/24" dev fhb-send && ip link set fhb-send up &&
    ip -n "$link_ns" addr add 10.86.86.2/24 dev fhb-receive && ip -n "$link_ns" link set fhb-receive up &&
    ip -n "$link_ns" link set lo up; } 2>/dev/null || { link_missing="no veth pair"; return 1; }
  tc qdisc add dev fhb-send root handle 1: htb default 1 2>/dev/null ||
    { link_missing="no HTB queueing discipline in this kernel"; return 1; }
  tc class add dev fhb-send parent 1: classid 1:1 htb rate 1gbit ceil 1gbit 2>/dev/null ||
    { link_missing="no HTB class at 1 Gbit/s"; return 1; }
  say "making a ${link_mib} MiB file for the 1 Gbit/s link"
  head -c "${link_mib}M" /dev/urandom >"$link_file"
  link_size=$(stat -c %s "$link_file")
}
have_link=0
if set_up_link; then
  have_link=1
else
  say "no 1 Gbit/s link: $link_missing"
  record machine link "$link_missing"
fi

# Reads the file through once more: this machine pages out memory left untouched
# for a minute, page cache included, and every row must find the file cached.
warm() { cat "$file" >/dev/null; }

# Drops the test file's pages from the page cache, and nothing else's: the
# first send after a reboot reads the file from the disk.
drop_file_cache() {
  python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
os.close(fd)' "$file"
}

# Rows named *-cold start with the file out of the cache, every other row with it in.
prepare_file() {
  case $1 in
    *-cold) drop_file_cache ;;
    link-*) cat "$link_file" >/dev/null ;;
    *) warm ;;
  esac
}

# The form edition is measured in the state a user meets: the machine has done
# nothing for a while, and no large copy has just been freed. A virtual machine
# of this kind hands free 2 MiB blocks back to its host within seconds (see
# "Huge pages" in bench/README.md), so a run that follows a freed copy finds
# memory no user finds. Every form-edition run, and every run of its limit,
# which loads the same copy, waits quiet_seconds first, with the file already
# in place; how busy the machine's cores were meanwhile is recorded, since
# other work on a shared machine cannot be held off.
form_edition() { [[ $1 == *pellory* || $1 == *memory-file* ]]; }
cpu_ticks() { awk '/^cpu / { print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat; }
quiet_spell() {
  local row=$1 idle0 total0 idle1 total1
  read -r idle0 total0 < <(cpu_ticks)
  sleep "$quiet_seconds"
  read -r idle1 total1 < <(cpu_ticks)
  record quiet "$row" "$(awk -v i=$((idle1 - idle0)) -v t=$((total1 - total0)) 'BEGIN { print (t > 0 ? 1 - i / t : 0) }')"
}

# The largest part of a Pellory process in huge pages, sampled every 50 ms from
# the button press to the end of the stream (see bench-hugepage-peak). Not over
# the link: each sample walks the process's page tables, and there, where the
# first byte is a matter of milliseconds, that delayed the load by 15 to 25 ms
# and the stream itself now and then; the loopback rows show the same copy.
start_hugepage_watch() {
  local row=$1 process=$2
  form_edition "$row" && [[ $row != link-* ]] && [ -x "$hugepage_peak" ] || return 0
  "${watch_pin[@]}" "$hugepage_peak" "$process" >"$work/hugepages" 2>/dev/null &
  hugepage_watch=$!
}

# Ends the sampling; the peak is kept only for a run whose stream arrived whole.
stop_hugepage_watch() {
  local row=$1 received=$2 kib=""
  [ -n "$hugepage_watch" ] || return 0
  kill -TERM "$hugepage_watch" 2>/dev/null || true
  wait "$hugepage_watch" 2>/dev/null || true
  hugepage_watch=""
  read -r kib <"$work/hugepages" || true
  if [ "$received" = 1 ] && [[ $kib =~ ^[0-9]+$ ]]; then
    record hugepages "$row" "$pair" "$kib"
  fi
}

# --perf: each run recorded by perf on the cores it is placed on (all of them
# where the scheduler places it), from its start (after its quiet spell) to
# its end, sampled by the clock, so that it works where the machine counts no
# processor events, as in many virtual machines. Whatever else runs on those
# cores is in the profile too, under its own name.
profiled=0
if [ -n "$perf_dir" ]; then
  mkdir -p "$perf_dir"
  perf_where=(-a)
  [ "$cpu" = none ] || perf_where=(-C "$cpu")
  if ! perf record -q -e cpu-clock "${perf_where[@]}" -o "$perf_dir/check.data" -- true 2>"$perf_dir/perf.log"; then
    say "perf cannot record here ($(tail -n 1 "$perf_dir/perf.log")); see $perf_dir/perf.log"
    exit 1
  fi
  rm -f "$perf_dir/check.data"
fi
start_profile() {
  local row=$1 where=(-a) waited=0
  [ -n "$perf_dir" ] || return 0
  if [ "$cpu" != none ] && [[ $row != *-free ]]; then
    where=(-C "$cpu")
    [[ $row == *-apart ]] && where=(-C "$cpu,$apart_cpu")
  fi
  profiled=$((profiled + 1))
  local data
  data=$perf_dir/$(printf '%03d' "$profiled")-$row.data
  "${watch_pin[@]}" perf record -q -e cpu-clock -F 999 -g "${where[@]}" -o "$data" 2>>"$perf_dir/perf.log" &
  perf_pid=$!
  # Its events are open once it has written the file's header.
  until [ -s "$data" ] || [ $waited -ge 500 ]; do
    sleep 0.01
    waited=$((waited + 1))
  done
}
stop_profile() {
  [ -n "$perf_pid" ] || return 0
  kill -INT "$perf_pid" 2>/dev/null || true
  wait "$perf_pid" 2>/dev/null || true
  perf_pid=""
}
# Where each run's time went, by program, library and function, beside its data.
summarize_profiles() {
  local data
  for data in "$perf_dir"/*.data; do
    [ -e "$data" ] || continue
    {
      perf report -i "$data" --stdio --no-children -g none --sort comm,dso
      perf report -i "$data" --stdio --no-children -g none --sort comm,dso,symbol --percent-limit 0.5
    } >"${data%.data}.txt" 2>/dev/null || true
  done
}

# --timings: each run of filestream-receive recorded by perf from just before
# it starts to its end, on every core, as events, not samples: the system
# calls that mark its steps and each read back of the hash, and the switches
# of its own threads, which say how long each waited for a core.
# bench/receive_timings.py reads them.
timing_events=(-e syscalls:sys_enter_connect -e syscalls:sys_enter_pread64 -e syscalls:sys_enter_fsync
  -e syscalls:sys_exit_fsync -e syscalls:sys_enter_exit_group
  -e sched:sched_switch --filter 'prev_comm == "filestream-rece" || next_comm == "filestream-rece"')
timed=0
if [ -n "$timings_dir" ]; then
  mkdir -p "$timings_dir"
  if ! perf record -q -a "${timing_events[@]}" -o "$timings_dir/check.data" -- true 2>"$timings_dir/perf.log"; then
    say "perf cannot record these events here ($(tail -n 1 "$timings_dir/perf.log")); see $timings_dir/perf.log"
    exit 1
  fi
  rm -f "$timings_dir/check.data"
fi
# perf starts with its events off and says when it has turned them on: on
# every core, after it has listed the machine's threads, which takes longer
# than a small receive.
start_timings() {
  local row=$1 data reply control ack
  [ -n "$timings_dir" ] || return 0
  timed=$((timed + 1))
  data=$timings_dir/$(printf '%03d' "$timed")-$row.data
  rm -f "$work/timings-control" "$work/timings-ack"
  mkfifo "$work/timings-control" "$work/timings-ack"
  "${watch_pin[@]}" perf record -q -a -D -1 --control "fifo:$work/timings-control,$work/timings-ack" \
    "${timing_events[@]}" -o "$data" 2>>"$timings_dir/perf.log" &
  timings_pid=$!
  exec {control}<>"$work/timings-control" {ack}<>"$work/timings-ack"
  echo enable >&"$control"
  read -r -t 30 -u "$ack" reply || say "perf did not say it records the $row run; its timings may miss its start"
  exec {control}>&- {ack}<&-
}
stop_timings() {
  [ -n "$timings_pid" ] || return 0
  kill -INT "$timings_pid" 2>/dev/null || true
  wait "$timings_pid" 2>/dev/null || true
  timings_pid=""
}

# Runs a sender given as a command and measures it with the fast receiver.
# kind is "stream" (a file stream: 4 + N bytes, header announcing N) or "raw" (N bytes).
measure() {
  local row=$1 kind=$2 received=0
  shift 2
  prepare_file "$row"
  if form_edition "$row"; then quiet_spell "$row"; fi
  start_profile "$row"
  "${pin[@]}" "$@" &
  local sender=$!
  start_hugepage_watch "$row" "$sender"   # an in-process sender presses its button at once
  receive "$row" "$kind" && received=1
  stop_hugepage_watch "$row" $received
  local status=0
  wait "$sender" || status=$?
  stop_profile
  [ $status = 0 ] || record failed "$row" "sender exited with $status"
}

# Receiving to a real file, fsync included: one sender (sendfile, so that the
# sending side is as light as it gets) serves both receivers alike, each timed
# from its start to the end of its fsync. A *-free row leaves the receiver free
# to use every core, the sender still on its own; a link-* row receives from
# the far side of the 1 Gbit/s link.
receive_to_file() {
  local row=$1 output=$work/received status=0 source=$file size=$size host=127.0.0.1
  local place=("${pin[@]}") far=()
  [[ $row == *-free ]] && place=()
  if [[ $row == link-* ]]; then
    source=$link_file size=$link_size host=$link_sender_address
    far=(ip netns exec "$link_ns")
    cat "$link_file" >/dev/null
  else
    warm
  fi
  rm -f "$output"
  start_profile "$row"
  "${pin[@]}" "$bin/bench-sendfile" "$source" &
  local sender=$!
  if ! wait_listening; then
    record failed "$row" "the sender never listened"
    kill "$sender" 2>/dev/null || true
    wait "$sender" 2>/dev/null || true
    stop_profile
    return
  fi
  [[ $row == *receiver* ]] && start_timings "$row"
  local started=${EPOCHREALTIME/./}
  case $row in
    receiver-file | receiver-free | link-receiver-file)
      timeout 300 "${place[@]}" "${far[@]}" "$filestream_receive" --quiet "$host" "$output" || status=$? ;;
    receiver-sha256 | receiver-sha256-free | link-receiver-sha256)
      timeout 300 "${place[@]}" "${far[@]}" "$filestream_receive" --quiet --sha256 "$host" "$output" \
        >"$work/digest" || status=$?
      if [ $status = 0 ] && ! grep -qE '^[0-9a-f]{64}  ' "$work/digest"; then status=99; fi ;;
    # The window, offscreen, its settings kept apart from the user's, timed
    # from its Enter: the toolkit starts once, when the user opens the window.
    window-file)
      rm -f "$work/entered"
      XDG_CONFIG_HOME=$work/config timeout 300 "${pin[@]}" "$bin/bench-receive-window" 127.0.0.1 \
        "$output" "$work/entered" || status=$?
      [ $status != 0 ] || read -r started <"$work/entered" || status=98 ;;
    netcat-file) { timeout 300 "${pin[@]}" nc -d 127.0.0.1 8686 >"$output" && "${pin[@]}" sync "$output"; } ||
      status=$? ;;
    # What a user would type to receive and check a file: the digest printed, then the file made durable.
    link-netcat-sha256)
      { timeout 300 "${place[@]}" "${far[@]}" bash -c 'set -o pipefail; nc -d "$1" 8686 | tee "$2" | sha256sum' \
        bash "$host" "$output" >"$work/digest" && "${place[@]}" sync "$output"; } || status=$?
      if [ $status = 0 ] && ! grep -qE '^[0-9a-f]{64}  ' "$work/digest"; then status=99; fi ;;
  esac
  local ended=${EPOCHREALTIME/./}
  stop_timings
  # A receiver that never connected leaves the sender waiting for one.
  [ $status = 0 ] || kill "$sender" 2>/dev/null || true
  local sender_status=0
  wait "$sender" || sender_status=$?
  stop_profile
  [ $status != 0 ] || [ $sender_status = 0 ] || record failed "$row" "sender exited with $sender_status"
  # nc keeps the 4-byte header; filestream-receive writes the file's bytes only.
  local expected=$size bytes
  [[ $row == *netcat* ]] && expected=$((size + 4))
  bytes=$(stat -c %s "$output" 2>/dev/null) || bytes=0
  rm -f "$output"
  if [ $status != 0 ] || [ "$bytes" != "$expected" ]; then
    record failed "$row" "exit status $status, wrote $bytes bytes, expected $expected"
    return
  fi
  local micro=$((ended - started)) seconds
  seconds=$(printf '%d.%06d' $((micro / 1000000)) $((micro % 1000000)))
  record throughput "$row" "$pair" "$((size + 4))" "$seconds" "$seconds"
}

# Connects the fast receiver to whatever listens on the port and records one
# sample; a link-* row's receiver connects over the shaped link, from the far
# side's namespace, and a *-apart row's runs on a core of its own.
receive() {
  local row=$1 kind=$2 flags=() out expected=$size far=()
  if [[ $row == link-* ]]; then
    expected=$link_size
    far=(ip netns exec "$link_ns")
    flags=(--host "$link_sender_address")
  fi
  if [ "$kind" = stream ]; then
    flags+=(--file-stream)
    expected=$((expected + 4))
  fi
  local place=("${pin[@]}")
  [[ $row == *-apart ]] && place=("${apart_pin[@]}")
  if ! out=$(timeout 300 "${place[@]}" "${far[@]}" "$receiver" "${flags[@]}"); then
    record failed "$row" "receiver failed"
    return 1
  fi
  local bytes seconds first announced
  read -r bytes seconds first announced <<<"$out"
  if [ "$bytes" != "$expected" ] || { [ "$kind" = stream ] && [ "$announced" != "$((expected - 4))" ]; }; then
    record failed "$row" "got $bytes bytes (header $announced), expected $expected"
    return 1
  fi
  record throughput "$row" "$pair" "$bytes" "$seconds" "$first"
}

# --- whole programs under a private X server --------------------------------

start_xvfb() {
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/displayfd" 2>/dev/null &
  xvfb_pid=$!
  local display
  read -r -t 20 display <"$work/displayfd" || { say "Xvfb did not start"; exit 1; }
  export DISPLAY=":$display"
  unset QT_QPA_PLATFORM
}

# Starts a program through bench-window-shown (after "pinned", on the
# throughput rows' core); sets pid, window, shown_ms.
start_program() {
  local placement=()
  if [ "$1" = pinned ]; then
    placement=("${pin[@]}")
    shift
  fi
  local exe=$1 report=$work/shown
  rm -f "$report"
  (cd "$work" && exec "${placement[@]}" "$window_shown" "$report" "$exe" 2>>"$work/programs.log") &
  watcher=$!
  local waited=0
  while [ ! -s "$report" ]; do
    if ! kill -0 "$watcher" 2>/dev/null || [ $waited -ge 3000 ]; then
      wait "$watcher" 2>/dev/null || true
      watcher=""
      return 1
    fi
    sleep 0.01
    waited=$((waited + 1))
  done
  read -r pid window shown_ms <"$report"
}

stop_program() {
  kill -TERM "$pid" 2>/dev/null || true
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 500 ]; do
    sleep 0.01
    waited=$((waited + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  watcher=""
}

# The driving the end-to-end tests do: the file name goes in, then the button.
# Quorlan opens with the focus on its send button; two Tabs reach the edit box,
# and Enter presses the default button.
quorlan_type_name() {
  xdotool windowfocus --sync "$window"
  xdotool key Tab Tab
  xdotool type --delay 0 "$file"
}
quorlan_press_send() { xdotool key Return; }

# Pellory: click into Edit1 and type, then click Button1 (positions from its form).
pellory_type_name() {
  xdotool windowfocus --sync "$window"
  xdotool mousemove --sync --window "$window" 284 154 click 1
  xdotool type --delay 0 "$file"
}
pellory_press_send() { xdotool mousemove --sync --window "$window" 277 340 click 1; }

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# CPU time of every thread of a process, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d\n", sum }'; }

listening() { awk 'NR > 1 && $4 == "0A" && $2 ~ /:21EE$/ { found = 1 } END { exit !found }' /proc/net/tcp; }

wait_listening() {
  local waited=0
  until listening; do
    [ $waited -ge 1000 ] && return 1
    sleep 0.01
    waited=$((waited + 1))
  done
}

# One transfer through a whole program: its throughput, and its peak memory
# while sending against its resident memory just before (name typed, idle).
program_transfer() {
  local row=$1 exe=$2 edition=$3 received=0
  prepare_file "$row"
  start_program pinned "$exe" || { record failed "$row" "no window"; return; }
  if ! "${edition}_type_name"; then
    record failed "$row" "could not type the file name"
    stop_program
    return
  fi
  if form_edition "$row"; then quiet_spell "$row"; else sleep 0.3; fi
  local idle
  idle=$(rss_kib "$pid")
  echo 5 >"/proc/$pid/clear_refs"   # the peak starts again from the idle size
  start_hugepage_watch "$row" "$pid"
  start_profile "$row"
  "${edition}_press_send"
  if receive "$row" stream; then
    received=1
    record memory "$row" "$idle" "$(peak_kib "$pid")"
  fi
  stop_profile
  stop_hugepage_watch "$row" $received
  stop_program
}

# A whole program listening with nobody connecting: its CPU time over idle_seconds.
program_idle_listening() {
  local row=$1 exe=$2 edition=$3
  start_program "$exe" || { record failed "$row" "no window"; return; }
  if "${edition}_type_name" && "${edition}_press_send" && wait_listening; then
    sleep 1
    local c0 c1 t0 t1
    c0=$(cpu_ns "$pid"); t0=$(date +%s%N)
    sleep "$idle_seconds"
    c1=$(cpu_ns "$pid"); t1=$(date +%s%N)
    record idlecpu "$row" "$(awk -v c=$((c1 - c0)) 'BEGIN { print c / 1e9 }')" \
      "$(awk -v t=$((t1 - t0)) 'BEGIN { print t / 1e9 }')"
  else
    record failed "$row" "never listened"
  fi
  stop_program
}

program_startup() {
  local row=$1 exe=$2
  start_program "$exe" || { record failed "$row" "no window"; return; }
  record startup "$row" "$shown_ms"
  stop_program
}

# One core's SHA-256 over a file's bytes, placed as the receiver of the row it
# limits: on the sender's core (nothing else runs there between two runs), or,
# for a *-free row, wherever the scheduler puts it, as it puts the receiver's
# hashing thread. With the plain receive, the limit of a receive that hashes.
hash_rate() {
  local row=$1 source=$2 out bytes seconds place=("${pin[@]}")
  [[ $row == *-free ]] && place=()
  cat "$source" >/dev/null
  start_profile "$row"
  out=$(timeout 300 "${place[@]}" "$bin/bench-sha256" "$source") || out=""
  stop_profile
  if [ -z "$out" ]; then
    record failed "$row" "bench-sha256 failed"
    return
  fi
  read -r bytes seconds <<<"$out"
  record throughput "$row" "$pair" "$bytes" "$seconds" "$seconds"
}

# --- the rows -----------------------------------------------------------------

have_socat=0; command -v socat >/dev/null && have_socat=1
have_netcat=0; command -v nc >/dev/null && have_netcat=1
[ $have_socat = 1 ] || record missing socat "not installed"
[ $have_netcat = 1 ] || record missing netcat "not installed"
have() { [ -x "$1" ] || { record missing "$2" "not built"; return 1; }; }
have_quorlan_routine=0; have "$bin/bench-quorlan-transfer" quorlan-inprocess && have_quorlan_routine=1
have_pellory_routine=0; have "$bin/bench-pellory-transfer" pellory-inprocess && have_pellory_routine=1
have_quorlan=0; have "$quorlan" quorlan-program && have_quorlan=1
have_pellory=0; have "$pellory" pellory-program && have_pellory=1
have_receiver=0; have "$filestream_receive" receiver-file && have_receiver=1
[ $have_receiver = 1 ] || record missing receiver-sha256 "not built"
# The limits' own programs.
have_memory_file=0
if have "$bin/bench-memory-file" memory-file; then
  have_memory_file=1
else
  for row in memory-file-apart memory-file-cold link-memory-file; do record missing "$row" "not built"; done
fi
have_sha256=0
if have "$bin/bench-sha256" sha256; then have_sha256=1; else record missing link-sha256 "not built"; fi
if [ $have_quorlan = 1 ] || [ $have_pellory = 1 ] || [ $have_quorlan_routine = 1 ] || [ $have_pellory_routine = 1 ]; then
  start_xvfb
fi

# The loopback rows, with their limits: each runs pinned, and also as ROW-apart.
loopback_rows=(bare-thread)
[ $have_memory_file = 1 ] && loopback_rows+=(memory-file)
loopback_rows+=(sendfile)
[ $have_socat = 1 ] && loopback_rows+=(socat)
[ $have_netcat = 1 ] && loopback_rows+=(netcat)
[ $have_quorlan_routine = 1 ] && loopback_rows+=(quorlan-inprocess)
[ $have_quorlan = 1 ] && loopback_rows+=(quorlan-program)
[ $have_pellory_routine = 1 ] && loopback_rows+=(pellory-inprocess)
[ $have_pellory = 1 ] && loopback_rows+=(pellory-program)
throughput_rows=("${loopback_rows[@]}")
if [ -z "$apart_missing" ]; then
  for row in "${loopback_rows[@]}"; do throughput_rows+=("$row-apart"); done
else
  for row in bare "${loopback_rows[@]}"; do record missing "$row-apart" "$apart_missing"; done
fi
[ $have_pellory = 1 ] && throughput_rows+=(pellory-cold) || record missing pellory-cold "not built"
if [ $have_receiver = 1 ] && [ $have_netcat = 1 ]; then
  throughput_rows+=(receiver-file)
elif [ $have_receiver = 1 ]; then
  record missing receiver-file "its pair, netcat, not installed"
fi
# The hash's cost, against the same command without it, pinned with the sender
# to one core (--cpu N): the command then hashes in its receive loop.
[ $have_receiver = 1 ] && throughput_rows+=(receiver-sha256)
# The same with a core free: the sender on its core, the receiver placed by the
# scheduler on either, the hash where the command puts it.
[ $have_receiver = 1 ] && throughput_rows+=(receiver-sha256-free)
# The window's cost over the command, on the same engine.
have "$bin/bench-receive-window" window-file && [ $have_receiver = 1 ] && throughput_rows+=(window-file)
link_rows=(link-netcat link-quorlan link-pellory link-receiver-sha256 link-netcat-sha256)
if [ $have_link = 1 ]; then
  [ $have_netcat = 1 ] && throughput_rows+=(link-netcat) || record missing link-netcat "not installed"
  [ $have_quorlan_routine = 1 ] && throughput_rows+=(link-quorlan) || record missing link-quorlan "not built"
  [ $have_pellory_routine = 1 ] && throughput_rows+=(link-pellory) || record missing link-pellory "not built"
  # Where users receive: the command with and without the hash, and the tools a
  # user would pipe together instead.
  if [ $have_receiver = 1 ]; then
    throughput_rows+=(link-receiver-sha256)
    [ $have_netcat = 1 ] && throughput_rows+=(link-netcat-sha256) || record missing link-netcat-sha256 "not installed"
  else
    record missing link-receiver-sha256 "not built"
    record missing link-netcat-sha256 "its pair, filestream-receive, not built"
  fi
else
  for row in link-sendfile link-receiver-file link-memory-file link-sha256 "${link_rows[@]}"; do
    record missing "$row" "$link_missing"
  done
fi

# The row every run of a row is paired with, doing the same job the plain way:
# the bare loop (with the file's cache dropped too, for a cold row; on two
# cores for a row apart), nc for the receiver, the command without what a row
# adds to it, sendfile over the same link for the link's rows.
reference_of() {
  case $1 in
    *-cold) echo bare-cold ;;
    *-apart) echo bare-apart ;;
    receiver-file) echo netcat-file ;;
    receiver-sha256) echo receiver-file ;;
    receiver-sha256-free) echo receiver-free ;;
    window-file) echo receiver-sha256 ;;
    link-receiver-sha256 | link-netcat-sha256) echo link-receiver-file ;;
    link-*) echo link-sendfile ;;
    *) echo bare ;;
  esac
}

# The limit every run of a row is measured beside, when it is not the row's
# pair already (the window's is the command it runs on, Quorlan's over the
# link the link's sendfile): the least the row's design can cost, placed as
# the row is. Nothing when the limit's program is not built.
limit_of() {
  local limit=""
  case $1 in
    quorlan-inprocess | quorlan-program) limit=bare-thread ;;
    quorlan-inprocess-apart | quorlan-program-apart) limit=bare-thread-apart ;;
    pellory-inprocess | pellory-program) limit=memory-file ;;
    pellory-inprocess-apart | pellory-program-apart) limit=memory-file-apart ;;
    pellory-cold) limit=memory-file-cold ;;
    link-pellory) limit=link-memory-file ;;
    receiver-sha256) limit=sha256 ;;
    receiver-sha256-free) limit=sha256-free ;;
    link-receiver-sha256) limit=link-sha256 ;;
  esac
  case $limit in
    *memory-file*) [ $have_memory_file = 1 ] || limit="" ;;
    *sha256*) [ $have_sha256 = 1 ] || limit="" ;;
  esac
  echo "$limit"
}

throughput_run() {
  local row=$1
  case ${row%-apart} in
    bare | bare-cold) measure "$row" stream "$bin/bench-bare-loop" "$file" ;;
    bare-thread) measure "$row" stream "$bin/bench-bare-loop" --idle-thread "$file" ;;
    memory-file | memory-file-cold) measure "$row" stream "$bin/bench-memory-file" "$file" ;;
    sendfile) measure "$row" stream "$bin/bench-sendfile" "$file" ;;
    socat) measure "$row" raw socat -u "OPEN:$file" TCP-LISTEN:8686,reuseaddr ;;
    netcat) measure "$row" raw sh -c 'exec nc -N -l 8686 <"$1"' nc "$file" ;;
    quorlan-inprocess) measure "$row" stream "$bin/bench-quorlan-transfer" "$file" ;;
    quorlan-program) program_transfer "$row" "$quorlan" quorlan ;;
    pellory-inprocess) measure "$row" stream "$bin/bench-pellory-transfer" "$file" ;;
    pellory-program | pellory-cold) program_transfer "$row" "$pellory" pellory ;;
    sha256 | sha256-free) hash_rate "$row" "$file" ;;
    link-sha256) hash_rate "$row" "$link_file" ;;
    netcat-file | receiver-file | receiver-sha256 | receiver-free | receiver-sha256-free | window-file | \
      link-receiver-file | link-receiver-sha256 | link-netcat-sha256) receive_to_file "$row" ;;
    link-sendfile) measure "$row" stream "$bin/bench-sendfile" "$link_file" ;;
    link-memory-file) measure "$row" stream "$bin/bench-memory-file" --sendfile "$link_file" ;;
    link-netcat) measure "$row" raw sh -c 'exec nc -N -l 8686 <"$1"' nc "$link_file" ;;
    link-quorlan) measure "$row" stream "$bin/bench-quorlan-transfer" "$link_file" ;;
    link-pellory) measure "$row" stream "$bin/bench-pellory-transfer" "$link_file" ;;
  esac
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# Rows take turns, one run of each per round, so that a noisy moment on this
# shared machine falls on every row alike; each round starts one row further
# on, so that no row always follows the same one. Every run of a row comes
# right after a run of its reference (mostly the bare loop), its pair, and one
# of its limit: the table compares the row with both, so that load that comes
# and goes between rounds cancels out. A limit runs beside each row it limits,
# and on its own only when none of them is chosen.
selected() { [ -z "$only" ] || [[ $only == *",$1,"* ]]; }
needed_limits=","
for row in "${throughput_rows[@]}"; do
  selected "$row" && needed_limits+="$(limit_of "$row"),"
done
chosen=()
for row in "${throughput_rows[@]}"; do
  if [[ $needed_limits == *",$row,"* ]]; then
    continue
  elif selected "$row"; then
    chosen+=("$row")
  else
    record missing "$row" "not selected"
  fi
done
# A reference, or a limit of other rows only, runs only with its rows, and says why not.
for companion in bare-cold bare-apart netcat-file receiver-free link-sendfile link-receiver-file \
  memory-file-cold link-memory-file sha256 sha256-free link-sha256; do
  paired=0
  for row in "${chosen[@]}"; do
    [ "$(reference_of "$row")" = "$companion" ] || [ "$(limit_of "$row")" = "$companion" ] && paired=1
  done
  [ $paired = 1 ] || record missing "$companion" "runs only with its rows"
done
throughput_rows=("${chosen[@]}")
count=${#throughput_rows[@]}
pair=0
for run in $(seq 1 "$runs"); do
  say "throughput, round $run of $runs"
  for i in $(seq 0 $((count - 1))); do
    pair=$((pair + 1))
    row=${throughput_rows[$(((i + run) % count))]}
    throughput_run "$(reference_of "$row")"
    limit=$(limit_of "$row")
    [ -z "$limit" ] || throughput_run "$limit"
    throughput_run "$row"
  done
done
for run in $(seq 1 "$runs"); do
  for edition in quorlan pellory; do
    exe=$quorlan; [ $edition = pellory ] && exe=$pellory
    [ -x "$exe" ] && selected $edition-program || continue
    say "$edition: listening with nobody connecting, and start-up, run $run of $runs"
    program_idle_listening $edition-program "$exe" $edition
    program_startup $edition-program "$exe"
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
if [ -n "$perf_dir" ]; then
  say "summarizing $profiled profiles in $perf_dir"
  summarize_profiles
fi
if [ -n "$timings_dir" ] && [ $timed -gt 0 ]; then
  say "reading $timed runs' timings into $timings_dir/timings.txt"
  python3 "$root/bench/receive_timings.py" "$timings_dir"/*.data >"$timings_dir/timings.txt" ||
    say "could not read the timings; see $timings_dir/timings.txt"
fi

placement="sender and receiver on core $cpu"
[ -z "$apart_cpu" ] || placement+=" (the -apart rows' receiver on core $apart_cpu)"
[ "$cpu" = none ] && placement="sender and receiver placed by the scheduler"
[ -z "$perf_dir" ] || placement+="; profiled by perf (figures slowed by it)"
[ -z "$timings_dir" ] || placement+="; filestream-receive's steps recorded by perf"
# How long the machine has been up says which memory its huge pages come from
# (see "Huge pages" in bench/README.md).
took=$SECONDS
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -r), $(nproc) cores ($cpu_model), virt=$virt," \
  "up $(uptime -p | sed 's/^up //'); THP enabled=$thp_enabled, defrag=$thp_defrag;" \
  "$runs runs of each row, each beside a run of its pair and of its limit; ${quiet_seconds} s quiet before" \
  "each run of Pellory and of its limit; $placement; load average before $load_before, after $load_after;" \
  "the run took $((took / 60)) min $((took % 60)) s"
echo
python3 "$root/bench/table.py" "$samples" "$size" "$link_size"
