#!/usr/bin/env python3
"""Where one run of filestream-receive spent its time, from what perf recorded
of it (bench/run.sh --timings): the receive, the fsync, the commit, and for a
run with --sha256 the hash, piece by piece, on the thread that reads the file
back and on the receive loop.

  receive_timings.py DATA...   one paragraph per DATA, then one line per DATA

Each DATA is a `perf record -a` of these events, whatever else ran meanwhile
(only the receiver's threads are read):
  syscalls:sys_enter_connect     the receive's start
  syscalls:sys_enter_pread64     a piece read back to be hashed (and the few
                                 small reads of start-up, left out by size)
  syscalls:sys_enter_fsync       the first: every byte has landed in the file
  syscalls:sys_exit_fsync        the first: the file is durable
  syscalls:sys_enter_exit_group  the end
  sched:sched_switch             filtered to the receiver's threads: how long
                                 each was runnable and waited for a core
"""
import re
import subprocess
import sys
from collections import defaultdict

MIB = 1024 * 1024
# A read back is this large, but for the last of a stretch; start-up's reads are small.
PIECE = 256 << 10
COMM = "filestream-rece"  # the kernel keeps 15 characters of a thread's name

EVENT = re.compile(r"\s*(\S.*?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+([\w:]+):\s*(.*)")


def events(data):
    out = subprocess.run(["perf", "script", "-i", data, "-F", "comm,tid,cpu,time,event,trace"],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        m = EVENT.match(line)
        if m:
            yield m[1], int(m[2]), int(m[3]), float(m[4]), m[5].split(":")[-1], m[6]


def field(trace, name):
    m = re.search(r"\b" + name + r"[:=]\s*([^\s,]+)", trace)
    return m[1] if m else None


def summarize(data):
    """A paragraph on the run, and a line for the table of runs."""
    own = []        # the receiver's own events: (tid, cpu, time, event, trace)
    waits = defaultdict(float)    # tid: seconds runnable, waiting for a core
    preempted = defaultdict(int)  # tid: times taken off a core while runnable
    off = {}                      # tid: when it was last taken off while runnable
    for comm, tid, cpu, time, event, trace in events(data):
        if event == "sched_switch":
            prev, nxt = int(field(trace, "prev_pid")), int(field(trace, "next_pid"))
            if field(trace, "prev_comm") == COMM and field(trace, "prev_state") in ("R", "R+"):
                off[prev] = time
                preempted[prev] += 1
            if nxt in off:
                waits[nxt] += time - off.pop(nxt)
        elif comm == COMM:
            own.append((tid, cpu, time, event, trace))
    connects = [e for e in own if e[3] == "sys_enter_connect"]
    if not connects:
        return "%s: no receive in it" % data, None
    loop = connects[0][0]
    start = connects[0][2]
    at = lambda name: next((e[2] - start for e in own if e[3] == name and e[0] == loop), None)
    landed, durable, end = at("sys_enter_fsync"), at("sys_exit_fsync"), at("sys_enter_exit_group")
    pieces = [e for e in own if e[3] == "sys_enter_pread64" and int(field(e[4], "count"), 16) > 4096]
    thread = [e for e in pieces if e[0] != loop]
    caught = [e for e in pieces if e[0] == loop]
    lines = ["%s: the last byte landed after %.3f s, the file was durable after %.3f s (fsync %.3f s), "
             "the receiver ended after %.3f s" % (data, landed, durable, durable - landed, end)]
    row = {"landed": landed, "fsync": durable - landed, "end": end}
    if thread:
        first, last = thread[0][2] - start, thread[-1][2] - start
        rate = (len(thread) - 1) * PIECE / MIB / (last - first) if len(thread) > 1 else 0.0
        gap = max((b[2] - a[2] for a, b in zip(thread, thread[1:])), default=0.0)
        hash_tid = thread[0][0]
        lines.append("  the hashing thread: %d pieces from %.3f s to %.3f s, %.0f MiB/s, on cores %s; "
                     "the longest time between two pieces %.1f ms; runnable and waiting for a core %.1f ms "
                     "(%d times taken off one)"
                     % (len(thread), first, last, rate, ",".join(str(c) for c in sorted({e[1] for e in thread})),
                        gap * 1e3, waits[hash_tid] * 1e3, preempted[hash_tid]))
        row.update(thread=len(thread), rate=rate, gap=gap, waited=waits[hash_tid])
    if caught:
        first, last = caught[0][2] - start, caught[-1][2] - start
        rate = (len(caught) - 1) * PIECE / MIB / (last - first) if len(caught) > 1 else 0.0
        lines.append("  the loop, after the fsync: %d pieces from %.3f s to %.3f s, %.0f MiB/s"
                     % (len(caught), first, last, rate))
        row.update(caught=len(caught), caught_rate=rate)
    lines.append("  the loop: runnable and waiting for a core %.1f ms (%d times taken off one)"
                 % (waits[loop] * 1e3, preempted[loop]))
    return "\n".join(lines), row


def main(paths):
    table = []
    for data in paths:
        text, row = summarize(data)
        print(text + "\n")
        if row:
            table.append((data, row))
    print("run | last byte | fsync | end | thread's pieces, MiB/s, longest gap, waited | loop's pieces, MiB/s")
    for data, r in table:
        hashed = ("%d, %.0f, %.1f ms, %.1f ms" % (r["thread"], r["rate"], r["gap"] * 1e3, r["waited"] * 1e3)
                  if "thread" in r else "-")
        caught = "%d, %.0f" % (r["caught"], r["caught_rate"]) if "caught" in r else "-"
        print("%s | %.3f s | %.3f s | %.3f s | %s | %s" % (data.rsplit("/", 1)[-1], r["landed"], r["fsync"],
                                                        r["end"], hashed, caught))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
