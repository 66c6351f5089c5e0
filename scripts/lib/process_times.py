#!/usr/bin/env python3
"""Times whole processes, for scripts/bench.

Runs the commands in turn, ROUNDS times each, and prints one line per
command: the median wall time in seconds, the median peak resident size in
KB, and the median of the render seconds its summary line reports (0 when it
has none). Commands are given as JSON lists of arguments; their output is
read only for that line.

Usage: process_times.py [--any-status] ROUNDS '["prog", "arg"]' ['["other"]' ...]
  --any-status   a command may exit non-zero (say, one shown its usage)
"""
import json
import re
import statistics
import subprocess
import sys
import tempfile
import time

SUMMARY_SECONDS = re.compile(rb" threads?, ([0-9.]+) s,")


def run_once(command, peak_file, any_status):
    """Wall seconds, peak resident KB and summary seconds of one run.

    GNU time reports the peak: a child forked from this Python process would
    count Python's own pages before it runs the command."""
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                          capture_output=True, check=False)
    wall = time.monotonic() - start
    if done.returncode != 0 and not any_status:
        sys.exit(f"process_times.py: {command[0]} failed: "
                 f"{done.stderr.decode(errors='replace').strip()}")
    with open(peak_file, encoding="ascii") as peak:
        # GNU time writes "Command exited with non-zero status N" first.
        peak_kb = int(peak.read().split()[-1])
    found = SUMMARY_SECONDS.search(done.stdout + done.stderr)
    return wall, peak_kb, float(found.group(1)) if found else 0.0


def main():
    arguments = sys.argv[1:]
    any_status = arguments[:1] == ["--any-status"]
    if any_status:
        arguments = arguments[1:]
    rounds = int(arguments[0])
    commands = [json.loads(text) for text in arguments[1:]]
    runs = [[] for _ in commands]
    with tempfile.NamedTemporaryFile() as peak_file:
        for _ in range(rounds):
            for index, command in enumerate(commands):
                runs[index].append(run_once(command, peak_file.name, any_status))
    for measured in runs:
        wall, peak, render = (statistics.median(column) for column in zip(*measured))
        print(f"{wall:.4f} {peak:.0f} {render:.4f}")


if __name__ == "__main__":
    main()
