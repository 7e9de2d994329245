#!/usr/bin/env python3
"""Turns the samples bench/run.sh recorded into the one table it prints.

Each input line is one sample: KIND ROW VALUES...
  throughput ROW PAIR BYTES SECONDS_FROM_CONNECT SECONDS_FROM_FIRST_BYTE
             (a run of a row and the run of its reference right before it share PAIR)
  hugepages  ROW PAIR KIB       (the largest AnonHugePages of a Pellory run)
  memory     ROW IDLE_KIB PEAK_KIB
  idlecpu    ROW CPU_SECONDS WALL_SECONDS
  startup    ROW MILLISECONDS
  missing    ROW WHY            (the row cannot run: its program is not built)
  failed     ROW WHY            (one run went wrong; its sample is left out)
  machine    thp MODE           (the transparent huge pages mode: always, madvise or never)
"""
import statistics
import sys
from collections import defaultdict

MIB = 1024 * 1024

# A goal: the least ratio to the row's reference, whether the row must also be
# ahead of socat, and whether it holds only where the kernel gives huge pages
# (the form edition's copy of the file is advised into them).
class Goal:
    def __init__(self, least, beat_socat=True, needs_hugepages=False):
        self.least, self.beat_socat, self.needs_hugepages = least, beat_socat, needs_hugepages


# Throughput sections: a title, what the ratio column holds, the reference row
# every other row is paired with, and the rows: (row, label, which time, goal or None).
# "connect" times a run from the receiver's connect to the end of the stream;
# "sending" from the first byte that arrived, which leaves out the form
# edition's loading of the whole file before it sends.
THROUGHPUT = [
    ("Throughput, {mib} MiB file over loopback (MiB/s)", "ratio to its pair", "bare", [
        ("bare", "bare read(4096)+send(4096) loop", "connect", None),
        ("bare-thread", "the same, with a second, idle thread", "connect", None),
        ("sendfile", "sendfile(2)", "connect", None),
        ("socat", "socat -u OPEN:file TCP-LISTEN", "connect", None),
        ("netcat", "nc -N -l < file (netcat-openbsd)", "connect", None),
        ("quorlan-inprocess", "Quorlan transfer routine, in-process", "connect", Goal(0.95)),
        ("quorlan-program", "Quorlan whole program", "connect", Goal(0.95)),
        ("pellory-inprocess", "Pellory transfer, in-process: sending part", "sending",
         Goal(1.3, needs_hugepages=True)),
        ("pellory-inprocess", "Pellory transfer, in-process: connect to end", "connect", None),
        ("pellory-program", "Pellory whole program: sending part", "sending", Goal(1.3, needs_hugepages=True)),
        ("pellory-program", "Pellory whole program: connect to end", "connect", Goal(0.60, needs_hugepages=True)),
    ]),
    # A first send after a reboot: the file comes from the disk. Noisy, so no goal.
    ("The same, the file's cache dropped before each run (MiB/s, for information)", "ratio to its pair",
     "bare-cold", [
        ("bare-cold", "bare read(4096)+send(4096) loop, file not cached", "connect", None),
        ("pellory-cold", "Pellory whole program, file not cached: connect to end", "connect", None),
    ]),
    ("Receiving a {mib} MiB file stream into a file, fsync included (MiB/s)", "ratio to its nc pair",
     "netcat-file", [
        ("netcat-file", "nc -d HOST 8686 > file && sync file", "connect", None),
        ("receiver-file", "filestream-receive to a file (fsync included)", "connect",
         Goal(1.0, beat_socat=False)),
    ]),
]
PROGRAMS = [("quorlan-program", "Quorlan"), ("pellory-program", "Pellory")]


def read_samples(path):
    samples = defaultdict(list)
    notes = {}
    failures = []
    machine = {}
    with open(path) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) < 2:
                continue
            kind, row, values = fields[0], fields[1], fields[2:]
            if kind == "machine":
                machine[row] = " ".join(values)
                continue
            if kind == "missing":
                notes.setdefault(row, " ".join(values))
                continue
            if kind == "failed":
                failures.append(f"{row}: {' '.join(values)}")
                continue
            samples[(kind, row)].append([float(v) for v in values])
    return samples, notes, failures, machine


def section(title, detail):
    return (f"**{title}**", "", "", f"*{detail}*" if detail else "", "")


def spread(values, fmt):
    return f"{fmt(min(values))}–{fmt(max(values))}"


def throughputs(samples, row, time):
    """MiB/s of each run of a row, by pair."""
    column = 3 if time == "sending" else 2
    return {int(s[0]): s[1] / s[column] / MIB for s in samples[("throughput", row)] if s[column] > 0}


def paired_ratio(rates, reference):
    """Median over a row's runs of its throughput over that of the reference run paired with it."""
    ratios = [rate / reference[pair] for pair, rate in rates.items() if pair in reference]
    return statistics.median(ratios) if ratios else None


def hugepages_detail(samples, row):
    """The largest AnonHugePages of a row's runs: their median, and their spread when they differ."""
    peaks = [s[1] / 1024 for s in samples[("hugepages", row)]]
    if not peaks:
        return ""
    text = f"AnonHugePages {statistics.median(peaks):,.0f} MiB"
    if min(peaks) != max(peaks):
        text += f" ({min(peaks):,.0f}–{max(peaks):,.0f})"
    return text


def main():
    samples, notes, failures, machine = read_samples(sys.argv[1])
    thp = machine.get("thp", "unknown")
    file_mib = float(sys.argv[2]) / MIB if len(sys.argv) > 2 else 1024.0
    rows = []

    def absent(row):
        return notes.get(row, "no samples")

    def fmt_rate(v):
        return f"{v:,.0f}"

    bare = {t: throughputs(samples, "bare", t) for t in ("connect", "sending")}
    socat = throughputs(samples, "socat", "connect")
    socat_ratio = paired_ratio(socat, bare["connect"])

    def goal_text(goal, ratio):
        if goal.needs_hugepages and thp not in ("always", "madvise"):
            return f"n/a (THP {thp})"
        text = f"≥ {goal.least:.2f}: " + ("met" if ratio >= goal.least else f"MISSED ({ratio:.3f})")
        if goal.beat_socat and socat_ratio is not None:
            text += f"; > socat: {'met' if ratio > socat_ratio else 'MISSED'}"
        return text

    for title, detail, reference, section_rows in THROUGHPUT:
        rows.append(section(title.format(mib=f"{file_mib:,.0f}"), detail))
        paired = {t: throughputs(samples, reference, t) for t in ("connect", "sending")}
        for row, label, time, goal in section_rows:
            rates = throughputs(samples, row, time)
            if not rates:
                rows.append((label, f"n/a ({absent(row)})", "", "", ""))
                continue
            values = list(rates.values())
            ratio = paired_ratio(rates, paired[time])
            text = ""
            if goal is not None and ratio is not None:
                text = goal_text(goal, ratio)
            elif row == "bare":
                text = "the floor (reference)"
            elif row == reference:
                text = "reference"
            ratio_text = f"{ratio:.2f}" if ratio is not None else "n/a"
            huge = hugepages_detail(samples, row)
            if huge:
                ratio_text += f"; {huge}"
            rows.append((label, fmt_rate(statistics.median(values)), spread(values, fmt_rate), ratio_text, text))

    rows.append(section("Peak memory sending the file, over idle (MiB)", "idle RSS, MiB"))
    for row, name in PROGRAMS:
        data = samples[("memory", row)]
        if not data:
            rows.append((name, f"n/a ({absent(row)})", "", "", ""))
            continue
        growth = [(peak - idle) / 1024 for idle, peak in data]
        idle = statistics.median(idle / 1024 for idle, _ in data)
        median = statistics.median(growth)
        fmt = lambda v: f"{v:+,.1f}"
        if name == "Quorlan":
            limit, text = 2.0, "≤ +2"
        else:
            limit, text = file_mib + 4.0, f"≤ +{file_mib + 4:,.0f} (file + 4)"
        goal_text = f"{text}: {'met' if max(growth) <= limit else 'MISSED'}"
        rows.append((name, fmt(median), spread(growth, fmt), f"{idle:.1f}", goal_text))

    rows.append(section("CPU while listening, nobody connecting (% of one core)", "CPU time, ms"))
    for row, name in PROGRAMS:
        data = samples[("idlecpu", row)]
        if not data:
            rows.append((name, f"n/a ({absent(row)})", "", "", ""))
            continue
        shares = [100 * cpu / wall for cpu, wall in data]
        cpu_ms = statistics.median(cpu * 1000 for cpu, _ in data)
        median = statistics.median(shares)
        fmt = lambda v: f"{v:.3f} %"
        goal_text = f"< 0.5 %: {'met' if median < 0.5 else 'MISSED'}"
        rows.append((name, fmt(median), spread(shares, fmt), f"{cpu_ms:.1f}", goal_text))

    rows.append(section("Start to window shown, under Xvfb (ms)", ""))
    for row, name in PROGRAMS:
        data = [s[0] for s in samples[("startup", row)]]
        if not data:
            rows.append((name, f"n/a ({absent(row)})", "", "", ""))
            continue
        median = statistics.median(data)
        fmt = lambda v: f"{v:.0f}"
        goal_text = f"< 150: {'met' if median < 150 else 'MISSED'}"
        rows.append((name, fmt(median), spread(data, fmt), "", goal_text))

    header = ("Row", "Median", "Spread (min–max)", "vs bare loop / detail", "Goal")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    def line(r):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    for failure in failures:
        print(f"failed run (left out): {failure}")


if __name__ == "__main__":
    main()
