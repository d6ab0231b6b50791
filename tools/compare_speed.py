#!/usr/bin/env python3
"""Times two builds' tolvane-bench and perft counts side by side, for
scripts/compare-speed, which builds them.

On a shared machine, and most of all in a virtual one, a processor's speed
changes from one second to the next with what else runs on it and beside it,
by half or more, so two times taken far apart say little. Here each round
runs every workload of both builds back to back on the same CPU, the order
swapped from one pair to the next, and the figure is the median over the
rounds of each pair's ratio new/old: a pair meets nearly the same machine,
and a round that straddles a change of speed moves the median little. The
time of a run is its CPU time, user and system, from the process's own
resource use: a run that has to wait for its CPU does not count the wait.
The wall-clock ratios are shown beside it.

Usage: compare_speed.py OLD_DIR NEW_DIR --runs N --cpu C [--old-name TEXT] [--new-name TEXT]
(each directory holding tolvane-bench and tolvane-perft).
"""

import argparse
import difflib
import os
import statistics
import subprocess
import sys
import tempfile
import time

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
# A middlegame full of castling, en passant and promotions.
KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"

# Each workload: a name and the arguments after the build's directory.
WORKLOADS = [
    ("bench", ["tolvane-bench"]),
    ("perft start", ["tolvane-perft", START, "5"]),
    ("perft kiwipete", ["tolvane-perft", KIWIPETE, "4"]),
]
PERFTS = [name for name, _ in WORKLOADS if name.startswith("perft ")]


def run(directory, arguments, output_path):
    """Runs one workload; returns its CPU and wall milliseconds and its output."""
    with open(output_path, "w+b") as output:
        start = time.perf_counter_ns()
        process = subprocess.Popen([os.path.join(directory, arguments[0])] + arguments[1:],
                                   stdout=output, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = (time.perf_counter_ns() - start) / 1e6
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            sys.exit(f"compare-speed: {arguments[0]} of {directory} failed "
                     f"with status {process.returncode}")
        output.seek(0)
        text = output.read().decode()
    return (usage.ru_utime + usage.ru_stime) * 1000, wall, text


def without_times(bench_output):
    """Everything the bench prints but its times: each position's move and nodes."""
    lines = []
    for line in bench_output.splitlines():
        fields = line.split()
        if fields and fields[0] not in ("total", "per"):
            lines.append(" ".join(fields[:3]))
    return lines


def move_times(bench_output):
    """The milliseconds of each position's move, as the bench timed them."""
    times = []
    for line in bench_output.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2].isdigit():
            times.append(float(fields[3]))
    return times


def perft_counts(perft_output):
    return [line for line in perft_output.splitlines() if line.startswith("nodes:")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--cpu", type=int, required=True)
    parser.add_argument("--old-name", default="old")
    parser.add_argument("--new-name", default="new")
    options = parser.parse_args()
    builds = {"old": options.old, "new": options.new}
    # Every run inherits the pinning.
    os.sched_setaffinity(0, {options.cpu})

    # figures[name][key]: one value a round, key a workload's "cpu NAME" or
    # "wall NAME", "cpu perft" and "wall perft" for both perft counts
    # together, "move median" and "move worst" for the bench's moves.
    figures = {name: {} for name in builds}
    outputs = {name: {} for name in builds}
    pair = 0
    with tempfile.TemporaryDirectory() as scratch:
        for round_number in range(1, options.runs + 1):
            for workload, arguments in WORKLOADS:
                order = ["old", "new"] if pair % 2 == 0 else ["new", "old"]
                pair += 1
                for name in order:
                    cpu, wall, text = run(builds[name], arguments,
                                          os.path.join(scratch, f"{name}.out"))
                    figures[name].setdefault(f"cpu {workload}", []).append(cpu)
                    figures[name].setdefault(f"wall {workload}", []).append(wall)
                    outputs[name].setdefault(workload, []).append(text)
                    if workload == "bench":
                        times = move_times(text)
                        figures[name].setdefault("move median", []).append(
                            statistics.median(times))
                        figures[name].setdefault("move worst", []).append(max(times))
            for name in builds:
                for clock in ("cpu", "wall"):
                    figures[name].setdefault(f"{clock} perft", []).append(
                        sum(figures[name][f"{clock} {p}"][-1] for p in PERFTS))
            print(f"round {round_number} of {options.runs}: CPU ms, bench old "
                  f"{figures['old']['cpu bench'][-1]:.0f} new {figures['new']['cpu bench'][-1]:.0f}"
                  f", perft old {figures['old']['cpu perft'][-1]:.0f} new "
                  f"{figures['new']['cpu perft'][-1]:.0f}", file=sys.stderr)

    failed = False
    reference = outputs["old"]
    for name in builds:
        for index, text in enumerate(outputs[name]["bench"]):
            expected = without_times(reference["bench"][0])
            if without_times(text) != expected:
                print(f"compare-speed: the bench of {name}, round {index + 1}, differs from "
                      f"old, round 1:", file=sys.stderr)
                sys.stderr.writelines(difflib.unified_diff(
                    [line + "\n" for line in expected],
                    [line + "\n" for line in without_times(text)], "old", name, n=0))
                failed = True
        for perft in PERFTS:
            for index, text in enumerate(outputs[name][perft]):
                counts = perft_counts(text)
                if not counts or counts != perft_counts(reference[perft][0]):
                    print(f"compare-speed: the {perft} count of {name}, round {index + 1}, "
                          f"differs from old, round 1: {counts}", file=sys.stderr)
                    failed = True

    def signature(name):
        lines = [line for line in outputs[name]["bench"][0].splitlines()
                 if line.startswith("signature ")]
        return lines[0] if lines else "no signature"

    print()
    print(f"old: {options.old_name}   new: {options.new_name}   rounds: {options.runs}   "
          f"cpu: {options.cpu}")
    for name in builds:
        print(f"{signature(name)} ({name})")
    for name in builds:
        counts = " ".join(perft_counts(outputs[name][p][0])[0] for p in PERFTS)
        print(f"perft: {counts} ({name})")
    print("medians over the rounds; new/old: the median of the rounds' ratios, "
          "lowest and highest in brackets")
    print(f"{'':26} {'old':>9} {'new':>9} {'new/old':>8} {'(lowest, highest)':>18} "
          f"{'by the clock':>13}")
    rows = [("bench CPU ms", "bench"), ("perft CPU ms, both", "perft")]
    rows += [(f"  {p} CPU ms", p) for p in PERFTS]
    for label, key in rows:
        old_values = figures["old"][f"cpu {key}"]
        new_values = figures["new"][f"cpu {key}"]
        ratios = [n / o for o, n in zip(old_values, new_values)]
        clock_ratios = [n / o for o, n in zip(figures["old"][f"wall {key}"],
                                              figures["new"][f"wall {key}"])]
        print(f"{label:26} {statistics.median(old_values):9.1f} "
              f"{statistics.median(new_values):9.1f} {statistics.median(ratios):8.3f} "
              f"{'(' + format(min(ratios), '.3f') + ', ' + format(max(ratios), '.3f') + ')':>18} "
              f"{statistics.median(clock_ratios):13.3f}")
    for label, key in (("bench ms per move", "move median"),
                       ("bench worst ms per move", "move worst")):
        old_values = figures["old"][key]
        new_values = figures["new"][key]
        ratios = [n / o for o, n in zip(old_values, new_values)]
        print(f"{label:26} {statistics.median(old_values):9.1f} "
              f"{statistics.median(new_values):9.1f} {statistics.median(ratios):8.3f} "
              f"{'(' + format(min(ratios), '.3f') + ', ' + format(max(ratios), '.3f') + ')':>18}")
    if failed:
        print("compare-speed: FAILED: the two revisions do not compute the same results",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
