#!/usr/bin/env python3
"""Reply times of `tolvane --full-protocol` and `tolvane --uci`, as an
interface sees them: the time from writing a command that hands the engine
its move to reading the engine's move. Prints figures; it checks nothing but
legality and sameness.

1. The slowest position for the four-ply search: the bench's positions, the
   slow ones found so far and seeded random positions full of queens are
   searched by `tolvane-bench FILE`; the slowest few are timed again in full
   mode (`setboard`, `go`) and in UCI (`position fen`, `go`), fresh
   processes, and the slowest of those in UCI is kept.
2. That position under `st 0.05` and under `go movetime 50`: the worst and
   median reply time over many runs, each a fresh process, from `go` to the
   move.
3. A normal game, the same in every mode: stockfish plays White at a fixed
   depth, tolvane answers as Black, plain, with --full-protocol and with
   --uci (the whole game in `position startpos moves ...` and `go` before
   every move, as GUIs send it); the engine's moves must be the same, and the
   per-move times are compared.

Usage: full_timing.py BUILD_DIR STOCKFISH [--runs N] [--random N] [--rounds N] [--moves N]
"""

import argparse
import os
import random
import re
import select
import statistics
import subprocess
import sys
import tempfile
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))

# Slow positions found by earlier runs of this tool.
KNOWN_SLOW = [
    ("queens-1", "6qk/q3q3/6qn/Q4P2/6Qq/2K5/5Q1n/4Q3 w - - 0 1"),
    ("queens-2", "3n4/2PKQ3/2Q2q2/1q1p2qQ/k7/3Q3Q/2q5/4Q3 w - - 0 1"),
    ("queens-3", "8/1Q5K/8/6k1/q7/4q3/8/5Q2 w - - 0 1"),
    ("queens-4", "3n3b/q4RR1/8/5q2/1pPp4/P1rqQ2N/k2Nq1P1/2Q4K w - - 0 1"),
    ("queens-5", "7q/2PN4/4QR1B/8/1r2q3/Q3Q2q/1Q2q2k/qQK2Q2 b - - 0 1"),
    ("queens-6", "2K1Q3/1Q1PQ3/5P2/2Q5/3r3q/1q5k/4Qq2/3Rq3 w - - 0 1"),
]


def bench_positions():
    with open(os.path.join(TOOLS, "bench_positions.h")) as file:
        found = re.findall(r'\{"([^"]+)", "([^"]+)"\}', file.read())
    return [(name, fen) for name, fen in found if name not in ("checkmated", "stalemated")]


def is_attacked(squares, file, rank, by_white):
    """Whether a piece of that colour attacks the square (squares: dict)."""
    def piece_at(f, r):
        return squares.get((f, r)) if 0 <= f < 8 and 0 <= r < 8 else None
    own = str.upper if by_white else str.lower
    pawn_rank = rank - 1 if by_white else rank + 1
    if own("p") in (piece_at(file - 1, pawn_rank), piece_at(file + 1, pawn_rank)):
        return True
    for df, dr in [(1, 2), (2, 1), (-1, 2), (-2, 1), (1, -2), (2, -1), (-1, -2), (-2, -1)]:
        if piece_at(file + df, rank + dr) == own("n"):
            return True
    for df in (-1, 0, 1):
        for dr in (-1, 0, 1):
            if (df or dr) and piece_at(file + df, rank + dr) == own("k"):
                return True
    for steps, sliders in [([(1, 0), (-1, 0), (0, 1), (0, -1)], "rq"),
                           ([(1, 1), (1, -1), (-1, 1), (-1, -1)], "bq")]:
        for df, dr in steps:
            f, r = file + df, rank + dr
            while 0 <= f < 8 and 0 <= r < 8:
                piece = squares.get((f, r))
                if piece:
                    if piece in [own(s) for s in sliders]:
                        return True
                    break
                f, r = f + df, r + dr
    return False


def random_positions(count, seed):
    """Positions with a few queens a side and some other pieces, the side not
    to move never in check."""
    generator = random.Random(seed)
    positions = []
    while len(positions) < count:
        pieces = ["K", "k"] + ["Q"] * generator.randint(1, 6) + ["q"] * generator.randint(0, 5)
        pieces += generator.sample("RRBBNNPPPPrrbbnnpppp", generator.randint(0, 14))
        free = [(f, r) for f in range(8) for r in range(8)]
        generator.shuffle(free)
        squares = {}
        for piece in pieces:
            square = next(s for s in free if s not in squares and not (piece in "Pp" and s[1] in (0, 7)))
            squares[square] = piece
        side = generator.choice("wb")
        king = next(s for s, p in squares.items() if p == ("k" if side == "w" else "K"))
        if is_attacked(squares, king[0], king[1], side == "w"):
            continue
        rows = []
        for rank in range(7, -1, -1):
            row, empty = "", 0
            for file in range(8):
                piece = squares.get((file, rank))
                if piece:
                    row += (str(empty) if empty else "") + piece
                    empty = 0
                else:
                    empty += 1
            rows.append(row + (str(empty) if empty else ""))
        positions.append(("random-%d" % len(positions), "/".join(rows) + " %s - - 0 1" % side))
    return positions


def bench_times(bench, positions):
    """Milliseconds of the four-ply search of each position, by tolvane-bench FILE."""
    with tempfile.NamedTemporaryFile("w", suffix=".fen") as file:
        file.write("".join(fen + "\n" for _, fen in positions))
        file.flush()
        output = subprocess.run([bench, file.name], capture_output=True, text=True, check=True).stdout
    times = {}
    for line in output.splitlines():
        if line.startswith("line-"):
            fields = line.split()
            times[int(fields[0][5:]) - 1] = float(fields[3])
    return [times[index] for index in range(len(positions))]


class Engine:
    def __init__(self, tolvane, arguments, directory):
        self.process = subprocess.Popen([tolvane, *arguments], cwd=directory, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.unread = b""

    def send(self, *commands):
        self.process.stdin.write("".join(command + "\n" for command in commands).encode())
        self.process.stdin.flush()

    def read_line(self, timeout=60.0):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.unread:
            ready = select.select([self.process.stdout], [], [], max(deadline - time.monotonic(), 0))[0]
            data = os.read(self.process.stdout.fileno(), 65536) if ready else b""
            if not data:
                raise RuntimeError("no reply from the engine")
            self.unread += data
        line, self.unread = self.unread.split(b"\n", 1)
        return line.decode()

    def timed(self, *commands):
        """Sends the commands and reads up to the move line; returns it and the seconds."""
        start = time.perf_counter()
        self.send(*commands)
        while not (line := self.read_line()).startswith("move "):
            pass
        return line[5:], time.perf_counter() - start

    def timed_uci(self, *commands):
        """The same for UCI: up to the bestmove line."""
        start = time.perf_counter()
        self.send(*commands)
        while not (line := self.read_line()).startswith("bestmove "):
            pass
        return line[9:], time.perf_counter() - start

    def sync(self):
        self.send("ping 1")
        while self.read_line() != "pong 1":
            pass

    def sync_uci(self):
        self.send("isready")
        while self.read_line() != "readyok":
            pass

    def close(self):
        self.send("quit")
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.process.stdout.close()


def full_search_time(tolvane, fen, directory, *limits):
    engine = Engine(tolvane, ["--full-protocol"], directory)
    engine.send("xboard", "protover 2", *limits, "setboard " + fen)
    engine.sync()
    move, seconds = engine.timed("go")
    engine.close()
    return move, seconds


def uci_search_time(tolvane, fen, directory, go="go"):
    engine = Engine(tolvane, ["--uci"], directory)
    engine.send("uci", "position fen " + fen)
    engine.sync_uci()
    move, seconds = engine.timed_uci(go)
    engine.close()
    return move, seconds


def milliseconds(values):
    return "median %7.1f ms, mean %7.1f ms, worst %7.1f ms" % (
        1000 * statistics.median(values), 1000 * statistics.mean(values), 1000 * max(values))


def stockfish_move(stockfish, moves, depth):
    stockfish.stdin.write("position startpos moves %s\ngo depth %d\n" % (" ".join(moves), depth))
    stockfish.stdin.flush()
    while not (line := stockfish.stdout.readline()).startswith("bestmove"):
        if not line:
            raise RuntimeError("stockfish ended")
    move = line.split()[1]
    return None if move == "(none)" else move


def play_game(tolvane, arguments, white_moves, directory):
    """tolvane answers White's moves as Black; returns its moves and times,
    stopping where White's list ends or the engine sends no move."""
    engine = Engine(tolvane, arguments, directory)
    replies, times = [], []
    if "--uci" in arguments:
        engine.send("uci", "ucinewgame")
        engine.sync_uci()
        game = []
        for move in white_moves:
            game.append(move)
            reply, seconds = engine.timed_uci("position startpos moves " + " ".join(game), "go")
            if reply == "0000":
                break
            times.append(seconds)
            replies.append(reply)
            game.append(reply)
        engine.close()
        return replies, times
    engine.send("new")
    for move in white_moves:
        start = time.perf_counter()
        engine.send(move)
        line = engine.read_line()
        if not line.startswith("move "):
            break
        times.append(time.perf_counter() - start)
        replies.append(line[5:])
    engine.close()
    return replies, times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("stockfish")
    parser.add_argument("--runs", type=int, default=100,
                        help="st 0.05 and go movetime 50 searches (default 100 each)")
    parser.add_argument("--random", type=int, default=600, help="random positions tried (default 600)")
    parser.add_argument("--rounds", type=int, default=3, help="games per mode (default 3)")
    parser.add_argument("--moves", type=int, default=40, help="White moves per game (default 40)")
    options = parser.parse_args()
    tolvane = os.path.abspath(os.path.join(options.build, "tolvane"))
    bench = os.path.abspath(os.path.join(options.build, "tolvane-bench"))
    directory = tempfile.mkdtemp(prefix="full-timing.")

    print("== the slowest position for the four-ply search", flush=True)
    candidates = bench_positions() + KNOWN_SLOW + random_positions(options.random, 1)
    times = bench_times(bench, candidates)
    ranked = sorted(range(len(candidates)), key=lambda index: -times[index])[:8]
    slowest, slowest_seconds = None, 0.0
    for index in ranked:
        name, fen = candidates[index]
        runs = [full_search_time(tolvane, fen, directory)[1] for _ in range(3)]
        median = statistics.median(runs)
        uci = statistics.median(uci_search_time(tolvane, fen, directory)[1] for _ in range(3))
        print("%-12s bench %7.1f ms, from go: full %7.1f ms, uci %7.1f ms (medians of 3)  %s"
              % (name, times[index], 1000 * median, 1000 * uci, fen))
        if uci > slowest_seconds:
            slowest, slowest_seconds = (name, fen), uci
    print("slowest: %s  %s  %.1f ms" % (slowest[0], slowest[1], 1000 * slowest_seconds))

    for search_time, limit, label, answer in [(full_search_time, "st 0.05", "st 0.05", "move"),
                                              (uci_search_time, "go movetime 50", "movetime 50",
                                               "bestmove")]:
        print("\n== %s in that position, %d runs, each a fresh process, from go to the %s"
              % (limit, options.runs, answer))
        replies = [search_time(tolvane, slowest[1], directory, limit) for _ in range(options.runs)]
        limited = [seconds for _, seconds in replies]
        print("%-15s" % (label + ":") + milliseconds(limited))
        print("within 50 ms:  %d of %d" % (sum(seconds <= 0.05 for seconds in limited),
                                           len(limited)))
        print("moves played:  %s" % " ".join(sorted({move for move, _ in replies})))

    print("\n== a normal game in every mode, %d rounds, from writing White's move (in UCI, the "
          "position and go) to the reply" % options.rounds)
    stockfish = subprocess.Popen([options.stockfish], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 text=True)
    stockfish.stdin.write("setoption name Threads value 1\n")
    # White's moves come from stockfish at a fixed depth against plain tolvane's
    # answers; then both modes answer the same moves.
    engine = Engine(tolvane, [], directory)
    engine.send("new")
    game = []
    while len(game) < 2 * options.moves:
        move = stockfish_move(stockfish, game, 6)
        if move is None:
            break
        game.append(move)
        engine.send(move)
        line = engine.read_line()
        if not line.startswith("move "):
            break
        game.append(line[5:])
    engine.close()
    stockfish.stdin.close()
    stockfish.wait()
    white_moves = game[0::2]
    per_mode = {"plain": [], "full": [], "uci": []}
    for _ in range(options.rounds):
        for mode, arguments in [("plain", []), ("full", ["--full-protocol"]), ("uci", ["--uci"])]:
            replies, times = play_game(tolvane, arguments, white_moves, directory)
            if replies != game[1::2][:len(replies)]:
                sys.exit("the %s engine played another game" % mode)
            per_mode[mode].append(times)
    moves = min(len(times) for runs in per_mode.values() for times in runs)
    print("game: %s" % " ".join(game))
    print("%4s %10s %10s %10s" % ("move", "plain ms", "full ms", "uci ms"))
    medians = {mode: [] for mode in per_mode}
    for number in range(moves):
        for mode in per_mode:
            medians[mode].append(statistics.median(times[number] for times in per_mode[mode]))
        print("%4d %10.1f %10.1f %10.1f" % (number + 1, *(1000 * medians[mode][-1]
                                                          for mode in per_mode)))
    for mode in per_mode:
        print("%-7s " % (mode + ":") + milliseconds(medians[mode]))
    for mode in ("full", "uci"):
        print("%s/plain: median %.3f, total %.3f"
              % (mode, statistics.median(medians[mode]) / statistics.median(medians["plain"]),
                 sum(medians[mode]) / sum(medians["plain"])))
    print("uci/full: median %.3f, total %.3f"
          % (statistics.median(medians["uci"]) / statistics.median(medians["full"]),
             sum(medians["uci"]) / sum(medians["full"])))
    subprocess.run(["rm", "-rf", directory])


if __name__ == "__main__":
    main()
