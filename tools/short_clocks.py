#!/usr/bin/env python3
"""How `tolvane --uci` and `tolvane --full-protocol` do on short clocks.
Prints figures; it checks nothing but that every move played is well-formed.

1. Short clocks: mates in one, mates in two (their mating first moves known,
   checked with stockfish) and the bench's positions, each searched in a
   fresh process per run under `go movetime 5, 10, 20, 50`, `go wtime T
   btime T` (T = 50, 100, 200 ms), `st 0.01, 0.02, 0.05` and `level 0 0:01 0`
   with `time 5, 10, 20`. The time is from writing `go` to reading the move;
   the process start and the position are before it. For each limit and set:
   the mates found, the deepest depth reported before the move (median and
   lowest), and the worst and median overrun of a fixed time (`movetime`,
   `st`), or the worst and median time taken on a clock (`wtime`, `time`),
   where the engine chooses its own share; and how many moves were not the
   first move of the deepest line reported.
2. Time to depth: each bench position under `go infinite` in a fresh
   process, the time from `go infinite` to the `info depth 4`, `5` and `6`
   lines, then `stop`; a position still short of depth 6 after a minute is
   cut off.

Usage: short_clocks.py BUILD_DIR [--runs N] [--jobs J] [--verbose]
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from engine_pipe import EnginePipe

TOOLS = os.path.dirname(os.path.abspath(__file__))
MOVE = re.compile(r"[a-h][1-8][a-h][1-8][qrbn]?$")
DEPTH_CUTOFF = 60.0

# FEN and the first moves that mate soonest, from stockfish at depth 12 with
# every move searched.
MATES_IN_ONE = [
    ("r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4", {"f3f7"}),
    ("rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", {"d8h4"}),
    ("6rk/6pp/8/6N1/8/8/6PP/6K1 w - - 0 1", {"g5f7"}),
    ("k7/1q6/8/8/8/8/5PPP/6K1 b - - 0 1", {"b7b1"}),
    ("6k1/5ppp/8/8/8/5n2/1r4PP/7K b - - 0 1", {"b2b1"}),
    ("2r3k1/5ppp/8/8/8/8/1Q3PPP/2R3K1 w - - 0 1", {"c1c8"}),
]
MATES_IN_TWO = [
    ("5r1k/6pp/7N/8/8/1Q6/6PP/6K1 w - - 0 1", {"b3g8"}),
    ("6k1/6pp/1q6/8/8/7n/6PP/5R1K b - - 0 1", {"b6g1"}),
    ("6k1/8/8/8/8/1R6/R7/K7 w - - 0 1", {"a2a7", "b3b7"}),
    ("r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 1", {"d5d8"}),
    ("6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", {"g2g1"}),
]

# (label, protocol, the commands before go, the fixed time in seconds or None
# for a clock)
LIMITS = ([("movetime %d" % ms, "uci", ["go movetime %d" % ms], ms / 1000) for ms in (5, 10, 20, 50)]
          + [("wtime %d" % ms, "uci", ["go wtime %d btime %d" % (ms, ms)], None)
             for ms in (50, 100, 200)]
          + [("st %s" % s, "full", ["st " + s, "go"], float(s)) for s in ("0.01", "0.02", "0.05")]
          + [("time %d" % cs, "full", ["level 0 0:01 0", "time %d" % cs, "go"], None)
             for cs in (5, 10, 20)])


def bench_positions():
    with open(os.path.join(TOOLS, "bench_positions.h")) as file:
        found = re.findall(r'\{"([^"]+)", "([^"]+)"\}', file.read())
    return [(name, fen) for name, fen in found if name not in ("checkmated", "stalemated")]


class Engine(EnginePipe):
    directories = threading.local()
    made = []

    def __init__(self, tolvane, argument):
        # One working directory for each worker, so that no two engines at
        # once write one log.
        if not hasattr(Engine.directories, "path"):
            Engine.directories.path = tempfile.mkdtemp(prefix="short-clocks.")
            Engine.made.append(Engine.directories.path)
        self.process = subprocess.Popen([tolvane, argument], cwd=Engine.directories.path,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)

    def read_until(self, prefix, lines=None):
        """Reads up to the line that starts with prefix and returns it; the
        lines before it go into the list lines."""
        while True:
            line = self.read_line(time.perf_counter() + 60)
            if line is None:
                raise RuntimeError("no %r from the engine" % prefix)
            if line.startswith(prefix):
                return line
            if lines is not None:
                lines.append(line)

    def close(self):
        self.send("quit")
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.process.stdout.close()


def search(tolvane, protocol, fen, commands):
    """One search in a fresh process: the move, the seconds from the first
    command of the search to the move, and the depths and first moves of the
    lines reported, in order."""
    if protocol == "uci":
        engine = Engine(tolvane, "--uci")
        engine.send("uci")
        engine.read_until("uciok")
        engine.send("position fen " + fen, "isready")
        engine.read_until("readyok")
        answer, pattern = "bestmove ", re.compile(r"info .*?\bdepth (\d+) .*? pv (\S+)")
    else:
        engine = Engine(tolvane, "--full-protocol")
        engine.send("xboard", "protover 2")
        while not re.search(r"\bdone=1\b", engine.read_until("feature")):
            pass
        engine.send("post", "setboard " + fen, *commands[:-1], "ping 1")
        engine.read_until("pong 1")
        commands = commands[-1:]
        answer, pattern = "move ", re.compile(r"\s*(\d+)\s+-?\d+\s+\d+\s+\d+\s+(\S+)")
    before = []
    start = time.perf_counter()
    engine.send(*commands)
    line = engine.read_until(answer, before)
    seconds = time.perf_counter() - start
    engine.close()
    lines = [(int(match.group(1)), match.group(2)) for match in map(pattern.match, before) if match]
    return line[len(answer):].split()[0], seconds, lines


def time_to_depths(tolvane, fen):
    """Seconds from `go infinite` to the info lines of depths 4, 5 and 6
    (None for one not reached within the cut-off), and the move after stop."""
    engine = Engine(tolvane, "--uci")
    engine.send("uci")
    engine.read_until("uciok")
    engine.send("position fen " + fen, "isready")
    engine.read_until("readyok")
    reached = {}
    start = time.perf_counter()
    engine.send("go infinite")
    while 6 not in reached:
        line = engine.read_line(start + DEPTH_CUTOFF)
        if line is None:
            break
        if match := re.match(r"info .*?\bdepth (\d+)", line):
            reached[int(match.group(1))] = time.perf_counter() - start
    engine.send("stop")
    move = engine.read_until("bestmove ").split()[1]
    engine.close()
    return [reached.get(depth) for depth in (4, 5, 6)], move


def ms(seconds, signed):
    return ("%+8.1f" if signed else "%8.1f") % (1000 * seconds)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=10, help="runs of each position under each "
                        "limit (default 10)")
    parser.add_argument("--jobs", type=int, help="engines at once (default: at most 4 for the "
                        "short clocks, one for each CPU for the time to depth)")
    parser.add_argument("--verbose", action="store_true", help="the time to depth of each position")
    options = parser.parse_args()
    tolvane = os.path.abspath(os.path.join(options.build, "tolvane"))
    cpus = os.cpu_count() or 1
    bench = bench_positions()
    sets = [("mate-1", MATES_IN_ONE), ("mate-2", MATES_IN_TWO),
            ("bench", [(fen, None) for _, fen in bench])]
    problems = []

    jobs = options.jobs or min(4, cpus)
    print("== short clocks: %d runs of each position, each a fresh process, %d at once (%d CPUs);"
          " ms from go to the move" % (options.runs, jobs, cpus))
    print("over: the time taken less the fixed time; taken: the time taken on a clock")
    print("%-12s %-7s %5s %7s %6s %6s %-6s %8s %8s %7s" % ("limit", "set", "runs", "mates",
          "depth", "lowest", "", "worst", "median", "off-pv"))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for label, protocol, commands, fixed in LIMITS:
            for set_name, positions in sets:
                tasks = [(fen, mates, pool.submit(search, tolvane, protocol, fen, commands))
                         for fen, mates in positions for _ in range(options.runs)]
                found, depths, times, off = 0, [], [], 0
                for fen, mates, task in tasks:
                    move, seconds, lines = task.result()
                    if not MOVE.match(move):
                        problems.append("%s: %s played %r" % (label, fen, move))
                    found += mates is not None and move in mates
                    deepest = max(lines, key=lambda line: line[0], default=(0, None))
                    depths.append(deepest[0])
                    times.append(seconds - (fixed or 0))
                    off += move != deepest[1]
                print("%-12s %-7s %5d %7s %6g %6d %-6s %s %s %7d" % (
                    label, set_name, len(tasks),
                    "%d/%d" % (found, len(tasks)) if positions[0][1] else "-",
                    statistics.median(depths), min(depths), "over" if fixed else "taken",
                    ms(max(times), fixed), ms(statistics.median(times), fixed), off), flush=True)

    jobs = options.jobs or cpus
    print("\n== time to depth under go infinite: the %d bench positions, each a fresh process,"
          " %d at once; a position is cut off at %d s" % (len(bench), jobs, DEPTH_CUTOFF))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda position: time_to_depths(tolvane, position[1]), bench))
    if options.verbose:
        print("%-18s %10s %10s %10s  %s" % ("position", "depth 4", "depth 5", "depth 6", "move"))
        for (name, _), (reached, move) in zip(bench, results):
            print("%-18s %s  %s" % (name, " ".join("%10s" % (
                "%.1f ms" % (1000 * t) if t is not None else ">%d s" % DEPTH_CUTOFF)
                for t in reached), move))
    for index, depth in enumerate((4, 5, 6)):
        # A cut-off position counts as the cut-off, the least it took.
        times = [reached[index] if reached[index] is not None else DEPTH_CUTOFF
                 for reached, _ in results]
        cut = sum(reached[index] is None for reached, _ in results)
        print("depth %d: median %9.1f ms, worst %9.1f ms%s" % (
            depth, 1000 * statistics.median(times), 1000 * max(times),
            " (%d cut off at %d s, counted as %d s)" % (cut, DEPTH_CUTOFF, DEPTH_CUTOFF)
            if cut else ""))
    for name, (_, move) in zip(bench, results):
        if not MOVE.match(move):
            problems.append("go infinite: %s played %r" % (name, move))

    for directory in Engine.made:
        shutil.rmtree(directory)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
