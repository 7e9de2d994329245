"""What the tests of the layering checks share: one planted case run through
a check and judged, and the tally."""

import subprocess


def as_expected(case, command, named):
    """Runs the check; whether it did as the case expects: refused, its output
    naming `named`, or let the case through (`named` None). Says why not."""
    run = subprocess.run(command, capture_output=True, text=True)
    refused = run.returncode != 0
    if named is None and not refused or named is not None and refused and named in run.stdout:
        return True
    print(f"FAIL {case}: exit {run.returncode}, expected {named!r}, said:\n{run.stdout}")
    return False


def tally(cases, failures):
    """The exit code of a run of cases."""
    print(f"{cases - failures} of {cases} cases as expected")
    return 1 if failures else 0
