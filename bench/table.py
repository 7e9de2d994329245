#!/usr/bin/env python3
"""Turns the samples bench/run.sh recorded into the one table it prints.

Each input line is one sample: KIND ROW VALUES...
  throughput ROW PAIR BYTES SECONDS_FROM_CONNECT SECONDS_FROM_FIRST_BYTE
             (a run of the bare loop and the run of another row right after it share PAIR)
  memory     ROW IDLE_KIB PEAK_KIB
  idlecpu    ROW CPU_SECONDS WALL_SECONDS
  startup    ROW MILLISECONDS
  missing    ROW WHY            (the row cannot run: its program is not built)
  failed     ROW WHY            (one run went wrong; its sample is left out)
"""
import statistics
import sys
from collections import defaultdict

MIB = 1024 * 1024

# Throughput rows: (row, label, which time, goal as a least ratio to the bare loop or None).
# "connect" times a run from the receiver's connect to the end of the stream;
# "sending" from the first byte that arrived, which leaves out the form
# edition's loading of the whole file before it sends.
THROUGHPUT = [
    ("bare", "bare read(4096)+send(4096) loop", "connect", None),
    ("bare-thread", "the same, with a second, idle thread", "connect", None),
    ("sendfile", "sendfile(2)", "connect", None),
    ("socat", "socat -u OPEN:file TCP-LISTEN", "connect", None),
    ("netcat", "nc -N -l < file (netcat-openbsd)", "connect", None),
    ("quorlan-inprocess", "Quorlan transfer routine, in-process", "connect", 0.95),
    ("quorlan-program", "Quorlan whole program", "connect", 0.95),
    ("pellory-inprocess", "Pellory transfer, in-process: sending part", "sending", 1.0),
    ("pellory-inprocess", "Pellory transfer, in-process: connect to end", "connect", None),
    ("pellory-program", "Pellory whole program: sending part", "sending", 1.0),
    ("pellory-program", "Pellory whole program: connect to end", "connect", None),
]
PROGRAMS = [("quorlan-program", "Quorlan"), ("pellory-program", "Pellory")]


def read_samples(path):
    samples = defaultdict(list)
    notes = {}
    failures = []
    with open(path) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) < 2:
                continue
            kind, row, values = fields[0], fields[1], fields[2:]
            if kind == "missing":
                notes.setdefault(row, " ".join(values))
                continue
            if kind == "failed":
                failures.append(f"{row}: {' '.join(values)}")
                continue
            samples[(kind, row)].append([float(v) for v in values])
    return samples, notes, failures


def section(title, detail):
    return (f"**{title}**", "", "", f"*{detail}*" if detail else "", "")


def spread(values, fmt):
    return f"{fmt(min(values))}–{fmt(max(values))}"


def throughputs(samples, row, time):
    """MiB/s of each run of a row, by pair."""
    column = 3 if time == "sending" else 2
    return {int(s[0]): s[1] / s[column] / MIB for s in samples[("throughput", row)] if s[column] > 0}


def paired_ratio(rates, reference):
    """Median over a row's runs of its throughput over that of the bare-loop run paired with it."""
    ratios = [rate / reference[pair] for pair, rate in rates.items() if pair in reference]
    return statistics.median(ratios) if ratios else None


def main():
    samples, notes, failures = read_samples(sys.argv[1])
    file_mib = float(sys.argv[2]) / MIB if len(sys.argv) > 2 else 1024.0
    rows = []

    def absent(row):
        return notes.get(row, "no samples")

    def fmt_rate(v):
        return f"{v:,.0f}"

    bare = {t: throughputs(samples, "bare", t) for t in ("connect", "sending")}
    socat = throughputs(samples, "socat", "connect")
    socat_ratio = paired_ratio(socat, bare["connect"])

    rows.append(section(f"Throughput, {file_mib:,.0f} MiB file over loopback (MiB/s)", "ratio to its pair"))
    for row, label, time, goal in THROUGHPUT:
        rates = throughputs(samples, row, time)
        if not rates:
            rows.append((label, f"n/a ({absent(row)})", "", "", ""))
            continue
        values = list(rates.values())
        ratio = paired_ratio(rates, bare[time])
        goal_text = ""
        if goal is not None and ratio is not None:
            goal_text = f"≥ {goal:.2f}: " + ("met" if ratio >= goal else f"MISSED ({ratio:.3f})")
            if socat_ratio is not None:
                goal_text += f"; > socat: {'met' if ratio > socat_ratio else 'MISSED'}"
        elif row == "bare":
            goal_text = "the floor (reference)"
        rows.append((label, fmt_rate(statistics.median(values)), spread(values, fmt_rate),
                     f"{ratio:.2f}" if ratio is not None else "n/a", goal_text))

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
            limit, text = file_mib + 2.0, f"≤ +{file_mib + 2:,.0f} (file + 2)"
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
