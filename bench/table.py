#!/usr/bin/env python3
"""Turns the samples bench/run.sh recorded into the one table it prints.

Each input line is one sample: KIND ROW VALUES...
  throughput ROW PAIR BYTES SECONDS_FROM_CONNECT SECONDS_FROM_FIRST_BYTE
             (a run of a row, and the runs of its reference and of its limit
             right before it, share PAIR; a hash rate's two times are the hash's)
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
  machine    cores CPU APART    (the core of the sender and of a pinned receiver, and the
                                 receiver's in the -apart rows; "none" when not pinned)
  machine    apart WHY          (the -apart rows could not run, and why)
"""
import statistics
import sys
from collections import defaultdict

MIB = 1024 * 1024

# Every row that has a limit is held to this share of it, on every host.
LIMIT_SHARE = 0.95


class Limit:
    """What a row is held to, run by run: the runs of a limit row measured in
    the same round (with slower_than_pair, the slower of that and the row's
    pair, as a hash can go no faster than the receive it rides on nor than the
    core that computes it; with after_pair, the two one after the other, as
    when the receive and the hash share the one core they are pinned to), or,
    with row None, the row's pair itself."""

    def __init__(self, row=None, slower_than_pair=False, after_pair=False):
        self.row, self.slower_than_pair, self.after_pair = row, slower_than_pair, after_pair


PAIR = Limit()


class Row:
    """One line of a throughput section. time: "connect" times a run from the
    receiver's connect to the end of the stream, "sending" from the first byte
    that arrived (which leaves out the form edition's load of the whole file).
    role: what a row without a goal is there for (reference, limit). goal:
    whether the row is held to LIMIT_SHARE of its limit; pair_goal: a least
    ratio to the pair instead; beat: a row whose ratio to the pair this one's
    must be ahead of. first_byte: show how long the first byte took.
    beside_pair: count only the runs made beside this section's pair, for a
    row whose runs serve several sections (one core's SHA-256)."""

    def __init__(self, row, label, time="connect", limit=None, goal=True, role="", pair_goal=None, beat=None,
                 first_byte=False, beside_pair=False):
        self.row, self.label, self.time, self.limit = row, label, time, limit
        self.goal = goal and limit is not None
        self.role, self.pair_goal, self.beat, self.first_byte = role, pair_goal, beat, first_byte
        self.beside_pair = beside_pair


def loopback_rows(suffix=""):
    """The rows over loopback, the same on one core and on two (suffix -apart)."""
    s = suffix
    quorlan, pellory = Limit("bare-thread" + s), Limit("memory-file" + s)
    socat = "socat" + s
    return [
        Row("bare" + s, "bare read(4096)+send(4096) loop", role="reference"),
        Row("bare-thread" + s, "the same, with a second, idle thread", role="limit of the Quorlan rows"),
        Row("memory-file" + s, "file copied into a memory file by the kernel, 4096-byte pieces sent from it: "
            "sending part", "sending", role="limit of Pellory's sending part"),
        Row("memory-file" + s, "the same: connect to end", first_byte=True, role="limit of Pellory, connect to end"),
        Row("sendfile" + s, "sendfile(2)"),
        Row(socat, "socat -u OPEN:file TCP-LISTEN"),
        Row("netcat" + s, "nc -N -l < file (netcat-openbsd)"),
        Row("quorlan-inprocess" + s, "Quorlan transfer routine, in-process", limit=quorlan, beat=socat),
        Row("quorlan-program" + s, "Quorlan whole program", limit=quorlan, beat=socat),
        Row("pellory-inprocess" + s, "Pellory transfer, in-process: sending part", "sending", limit=pellory),
        Row("pellory-inprocess" + s, "Pellory transfer, in-process: connect to end", limit=pellory, first_byte=True),
        Row("pellory-program" + s, "Pellory whole program: sending part", "sending", limit=pellory),
        Row("pellory-program" + s, "Pellory whole program: connect to end", limit=pellory, first_byte=True),
    ]


SHA256_LABEL = "one core reading the file back and hashing it (SHA-256, libcrypto)"
SHA256_FREE_LABEL = SHA256_LABEL + ", on a core the scheduler picks"
SHA256_ROLE = "limit of --sha256, with the plain receive: the slower"
SHA256_ONE_CORE_ROLE = "limit of --sha256, with the plain receive: the two on one core"

# Throughput sections: a title, what the ratio column holds, the reference row
# every other row is paired with, the rows, and what the section needs that a
# machine may lack ("link", "apart"). Every form-edition run, and every run of
# its limit, follows a quiet spell (see bench/README.md).
THROUGHPUT = [
    ("Throughput, {mib} MiB file over loopback, {placement} (MiB/s)", "ratio to its pair", "bare", loopback_rows(),
     None),
    # What a user's machine does with two busy programs: the sender on its
    # core, the receiver on another.
    ("The same, {apart} (MiB/s)", "ratio to its pair",
     "bare-apart", loopback_rows("-apart"), "apart"),
    # A first send after a reboot: the file comes from the disk. Noisy, so no goal.
    ("The same, the file's cache dropped before each run (MiB/s, for information)", "ratio to its pair",
     "bare-cold", [
        Row("bare-cold", "bare read(4096)+send(4096) loop, file not cached", role="reference"),
        Row("memory-file-cold", "file copied into a memory file, pieces sent from it, file not cached: connect to end",
            first_byte=True, role="limit of Pellory, file not cached"),
        Row("pellory-cold", "Pellory whole program, file not cached: connect to end", limit=Limit("memory-file-cold"),
            goal=False, first_byte=True, role="for information"),
    ], None),
    ("Receiving a {mib} MiB file stream into a file, fsync included (MiB/s)", "ratio to its nc pair",
     "netcat-file", [
        Row("netcat-file", "nc -d HOST 8686 > file && sync file", role="reference"),
        Row("receiver-file", "filestream-receive to a file (fsync included)", pair_goal=1.0),
    ], None),
    # The receiving fronts' own costs, each against the plain command run
    # right before it: the SHA-256 computed as the bytes arrive, and (its row
    # added beside this one) the window on the same engine.
    ("Receiving a {mib} MiB file stream into a file, against the plain command (MiB/s)",
     "ratio to its pair without", "receiver-file", [
        Row("receiver-file", "filestream-receive to a file (fsync included)", role="reference"),
        # Pinned, the receiver's hashing thread shares the core with the
        # receive and the sender: the core does the one's work and then the
        # other's (what the hash does while the file is synced, the core
        # being idle then, can beat it).
        Row("sha256", SHA256_LABEL, role=SHA256_ONE_CORE_ROLE, beside_pair=True),
        Row("receiver-sha256", "filestream-receive --sha256 to a file", limit=Limit("sha256", after_pair=True)),
    ], None),
    # The same with a core free: the sender keeps its core, the receiver may
    # run on every core, and the hash goes where the command puts it then.
    ("The same, the receiver free to use every core, the sender on one (MiB/s)",
     "ratio to its pair without", "receiver-free", [
        Row("receiver-free", "filestream-receive to a file, a core free", role="reference"),
        Row("sha256-free", SHA256_FREE_LABEL, role=SHA256_ROLE),
        Row("receiver-sha256-free", "filestream-receive --sha256 to a file, a core free",
            limit=Limit("sha256-free", slower_than_pair=True)),
    ], None),
    # The window over the same engine, against the command doing the same work:
    # the window always computes the SHA-256, so its pair, and its limit, is
    # the command with --sha256.
    ("Receiving a {mib} MiB file stream into a file through the window (MiB/s)",
     "ratio to the command's pair", "receiver-sha256", [
        Row("receiver-sha256", "filestream-receive --sha256 to a file", role="reference, and the window's limit"),
        Row("window-file", "filestream-receive-qt, offscreen, from its Enter", limit=PAIR),
    ], None),
    # What a user's network carries: the rate at the receiver, as a share of
    # sendfile's over the same link, and how long the first byte took. The
    # link is Quorlan's limit there; Pellory's adds the load of its copy.
    ("Over a 1 Gbit/s link (veth pair, HTB class), {link_mib} MiB file (MB/s)",
     "share of sendfile's rate; first byte after", "link-sendfile", [
        Row("link-sendfile", "sendfile(2)", role="reference, and Quorlan's limit", first_byte=True),
        Row("link-memory-file", "file copied into a memory file by the kernel, then sendfile(2) from it",
            role="limit of Pellory over the link", first_byte=True),
        Row("link-netcat", "nc -N -l < file (netcat-openbsd)", first_byte=True),
        Row("link-quorlan", "Quorlan transfer routine, in-process", limit=PAIR, first_byte=True),
        Row("link-pellory", "Pellory transfer, in-process, after the quiet spell", limit=Limit("link-memory-file"),
            first_byte=True),
    ], "link"),
    # Where users receive: over the same link, from sendfile, into a file made
    # durable, with the SHA-256 and without, and the tools a user would pipe
    # together instead.
    ("Receiving over the 1 Gbit/s link into a file, fsync included, {link_mib} MiB file (MB/s)",
     "ratio to its pair without the hash", "link-receiver-file", [
        Row("link-receiver-file", "filestream-receive to a file", role="reference"),
        Row("link-sha256", SHA256_LABEL, role=SHA256_ROLE, beside_pair=True),
        Row("link-receiver-sha256", "filestream-receive --sha256 to a file",
            limit=Limit("link-sha256", slower_than_pair=True)),
        Row("link-netcat-sha256", r"nc HOST 8686 \| tee file \| sha256sum, then sync file"),
    ], "link"),
]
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


def section(title, detail, limit="ratio to its limit"):
    return (f"**{title}**", "", "", f"*{detail}*" if detail else "", f"*{limit}*" if limit else "", "")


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


def ratio_text(ratios, with_spread):
    if not ratios:
        return "n/a"
    text = f"{statistics.median(ratios):.2f}"
    if with_spread and len(ratios) > 1:
        text += f" ({min(ratios):.2f}–{max(ratios):.2f})"
    return text


def limit_rates(samples, entry, reference_rates, unit):
    """The rate a row is held to, by pair: see Limit."""
    limit = entry.limit
    if limit.row is None:
        return reference_rates
    rates = throughputs(samples, limit.row, entry.time, unit)
    if limit.slower_than_pair:
        return {pair: min(rate, reference_rates[pair]) for pair, rate in rates.items() if pair in reference_rates}
    if limit.after_pair:
        return {pair: 1 / (1 / rate + 1 / reference_rates[pair]) for pair, rate in rates.items()
                if pair in reference_rates}
    return rates


def main():
    samples, notes, failures, machine = read_samples(sys.argv[1])
    file_mib = float(sys.argv[2]) / MIB if len(sys.argv) > 2 else 1024.0
    link_mib = float(sys.argv[3]) / MIB if len(sys.argv) > 3 else 256.0
    cores = machine.get("cores", "none none").split()
    placement = "sender and receiver placed by the scheduler" if cores[0] == "none" else \
        f"sender and receiver on core {cores[0]}"
    apart = "the sender on one core, the receiver on another" if "none" in cores else \
        f"the sender on core {cores[0]}, the receiver on core {cores[1]}"
    rows = []

    def absent(row):
        return notes.get(row, "no samples")

    def fmt_rate(v):
        return f"{v:,.0f}"

    def blank(label, text):
        return (label, text, "", "", "", "")

    for title, detail, reference, section_rows, needs in THROUGHPUT:
        rows.append(section(title.format(mib=f"{file_mib:,.0f}", link_mib=f"{link_mib:,.0f}", placement=placement,
                                         apart=apart), detail))
        if needs and needs in machine:
            rows.append(blank(f"not measured: {machine[needs]}", ""))
            continue
        unit = MB if needs == "link" else MIB
        paired = {t: throughputs(samples, reference, t, unit) for t in ("connect", "sending")}
        beaten = {}
        for entry in section_rows:
            rates = throughputs(samples, entry.row, entry.time, unit)
            if entry.beside_pair:
                rates = {pair: rate for pair, rate in rates.items() if pair in paired[entry.time]}
            if not rates:
                rows.append(blank(entry.label, f"n/a ({absent(entry.row)})"))
                continue
            values = list(rates.values())
            ratios = paired_ratios(rates, paired[entry.time])
            beaten[entry.row] = statistics.median(ratios) if ratios else None
            # The form edition's runs, and its limit's, scatter with the machine's memory: their spread counts.
            form = "pellory" in entry.row or "memory-file" in entry.row
            details = [ratio_text(ratios, form)]
            if entry.first_byte:
                details.append(first_byte_detail(samples, entry.row))
            if "pellory" in entry.row:
                details.append(hugepages_detail(samples, entry.row))
            limit_text, goal_text = "", entry.role
            if entry.limit is not None:
                limits = paired_ratios(rates, limit_rates(samples, entry, paired[entry.time], unit))
                if limits:
                    limit_text = ratio_text(limits, True)
                    share = statistics.median(limits)
                    if entry.goal:
                        goal_text = f"≥ {LIMIT_SHARE:.2f}: " + (
                            "met" if share >= LIMIT_SHARE else f"MISSED ({share:.3f})")
                else:
                    limit_text = f"n/a ({absent(entry.limit.row)})" if entry.limit.row else "n/a"
            ratio = beaten[entry.row]
            if entry.pair_goal is not None and ratio is not None:
                goal_text = f"≥ {entry.pair_goal:.2f} of its pair: " + (
                    "met" if ratio >= entry.pair_goal else f"MISSED ({ratio:.3f})")
            if entry.beat and beaten.get(entry.beat) is not None and ratio is not None:
                goal_text += ("; " if goal_text else "") + (
                    f"> {entry.beat.split('-')[0]}: " + ("met" if ratio > beaten[entry.beat] else "MISSED"))
            rows.append((entry.label, fmt_rate(statistics.median(values)), spread(values, fmt_rate),
                         "; ".join(d for d in details if d), limit_text, goal_text))

    rows.append(section("Peak memory sending the file, over idle (MiB)", "idle RSS, MiB", None))
    for row, name in PROGRAMS:
        data = samples[("memory", row)]
        if not data:
            rows.append(blank(name, f"n/a ({absent(row)})"))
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
        rows.append((name, fmt(median), spread(growth, fmt), f"{idle:.1f}", "", goal_text))

    rows.append(section("CPU while listening, nobody connecting (% of one core)", "CPU time, ms", None))
    for row, name in PROGRAMS:
        data = samples[("idlecpu", row)]
        if not data:
            rows.append(blank(name, f"n/a ({absent(row)})"))
            continue
        shares = [100 * cpu / wall for cpu, wall in data]
        cpu_ms = statistics.median(cpu * 1000 for cpu, _ in data)
        median = statistics.median(shares)
        fmt = lambda v: f"{v:.3f} %"
        goal_text = f"< 0.5 %: {'met' if median < 0.5 else 'MISSED'}"
        rows.append((name, fmt(median), spread(shares, fmt), f"{cpu_ms:.1f}", "", goal_text))

    rows.append(section("Start to window shown, under Xvfb (ms)", "", None))
    for row, name in PROGRAMS:
        data = [s[0] for s in samples[("startup", row)]]
        if not data:
            rows.append(blank(name, f"n/a ({absent(row)})"))
            continue
        median = statistics.median(data)
        fmt = lambda v: f"{v:.0f}"
        goal_text = f"< 150: {'met' if median < 150 else 'MISSED'}"
        rows.append((name, fmt(median), spread(data, fmt), "", "", goal_text))

    header = ("Row", "Median", "Spread (min–max)", "Ratio to its pair / detail", "Ratio to its limit", "Goal")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    def line(r):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    quiet = [s[0] for (kind, _), runs in sorted(samples.items()) if kind == "quiet" for s in runs]
    if quiet:
        print()
        print(f"Quiet spells before the {len(quiet)} runs of Pellory and of its limit: the machine's cores were busy "
              f"{100 * statistics.median(quiet):.0f} % of the time (median; {100 * min(quiet):.0f}–"
              f"{100 * max(quiet):.0f} %).")
    for failure in failures:
        print(f"failed run (left out): {failure}")


if __name__ == "__main__":
    main()
