#!/usr/bin/env python3
"""Turns the samples bench/run.sh recorded into the one table it prints.

Each input line is one sample: KIND ROW VALUES...
  throughput ROW PAIR BYTES SECONDS_FROM_CONNECT SECONDS_FROM_FIRST_BYTE
             (a run of a row and the run of its reference right before it share PAIR)
  hugepages  ROW PAIR KIB       (the largest AnonHugePages of a Pellory run)
  quiet      ROW BUSY           (the share of the machine's cores busy during the
                                 quiet spell before a Pellory run, 0 to 1)
  memory     ROW IDLE_KIB PEAK_KIB
  idlecpu    ROW CPU_SECONDS WALL_SECONDS
  startup    ROW MILLISECONDS
  missing    ROW WHY            (the row cannot run: its program is not built)
  failed     ROW WHY            (one run went wrong; its sample is left out)
  machine    thp MODE           (the transparent huge pages mode: always, madvise or never)
  machine    link WHY           (the 1 Gbit/s link could not be built, and why)
"""
import statistics
import sys
from collections import defaultdict

MIB = 1024 * 1024

# A goal: the least ratio to the row's reference, whether the row must also be
# ahead of socat, and the longest median wait for the first byte (seconds), if any.
class Goal:
    def __init__(self, least, beat_socat=True, first_byte=None):
        self.least, self.beat_socat, self.first_byte = least, beat_socat, first_byte


# Throughput sections: a title, what the ratio column holds, the reference row
# every other row is paired with, and the rows: (row, label, which time, goal or None).
# "connect" times a run from the receiver's connect to the end of the stream;
# "sending" from the first byte that arrived, which leaves out the form
# edition's loading of the whole file before it sends. Every form-edition run
# follows a quiet spell (see bench/README.md), and its ratio comes with its
# spread over the runs.
THROUGHPUT = [
    ("Throughput, {mib} MiB file over loopback (MiB/s)", "ratio to its pair", "bare", [
        ("bare", "bare read(4096)+send(4096) loop", "connect", None),
        ("bare-thread", "the same, with a second, idle thread", "connect", None),
        ("sendfile", "sendfile(2)", "connect", None),
        ("socat", "socat -u OPEN:file TCP-LISTEN", "connect", None),
        ("netcat", "nc -N -l < file (netcat-openbsd)", "connect", None),
        ("quorlan-inprocess", "Quorlan transfer routine, in-process", "connect", Goal(0.95)),
        ("quorlan-program", "Quorlan whole program", "connect", Goal(0.95)),
        ("pellory-inprocess", "Pellory transfer, in-process: sending part", "sending", Goal(1.0, beat_socat=False)),
        ("pellory-inprocess", "Pellory transfer, in-process: connect to end", "connect",
         Goal(0.50, beat_socat=False)),
        ("pellory-program", "Pellory whole program: sending part", "sending", Goal(1.0, beat_socat=False)),
        ("pellory-program", "Pellory whole program: connect to end", "connect", Goal(0.60, beat_socat=False)),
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
    # The receiving fronts' own costs, each against the plain command run
    # right before it: the SHA-256 computed as the bytes arrive, and (its row
    # added beside this one) the window on the same engine.
    ("Receiving a {mib} MiB file stream into a file, against the plain command (MiB/s)",
     "ratio to its pair without", "receiver-file", [
        ("receiver-file", "filestream-receive to a file (fsync included)", "connect", None),
        ("receiver-sha256", "filestream-receive --sha256 to a file", "connect", Goal(0.8, beat_socat=False)),
    ]),
    # The same with a core free: the sender keeps its core, the receiver may
    # run on every core, and the hash goes where the command puts it then.
    ("The same, the receiver free to use every core, the sender on one (MiB/s)",
     "ratio to its pair without", "receiver-free", [
        ("receiver-free", "filestream-receive to a file, a core free", "connect", None),
        ("receiver-sha256-free", "filestream-receive --sha256 to a file, a core free", "connect",
         Goal(0.85, beat_socat=False)),
    ]),
    # The window over the same engine, against the command doing the same work:
    # the window always computes the SHA-256, so its pair is the command with --sha256.
    ("Receiving a {mib} MiB file stream into a file through the window (MiB/s)",
     "ratio to the command's pair", "receiver-sha256", [
        ("receiver-sha256", "filestream-receive --sha256 to a file", "connect", None),
        ("window-file", "filestream-receive-qt, offscreen, from its Enter", "connect", Goal(0.95, beat_socat=False)),
    ]),
    # What a user's network carries: the rate at the receiver, as a share of
    # sendfile's over the same link, and how long the first byte took.
    ("Over a 1 Gbit/s link (veth pair, HTB class), {link_mib} MiB file (MB/s)", "share of sendfile's rate; first byte after",
     "link-sendfile", [
        ("link-sendfile", "sendfile(2)", "connect", None),
        ("link-netcat", "nc -N -l < file (netcat-openbsd)", "connect", None),
        ("link-quorlan", "Quorlan transfer routine, in-process", "connect", Goal(0.97, beat_socat=False)),
        ("link-pellory", "Pellory transfer, in-process, after the quiet spell", "connect",
         Goal(0.97, beat_socat=False, first_byte=0.1)),
    ]),
    # Where users receive: over the same link, from sendfile, into a file made
    # durable, with the SHA-256 and without, and the tools a user would pipe
    # together instead.
    ("Receiving over the 1 Gbit/s link into a file, fsync included, {link_mib} MiB file (MB/s)",
     "ratio to its pair without the hash", "link-receiver-file", [
        ("link-receiver-file", "filestream-receive to a file", "connect", None),
        ("link-receiver-sha256", "filestream-receive --sha256 to a file", "connect", Goal(0.98, beat_socat=False)),
        ("link-netcat-sha256", r"nc HOST 8686 \| tee file \| sha256sum, then sync file", "connect", None),
    ]),
]
LINK_REFERENCE = "link-sendfile"
MB = 1000 * 1000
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


def throughputs(samples, row, time, unit=MIB):
    """Throughput of each run of a row (MiB/s, or MB/s with unit=MB), by pair."""
    column = 3 if time == "sending" else 2
    return {int(s[0]): s[1] / s[column] / unit for s in samples[("throughput", row)] if s[column] > 0}


def first_byte_seconds(samples, row):
    """How long each run of a row took from the receiver's connect to the first byte."""
    return [s[2] - s[3] for s in samples[("throughput", row)] if s[2] > 0]


def paired_ratios(rates, reference):
    """A row's throughput over that of the reference run paired with it, run by run."""
    return [rate / reference[pair] for pair, rate in rates.items() if pair in reference]


def paired_ratio(rates, reference):
    """The median of a row's paired ratios."""
    ratios = paired_ratios(rates, reference)
    return statistics.median(ratios) if ratios else None


def duration(seconds):
    return f"{seconds * 1000:.1f} ms" if seconds < 0.1 else f"{seconds:.2f} s"


def first_byte_detail(samples, row):
    times = first_byte_seconds(samples, row)
    if not times:
        return ""
    text = f"first byte after {duration(statistics.median(times))}"
    if len(times) > 1:
        text += f" ({duration(min(times))}–{duration(max(times))})"
    return text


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
    file_mib = float(sys.argv[2]) / MIB if len(sys.argv) > 2 else 1024.0
    link_mib = float(sys.argv[3]) / MIB if len(sys.argv) > 3 else 256.0
    rows = []

    def absent(row):
        return notes.get(row, "no samples")

    def fmt_rate(v):
        return f"{v:,.0f}"

    bare = {t: throughputs(samples, "bare", t) for t in ("connect", "sending")}
    socat = throughputs(samples, "socat", "connect")
    socat_ratio = paired_ratio(socat, bare["connect"])

    def goal_text(goal, ratio, row):
        text = f"≥ {goal.least:.2f}: " + ("met" if ratio >= goal.least else f"MISSED ({ratio:.3f})")
        if goal.beat_socat and socat_ratio is not None:
            text += f"; > socat: {'met' if ratio > socat_ratio else 'MISSED'}"
        firsts = first_byte_seconds(samples, row)
        if goal.first_byte is not None and firsts:
            first = statistics.median(firsts)
            text += f"; first byte ≤ {goal.first_byte:g} s: " + ("met" if first <= goal.first_byte else "MISSED")
        return text

    for title, detail, reference, section_rows in THROUGHPUT:
        link = reference.startswith("link-")
        rows.append(section(title.format(mib=f"{file_mib:,.0f}", link_mib=f"{link_mib:,.0f}"), detail))
        if link and "link" in machine:
            rows.append((f"not measured: {machine['link']}", "", "", "", ""))
            continue
        unit = MB if link else MIB
        paired = {t: throughputs(samples, reference, t, unit) for t in ("connect", "sending")}
        for row, label, time, goal in section_rows:
            rates = throughputs(samples, row, time, unit)
            if not rates:
                rows.append((label, f"n/a ({absent(row)})", "", "", ""))
                continue
            values = list(rates.values())
            ratios = paired_ratios(rates, paired[time])
            ratio = statistics.median(ratios) if ratios else None
            text = ""
            if goal is not None and ratio is not None:
                text = goal_text(goal, ratio, row)
            elif row == "bare":
                text = "the floor (reference)"
            elif row == reference:
                text = "reference"
            ratio_text = f"{ratio:.2f}" if ratio is not None else "n/a"
            # The form edition's runs scatter with the machine's memory: their spread counts.
            if "pellory" in row and len(ratios) > 1:
                ratio_text += f" ({min(ratios):.2f}–{max(ratios):.2f})"
            details = [first_byte_detail(samples, row) if reference == LINK_REFERENCE else "",
                       hugepages_detail(samples, row)]
            ratio_text = "; ".join([ratio_text] + [d for d in details if d])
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
            # One copy of the file, in whole pages, plus the slack.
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
    quiet = [s[0] for s in samples[("quiet", "pellory-inprocess")] + samples[("quiet", "pellory-program")] +
             samples[("quiet", "pellory-cold")] + samples[("quiet", "link-pellory")]]
    if quiet:
        print()
        print(f"Quiet spells before the {len(quiet)} Pellory runs: the machine's cores were busy "
              f"{100 * statistics.median(quiet):.0f} % of the time (median; {100 * min(quiet):.0f}–"
              f"{100 * max(quiet):.0f} %).")
    for failure in failures:
        print(f"failed run (left out): {failure}")


if __name__ == "__main__":
    main()
