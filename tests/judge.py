"""Debian's stockfish on pipes, the independent judge of the tests: the legal
moves of a position, the count under each of them, the position after a move,
whether the side to move is in check, and a move to play."""

import os
import re
import shutil
import subprocess

MOVE = re.compile(r"[a-h][1-8][a-h][1-8][nbrq]?")


def find_stockfish():
    """The stockfish command, also where Debian puts it (/usr/games); None when missing."""
    return shutil.which("stockfish", path=os.environ.get("PATH", "") + os.pathsep + "/usr/games")


class Stockfish:
    def __init__(self, path=None):
        path = path or find_stockfish()
        if not path:
            raise RuntimeError("stockfish is not installed (Debian package stockfish)")
        self.process = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1
        )
        self.send("uci")
        self.read_until("uciok")
        self.send("setoption name Threads value 1")

    def send(self, line):
        self.process.stdin.write(line + "\n")

    def read_until(self, prefix):
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("stockfish ended unexpectedly")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def set_position(self, fen=None, moves=()):
        position = "fen " + fen if fen else "startpos"
        if moves:
            position += " moves " + " ".join(moves)
        self.send("position " + position)

    def divide(self, fen, depth, moves=()):
        """The leaf count under each legal move, to the depth."""
        self.set_position(fen, moves)
        self.send(f"go perft {depth}")
        counts = {}
        for line in self.read_until("Nodes searched"):
            move, sep, count = line.partition(": ")
            if sep and MOVE.fullmatch(move):
                counts[move] = int(count)
        return counts

    def legal_moves(self, fen=None, moves=()):
        """The legal moves of the position, or of the start position, after the moves."""
        return set(self.divide(fen, 1, moves))

    def fen_after(self, fen, move):
        self.send(f"position fen {fen} moves {move}")
        self.send("d")
        for line in self.read_until("Checkers"):
            if line.startswith("Fen: "):
                return line[len("Fen: "):]
        raise RuntimeError("stockfish printed no FEN")

    def is_check(self, fen=None, moves=()):
        """Whether the side to move is in check, in the position after the moves."""
        self.set_position(fen, moves)
        self.send("d")
        return self.read_until("Checkers")[-1].split(":", 1)[1].strip() != ""

    def best_move(self, moves, depth):
        """Stockfish's choice after the moves from the start position, at the depth."""
        self.set_position(None, moves)
        self.send(f"go depth {depth}")
        return self.read_until("bestmove")[-1].split()[1]

    def close(self):
        self.send("quit")
        self.process.stdin.close()
        self.process.wait(timeout=10)
