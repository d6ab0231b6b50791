#!/usr/bin/env python3
"""Checks tolvane's rules against Stockfish on seeded random games.

From the start position and from each published perft position it plays
random legal games and, at every ply, compares the set of legal moves that
`tolvane-perft FEN 1 --divide` lists with Stockfish's `go perft 1`, and the
count under each move at depth 2 with Stockfish's `go perft 2`, which also
checks what every move does to the board. Stockfish supplies the FEN after
each move.

Usage: rules_check.py TOLVANE_PERFT [STOCKFISH]
"""

import concurrent.futures
import os
import random
import subprocess
import sys

from chess_model import PIECE_LETTERS, START_FEN, Position
from judge import Stockfish, find_stockfish

POSITIONS = [
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
]
GAMES_PER_POSITION = 5
MAX_PLIES = 30
SEED = 20240601
# How often a special move (castling, en passant, promotion, or a two-square
# pawn advance, which makes en passant possible) is preferred when one is
# available, so that games reach them more often than chance would.
SPECIAL_MOVE_BIAS = 0.5
# Each kind must be met at least this often over the whole run.
MIN_SPECIAL_POSITIONS = 10


def tolvane_divide(perft, fen, depth):
    result = subprocess.run(
        [perft, fen, str(depth), "--divide"], capture_output=True, text=True, timeout=60
    )
    if result.returncode != 0:
        raise RuntimeError(f"tolvane-perft exit {result.returncode} on {fen}: {result.stderr}")
    counts = {}
    total = None
    for line in result.stdout.splitlines():
        key, sep, value = line.partition(": ")
        if key == "nodes":
            total = int(value)
        elif sep and key not in ("time", "nps"):
            if key in counts:
                raise RuntimeError(f"{key} listed twice on {fen}")
            counts[key] = int(value)
    if total != sum(counts.values()) and counts:
        raise RuntimeError(f"total {total} is not the sum of the divide on {fen}")
    return counts


def special_kinds(fen, move):
    """The special kinds of the move: castling, en_passant, promotion, advance."""
    piece = PIECE_LETTERS[Position.from_fen(fen).squares[(ord(move[0]) - 97) * 8 + ord(move[1]) - 49]]
    en_passant = fen.split()[3]
    kinds = set()
    if piece in "Kk" and move[:2] in ("e1", "e8") and move[2] in "cg" and move[1] == move[3]:
        kinds.add("castling")
    if piece in "Pp" and move[2:4] == en_passant and move[0] != move[2]:
        kinds.add("en_passant")
    if len(move) == 5:
        kinds.add("promotion")
    if piece in "Pp" and abs(int(move[3]) - int(move[1])) == 2:
        kinds.add("advance")
    return kinds


def play_game(perft, stockfish_path, start_fen, game):
    rng = random.Random(f"{SEED}/{start_fen}/{game}")
    stockfish = Stockfish(stockfish_path)
    failures = []
    seen = {"castling": 0, "en_passant": 0, "promotion": 0}
    positions = 0
    fen = start_fen
    try:
        for _ in range(MAX_PLIES):
            positions += 1
            ours = tolvane_divide(perft, fen, 1)
            theirs = stockfish.divide(fen, 1)
            if set(ours) != set(theirs):
                failures.append(
                    f"{fen}\n  only tolvane: {sorted(set(ours) - set(theirs))}"
                    f"\n  only stockfish: {sorted(set(theirs) - set(ours))}"
                )
                break
            ours_deeper = tolvane_divide(perft, fen, 2)
            theirs_deeper = stockfish.divide(fen, 2)
            if ours_deeper != theirs_deeper:
                wrong = sorted(m for m in theirs_deeper if ours_deeper.get(m) != theirs_deeper[m])
                failures.append(f"{fen}\n  depth 2 counts differ after: {wrong}")
                break
            if not ours:
                break
            kinds_by_move = {m: special_kinds(fen, m) for m in sorted(ours)}
            for kind in set().union(*kinds_by_move.values()) & set(seen):
                seen[kind] += 1
            special = [m for m, kinds in kinds_by_move.items() if kinds]
            if special and rng.random() < SPECIAL_MOVE_BIAS:
                move = rng.choice(special)
            else:
                move = rng.choice(sorted(ours))
            fen = stockfish.fen_after(fen, move)
    finally:
        stockfish.close()
    return positions, seen, failures


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    perft = sys.argv[1]
    stockfish_path = (
        sys.argv[2] if len(sys.argv) == 3 else find_stockfish()
    )
    games = [(fen, game) for fen in POSITIONS for game in range(GAMES_PER_POSITION)]
    workers = min(len(games), os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(
            pool.map(lambda args: play_game(perft, stockfish_path, *args), games)
        )

    positions = sum(r[0] for r in results)
    seen = {kind: sum(r[1][kind] for r in results) for kind in results[0][1]}
    failures = [f for r in results for f in r[2]]
    print(f"{positions} positions compared; positions offering {seen}")
    for failure in failures[:5]:
        print("MISMATCH " + failure)
    if failures:
        return 1
    rare = [kind for kind, count in seen.items() if count < MIN_SPECIAL_POSITIONS]
    if rare:
        print(f"too few positions with {rare}: the games no longer test them")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
