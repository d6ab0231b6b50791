#!/usr/bin/env python3
"""A rating of UCI players on Stockfish's UCI_Elo scale, and how they finish
won games. Prints figures; it checks nothing but the rules of each game.

Players are labels: `tolvane` (`tolvane --uci` on the clock), `tolvane:depth=2`
(`go depth 2` in place of the clock), `stockfish:elo=1350`
(UCI_LimitStrength true, UCI_Elo 1350), `stockfish:skill=0` (Skill Level),
and `option.NAME=VALUE` for any other `setoption`, several joined by commas:
`tolvane:option.UCI_LimitStrength=true,option.UCI_Elo=800`. Each engine is a
fresh process for each game, in a directory of its own.

Every pairing plays every opening of rating_openings.txt with both colours on
a clock kept here (default 1 s + 0.1 s a move; an engine whose clock is more
than the grace below zero loses on time). The games are judged by the rules
alone, with the project's rules model: checkmate, stalemate, threefold
repetition, fifty moves, insufficient material, and a draw at the move cap.

The fit: maximum likelihood on the logistic model, draws as half points, the
anchors' ratings fixed; 95% intervals from the observed information. Won
games: a player counts as ahead in a game where its material (P 1, N 3, B 3,
R 5, Q 9) was 5 or more above its opponent's after two plies in a row.

Usage: rating.py BUILD_DIR STOCKFISH [--players A,B,...] [--pair A B]... [--levels]
       [--openings K] [--games-per-opening N] [--jobs J] [--tc BASE+INC]
       [--grace S] [--cap PLIES] [--anchor PLAYER=ELO]... [--out DIR] [--verbose]
"""

import argparse
import collections
import concurrent.futures
import datetime
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(TOOLS, "..", "tests"))

from chess_model import (BISHOP, BLACK, EMPTY, KING, KNIGHT, PAWN, QUEEN, ROOK,  # noqa: E402
                         START, WHITE)
from engine_pipe import EnginePipe  # noqa: E402

DEFAULT_PLAYERS = "tolvane,stockfish:elo=1350,stockfish:elo=1500"
DEFAULT_ANCHORS = ["stockfish:elo=1350=1350", "stockfish:elo=1500=1500"]
VALUES = {PAWN: 1, KNIGHT: 3, BISHOP: 3, ROOK: 5, QUEEN: 9, KING: 0}
AHEAD = 5
# How long an engine off the clock (depth, nodes) may take for one move
# before it counts as hung.
HANG = 120.0
# How deep Stockfish looks for the mates in two of a level: a mate in two
# needs three plies, and its checks are searched further.
MATE_DEPTH = 6


class Player:
    """What a label asks of an engine: its command, its options and its go."""

    def __init__(self, label, commands):
        name, _, parameters = label.partition(":")
        if name not in commands:
            raise ValueError(f"{label}: the players are {' and '.join(commands)}")
        self.label, self.command, self.options, self.go = label, commands[name], [], None
        # A tolvane level gets numbers of its own in every game (see Engine).
        self.is_seeded = False
        for item in filter(None, parameters.split(",")):
            key, _, value = item.partition("=")
            if key in ("depth", "nodes", "movetime") and value.isdigit():
                self.go = f"{key} {value}"
            elif key == "elo":
                self.options += [("UCI_LimitStrength", "true"), ("UCI_Elo", value)]
                self.is_seeded = name == "tolvane"
            elif key == "skill":
                self.options.append(("Skill Level", value))
            elif key.startswith("option.") and value:
                self.options.append((key[len("option."):], value))
            else:
                raise ValueError(f"{label}: {item} is not depth=, nodes=, movetime=, elo=, "
                                 "skill= or option.NAME=")


def players_watched(label):
    """Whether the label is a tolvane level, whose mates in two are looked for."""
    return label.startswith("tolvane:") and "elo=" in label


def level_ladder():
    """The pairings of --levels, from the levels' table in src/level.h."""
    with open(os.path.join(TOOLS, "..", "src", "level.h")) as file:
        table = file.read().split("LEVELS[] = {", 1)[1].split("};", 1)[0]
    levels = [f"tolvane:elo={rating}" for rating in re.findall(r"\{(\d+),", table)]
    anchors = ["stockfish:elo=1350", "stockfish:elo=1500"]
    pairs = []
    for at, level in enumerate(levels):
        pairs += [(level, above) for above in levels[at + 1:at + 3]]
    for level in levels[-4:]:
        pairs += [(level, anchor) for anchor in anchors]
    return pairs + [tuple(anchors)]


def split_players(text):
    """The labels of a comma-separated list: a key=value after a comma goes on
    with the label before it."""
    labels = []
    for piece in filter(None, (piece.strip() for piece in text.split(","))):
        if labels and ":" in labels[-1] and ":" not in piece.split("=")[0] and "=" in piece:
            labels[-1] += "," + piece
        else:
            labels.append(piece)
    return labels


class Engine(EnginePipe):
    """A UCI engine on pipes, set up for one game."""

    def __init__(self, player, seed):
        self.directory = tempfile.mkdtemp(prefix="rating.")
        self.process = subprocess.Popen(player.command, cwd=self.directory, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.send("uci")
        self.read_until("uciok", time.perf_counter() + 30)
        self.send(*(f"setoption name {name} value {value}" for name, value in player.options))
        if player.is_seeded:
            # Else two levels would play the same game from each opening every time.
            self.send(f"setoption name Random seed value {seed}",
                      "setoption name Random games value true")
        self.send("ucinewgame", "isready")
        said = self.read_until("readyok", time.perf_counter() + 30)
        refused = [line for line in said if re.search(r"no such option", line, re.I)]
        if refused:
            self.close()
            raise ValueError(f"{player.label}: {refused[0]}")

    def close(self):
        try:
            self.send("quit")
            self.process.stdin.close()
            self.process.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.directory, ignore_errors=True)


def kind(piece):
    return (piece - 1) % 6 + 1


def square(text):
    return (ord(text[0]) - 97) * 8 + ord(text[1]) - 49


def material(position):
    """White's material less Black's."""
    return sum(VALUES[kind(p)] * (1 if p <= 6 else -1) for p in position.squares if p != EMPTY)


def is_en_passant(position, move):
    return (kind(position.squares[square(move)]) == PAWN and move[0] != move[2]
            and position.squares[square(move[2:4])] == EMPTY)


def key(position, legal):
    """What makes positions the same for repetition: the placement, the side
    to move, the castling rights, and the en-passant file only where a pawn
    can take there."""
    en_passant = position.en_passant if any(is_en_passant(position, m) for m in legal) else -1
    return position.squares, position.side, position.castling, en_passant


def insufficient(position):
    """Neither side can mate: kings alone but one minor piece, or bishops
    all on squares of one colour."""
    pieces = [(s, kind(p)) for s, p in enumerate(position.squares)
              if p != EMPTY and kind(p) != KING]
    if any(k in (PAWN, ROOK, QUEEN) for _, k in pieces):
        return False
    return len(pieces) <= 1 or (all(k == BISHOP for _, k in pieces)
                                and len({(s // 8 + s % 8) % 2 for s, _ in pieces}) == 1)


def lone_king(position, side):
    return all(p == EMPTY or kind(p) == KING or (p <= 6) != (side == WHITE)
               for p in position.squares)


def san(position, move, legal):
    """The move in standard algebraic notation."""
    piece = position.squares[square(move)]
    capture = position.squares[square(move[2:4])] != EMPTY or is_en_passant(position, move)
    if kind(piece) == KING and abs(ord(move[0]) - ord(move[2])) == 2:
        text = "O-O" if move[2] == "g" else "O-O-O"
    elif kind(piece) == PAWN:
        text = (move[0] + "x" if capture else "") + move[2:4]
        text += "=" + move[4].upper() if len(move) == 5 else ""
    else:
        rivals = [m for m in legal if m[2:4] == move[2:4] and m[:2] != move[:2]
                  and position.squares[square(m)] == piece]
        hint = ""
        if rivals:
            hint = (move[0] if all(m[0] != move[0] for m in rivals) else
                    move[1] if all(m[1] != move[1] for m in rivals) else move[:2])
        text = "NBRQK"[kind(piece) - 2] + hint + ("x" if capture else "") + move[2:4]
    after = position.make(move)
    if after.is_in_check():
        text += "+" if after.legal_moves() else "#"
    return text


class MateWatcher(EnginePipe):
    """Stockfish at full strength, asked before each move of a tolvane level
    whether the side to move has a mate in one or two."""

    def __init__(self, command):
        self.process = subprocess.Popen([command], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.send("uci", "isready")
        self.read_until("readyok", time.perf_counter() + 30)

    def find_mate(self, moves):
        """The moves of the mate in two or fewer for the side to move, or 0."""
        self.send("position startpos moves " + " ".join(moves), f"go depth {MATE_DEPTH}")
        said = self.read_until("bestmove", time.perf_counter() + HANG)
        scores = [re.search(r" score mate (-?[0-9]+)", line) for line in said]
        found = [int(score.group(1)) for score in scores if score]
        return found[-1] if found and 0 < found[-1] <= 2 else 0

    def close(self):
        self.send("quit")
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


def play_game(task):
    """One game from the opening to its end by the rules; a record of it."""
    number, white, black, opening_name, opening, clock, grace, cap, stockfish = task
    players = {WHITE: white, BLACK: black}
    position, moves, sans = START, [], []
    seen, halfmove, last_balance = collections.Counter(), 0, 0
    record = {"number": number, "white": white.label, "black": black.label,
              "opening": opening_name, "ahead": set(), "flag": None,
              "moves": {WHITE: 0, BLACK: 0}, "seconds": {WHITE: 0.0, BLACK: 0.0},
              "longest": {WHITE: 0.0, BLACK: 0.0}, "in_grace": {WHITE: 0, BLACK: 0},
              "mates": {WHITE: [], BLACK: []}}
    left = {WHITE: clock[0], BLACK: clock[0]}
    engines = {}

    watcher = None

    def end(result, reason):
        for engine in engines.values():
            engine.close()
        if watcher:
            watcher.close()
        record.update(result=result, reason=reason, san=sans, plies=len(moves),
                      balance=material(position))
        return record

    def loss(side, reason):
        return end("0-1" if side == WHITE else "1-0", reason)

    try:
        engines = {WHITE: Engine(white, 2 * number + 1), BLACK: Engine(black, 2 * number + 2)}
        if white.is_seeded or black.is_seeded:
            watcher = MateWatcher(stockfish)
    except (EOFError, TimeoutError, OSError) as error:
        return end("*", f"engine failure: {error}")
    while True:
        legal = position.legal_moves()
        here = key(position, legal)
        seen[here] += 1
        # The material after two plies in a row, this one and the last.
        balance = material(position)
        for side, sign in ((WHITE, 1), (BLACK, -1)):
            if sign * balance >= AHEAD and sign * last_balance >= AHEAD:
                record["ahead"].add(side)
        last_balance = balance
        side = position.side
        if not legal:
            if position.is_in_check():
                return loss(side, "checkmate")
            return end("1/2-1/2", "stalemate")
        if seen[here] >= 3:
            return end("1/2-1/2", "threefold repetition")
        if halfmove >= 100:
            return end("1/2-1/2", "fifty moves")
        if insufficient(position):
            return end("1/2-1/2", "insufficient material")
        if len(moves) >= cap:
            return end("1/2-1/2", "move cap")
        if len(moves) < len(opening):
            move = opening[len(moves)]
        else:
            player, engine = players[side], engines[side]
            if player.is_seeded:
                mate = watcher.find_mate(moves)
                if mate:
                    record["mates"][side].append((len(moves), mate))
            go = player.go or "wtime %d btime %d winc %d binc %d" % (
                max(left[WHITE] * 1000, 1), max(left[BLACK] * 1000, 1),
                clock[1] * 1000, clock[1] * 1000)
            engine.send("position startpos moves " + " ".join(moves), "go " + go)
            start = time.perf_counter()
            budget = HANG if player.go else left[side] + grace
            try:
                line = engine.read_until("bestmove", start + budget)[-1]
            except TimeoutError:
                line = None
            except EOFError:
                return loss(side, "engine ended")
            seconds = time.perf_counter() - start
            record["moves"][side] += 1
            record["seconds"][side] += seconds
            record["longest"][side] = max(record["longest"][side], seconds)
            if line is None and player.go:
                return loss(side, "no reply")
            if not player.go:
                left[side] -= seconds
                if left[side] < -grace or line is None:
                    record["flag"] = side
                    if lone_king(position, BLACK if side == WHITE else WHITE):
                        return end("1/2-1/2", "time, against a lone king")
                    return loss(side, "loss on time")
                record["in_grace"][side] += left[side] < 0
                left[side] += clock[1]
            move = (line.split() + [""])[1]
            if move not in legal:
                return loss(side, f"illegal move {move}")
        if kind(position.squares[square(move)]) == PAWN or \
                position.squares[square(move[2:4])] != EMPTY:
            halfmove = 0
        else:
            halfmove += 1
        sans.append(san(position, move, legal))
        moves.append(move)
        position = position.make(move)


def solve(matrix, vector):
    """x with matrix x = vector, by Gauss-Jordan elimination."""
    n = len(vector)
    rows = [list(matrix[i]) + [vector[i]] for i in range(n)]
    for column in range(n):
        pivot = max(range(column, n), key=lambda r: abs(rows[r][column]))
        rows[column], rows[pivot] = rows[pivot], rows[column]
        for r in range(n):
            if r != column:
                factor = rows[r][column] / rows[column][column]
                rows[r] = [a - factor * b for a, b in zip(rows[r], rows[column])]
    return [rows[i][n] / rows[i][i] for i in range(n)]


def fit(results, anchors):
    """Ratings by maximum likelihood on the logistic model and the half-width
    of each free rating's 95% interval, from the observed information.
    results: {(a, b): [games, points of a]}. A player whose every game was
    won, or lost, has no finite rating and is left out."""
    players = sorted({p for pair in results for p in pair})
    points = {p: [0, 0.0] for p in players}
    for (a, b), (games, score) in results.items():
        points[a][0] += games
        points[a][1] += score
        points[b][0] += games
        points[b][1] += games - score
    out = {p for p, (games, score) in points.items() if score in (0, games)}
    # Only players linked to an anchor through games have a rating on its scale.
    linked = {p for p in players if p in anchors}
    while True:
        more = {q for (a, b) in results for p, q in ((a, b), (b, a))
                if p in linked and q not in linked and q not in out}
        if not more:
            break
        linked |= more
    free = [p for p in players if p in linked and p not in anchors and p not in out]
    index = {p: i for i, p in enumerate(free)}
    rating = {p: anchors.get(p, sum(anchors.values()) / max(len(anchors), 1)) for p in linked}
    k = math.log(10) / 400
    information = []
    for _ in range(200):
        gradient = [0.0] * len(free)
        information = [[0.0] * len(free) for _ in free]
        for (a, b), (games, score) in results.items():
            if a not in rating or b not in rating or a in out or b in out:
                continue
            expected = 1 / (1 + 10 ** ((rating[b] - rating[a]) / 400))
            g, w = k * (score - games * expected), k * k * games * expected * (1 - expected)
            for p, sign in ((a, 1), (b, -1)):
                if p in index:
                    gradient[index[p]] += sign * g
                    information[index[p]][index[p]] += w
            if a in index and b in index:
                information[index[a]][index[b]] -= w
                information[index[b]][index[a]] -= w
        if not free:
            break
        step = solve(information, gradient)
        for p in free:
            rating[p] += max(-300.0, min(300.0, step[index[p]]))
        if max(abs(s) for s in step) < 1e-6:
            break
    interval = {}
    for p in free:
        unit = [float(i == index[p]) for i in range(len(free))]
        interval[p] = 1.96 * math.sqrt(solve(information, unit)[index[p]])
    return {p: r for p, r in rating.items() if p not in out}, interval


def pgn(record, date, clock_text):
    tags = [("Event", "tolvane rating"), ("Site", "scripts/rating"), ("Date", date),
            ("Round", str(record["number"])), ("White", record["white"]),
            ("Black", record["black"]), ("Result", record["result"]),
            ("TimeControl", clock_text), ("Opening", record["opening"]),
            ("Termination", record["reason"]), ("PlyCount", str(record["plies"]))]
    words = [(f"{i // 2 + 1}. " if i % 2 == 0 else "") + move
             for i, move in enumerate(record["san"])] + [record["result"]]
    return "".join(f'[{name} "{value}"]\n' for name, value in tags) + "\n" + textwrap.fill(
        " ".join(words), 79, break_on_hyphens=False) + "\n\n"


def print_table(title, header, rows, left=1):
    """A table: the first columns (left) to the left, the others to the right."""
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    print("\n== " + title)
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(w) if i < left else str(cell).rjust(w)
                        for i, (cell, w) in enumerate(zip(row, widths))).rstrip())


def tally(records, labels):
    """Per pairing (in the order of labels): [games, points of the first],
    and its won, drawn and lost; per player: a Counter of its figures."""
    results = collections.defaultdict(lambda: [0, 0.0])
    pair_wdl = collections.defaultdict(collections.Counter)
    per = {s: collections.Counter() for s in labels}
    for counts in per.values():
        counts["leads lost"] = []
        counts["mates missed"] = []
    for r in records:
        if r["result"] == "*":
            continue
        white_points = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}[r["result"]]
        pair = tuple(sorted((r["white"], r["black"]), key=labels.index))
        first_points = white_points if pair[0] == r["white"] else 1 - white_points
        results[pair][0] += 1
        results[pair][1] += first_points
        pair_wdl[pair]["wdl"[int(2 - 2 * first_points)]] += 1
        for label, side, points in ((r["white"], WHITE, white_points),
                                   (r["black"], BLACK, 1 - white_points)):
            sign = 1 if side == WHITE else -1
            c = per[label]
            c["games"] += 1
            c["points"] += points
            c["wdl"[int(2 - 2 * points)]] += 1
            c["flags"] += r["flag"] == side
            c["in grace"] += r["in_grace"][side]
            c["moves"] += r["moves"][side]
            c["seconds"] += r["seconds"][side]
            c["longest"] = max(c["longest"], r["longest"][side])
            if side in r["ahead"]:
                c["ahead"] += 1
                c["ahead won"] += points == 1
                if points != 1:
                    c["leads lost"].append("%d (%s %s)" % (r["number"], r["result"], r["reason"]))
            # The side that made the last move delivered the stalemate.
            delivered = len(r["san"]) % 2 == (1 if side == WHITE else 0)
            ahead_at_end = sign * r["balance"] >= AHEAD
            c["stalemates"] += r["reason"] == "stalemate" and delivered and ahead_at_end
            c["repetitions"] += r["reason"] == "threefold repetition" and ahead_at_end
            # A mate in n at ply p is converted when the player mates by ply p + 2n - 1.
            mated = r["reason"] == "checkmate" and points == 1
            for ply, moves in r["mates"][side]:
                c["mates in two"] += 1
                converted = mated and r["plies"] <= ply + 2 * moves - 1
                c["mates converted"] += converted
                if not converted:
                    c["mates missed"].append("%d (ply %d, mate in %d)" % (r["number"], ply + 1,
                                                                           moves))
    return results, pair_wdl, per


def report(records, labels, anchors):
    results, pair_wdl, per = tally(records, labels)
    rating, interval = fit(results, anchors)
    played = [s for s in labels if per[s]["games"]]

    rows = []
    for s in played:
        c = per[s]
        if s in anchors:
            fitted = ["%.0f" % anchors[s], "(anchor)"]
        elif s in interval:
            fitted = ["%.0f" % rating[s], "%.0f to %.0f (±%.0f)" % (
                rating[s] - interval[s], rating[s] + interval[s], interval[s])]
        else:
            fitted = ["-", "(none: every game won or lost, or no anchor)"]
        rows.append([s, c["games"], "%d-%d-%d" % (c["w"], c["d"], c["l"]),
                     "%.1f%%" % (100 * c["points"] / c["games"])] + fitted)
    print_table("players: ratings on Stockfish's UCI_Elo scale, anchors fixed",
                ["player", "games", "won-drawn-lost", "score", "rating", "95% interval"], rows)

    rows = []
    for (a, b), (games, points) in sorted(results.items(),
                                          key=lambda item: [labels.index(p) for p in item[0]]):
        expected = "-"
        if a in rating and b in rating:
            expected = "%.1f%%" % (100 / (1 + 10 ** ((rating[b] - rating[a]) / 400)))
        rows.append([a, b, games, "%d-%d-%d" % tuple(pair_wdl[a, b][c] for c in "wdl"),
                     "%.1f%%" % (100 * points / games), expected])
    print_table("pairings: the first player's score, and as the fitted ratings expect",
                ["first", "second", "games", "won-drawn-lost", "score", "expected"], rows, 2)

    ends = collections.Counter(re.sub(r"^illegal move .*", "illegal move", r["reason"])
                               for r in records)
    print("\n== game ends\n" + ", ".join(f"{reason} {n}" for reason, n in ends.most_common()))

    print_table(f"won games: ahead by {AHEAD} or more (P 1, N 3, B 3, R 5, Q 9) after two "
                f"plies in a row; stalemates delivered and repetition draws ahead by {AHEAD} "
                "or more at the end",
                ["player", "ahead", "won", "not won", "stalemates", "repetitions"],
                [[s, per[s]["ahead"], per[s]["ahead won"], per[s]["ahead"] - per[s]["ahead won"],
                  per[s]["stalemates"], per[s]["repetitions"]] for s in played])

    watched = [s for s in played if players_watched(s)]
    if watched:
        print_table(f"mates in two: the positions where a tolvane level to move had a mate in "
                    f"two or fewer (Stockfish, depth {MATE_DEPTH}), and how many it played out",
                    ["player", "mates on the board", "mated in time", "missed"],
                    [[s, per[s]["mates in two"], per[s]["mates converted"],
                      per[s]["mates in two"] - per[s]["mates converted"]] for s in watched])

    missed = [s for s in watched if per[s]["mates missed"]]
    if missed:
        print("\n== the mates in two missed (Round in the PGN, the ply of the position, the mate)")
        for s in missed:
            print(f"{s}: " + ", ".join(per[s]["mates missed"]))

    lost = [s for s in played if per[s]["leads lost"]]
    if lost:
        print("\n== the games not won after being ahead (Round in the PGN, result, end)")
        for s in lost:
            print(f"{s}: " + ", ".join(per[s]["leads lost"]))

    print_table("clocks: the time from go to bestmove",
                ["player", "moves", "mean ms", "longest ms", "flag falls", "past 0 in grace"],
                [[s, per[s]["moves"], "%.1f" % (1000 * per[s]["seconds"] / max(per[s]["moves"], 1)),
                  "%.0f" % (1000 * per[s]["longest"]), per[s]["flags"], per[s]["in grace"]]
                 for s in played])


def main():
    parser = argparse.ArgumentParser(description="Rates UCI players against each other.")
    parser.add_argument("build")
    parser.add_argument("stockfish")
    parser.add_argument("--players", help="a round robin of these labels, comma-separated "
                        f"(default {DEFAULT_PLAYERS} unless --pair is given)")
    parser.add_argument("--pair", nargs=2, action="append", default=[], metavar=("A", "B"),
                        help="play this pairing (repeatable), in place of a round robin")
    parser.add_argument("--levels", action="store_true",
                        help="the ladder of tolvane's levels: each against the next two, the "
                        "upper four against both anchors, and the anchors against each other")
    parser.add_argument("--openings", type=int, default=0, help="the first K openings only")
    parser.add_argument("--games-per-opening", type=int, default=1,
                        help="games per opening and colour in each pairing (default 1)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), help="games at once")
    parser.add_argument("--tc", default="1+0.1", help="seconds for the game + a move's increment")
    parser.add_argument("--grace", type=float, default=0.5,
                        help="seconds past zero before a flag falls (default 0.5)")
    parser.add_argument("--cap", type=int, default=300, help="plies before a draw (default 300)")
    parser.add_argument("--anchor", action="append", metavar="PLAYER=ELO",
                        help="a fixed rating (repeatable; default stockfish:elo=1350=1350 and "
                        "stockfish:elo=1500=1500)")
    parser.add_argument("--out", default="build/rating", help="where games.pgn goes")
    parser.add_argument("--verbose", action="store_true", help="a line for every game")
    options = parser.parse_args()

    commands = {"tolvane": [os.path.abspath(os.path.join(options.build, "tolvane")), "--uci"],
                "stockfish": [options.stockfish]}
    pairs = [tuple(pair) for pair in options.pair]
    if options.levels:
        pairs += level_ladder()
    labels = list(dict.fromkeys(p for pair in pairs for p in pair))
    if options.players or not pairs:
        round_robin = split_players(options.players or DEFAULT_PLAYERS)
        pairs += [(a, b) for i, a in enumerate(round_robin) for b in round_robin[i + 1:]]
        labels += [s for s in round_robin if s not in labels]
    try:
        players = {s: Player(s, commands) for s in labels}
        for player in players.values():
            Engine(player, 1).close()
    except (ValueError, EOFError, TimeoutError, OSError) as error:
        sys.exit(f"rating: {error}")
    anchors = {}
    for text in options.anchor or DEFAULT_ANCHORS:
        label, _, elo = text.rpartition("=")
        anchors[label] = float(elo)
    anchors = {s: elo for s, elo in anchors.items() if s in labels}
    if not anchors:
        anchors = {labels[0]: 0.0}
        print(f"no anchor plays: {labels[0]} is fixed at 0")
    base, _, increment = options.tc.partition("+")
    clock = (float(base), float(increment or 0))

    openings = []
    with open(os.path.join(TOOLS, "rating_openings.txt")) as file:
        for line in file:
            if line.strip() and not line.startswith("#"):
                name, _, moves = line.partition(":")
                openings.append((name.strip(), moves.split()))
    openings = openings[:options.openings or None]
    tasks = []
    for a, b in pairs:
        for name, moves in openings:
            for _ in range(options.games_per_opening):
                for white, black in ((a, b), (b, a)):
                    tasks.append((len(tasks) + 1, players[white], players[black], name, moves,
                                  clock, options.grace, options.cap, options.stockfish))

    print(f"{len(tasks)} games: {len(pairs)} pairings, {len(openings)} openings, both colours, "
          f"{options.games_per_opening} a colour; {options.tc} s, grace {options.grace} s, "
          f"cap {options.cap} plies; {options.jobs} at once", flush=True)
    started = time.perf_counter()
    records = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=options.jobs) as pool:
        for future in concurrent.futures.as_completed([pool.submit(play_game, t) for t in tasks]):
            r = future.result()
            records.append(r)
            if options.verbose:
                print(f"{r['number']:4d} {r['white']} - {r['black']} {r['result']} "
                      f"{r['reason']}, {r['plies']} plies ({r['opening']})", flush=True)
            elif len(records) % max(len(tasks) // 10, 1) == 0:
                print(f"{len(records)} of {len(tasks)} games, "
                      f"{time.perf_counter() - started:.0f} s", file=sys.stderr, flush=True)
    seconds = time.perf_counter() - started
    records.sort(key=lambda r: r["number"])

    os.makedirs(options.out, exist_ok=True)
    date = datetime.date.today().strftime("%Y.%m.%d")
    clock_text = "%g+%g" % clock
    with open(os.path.join(options.out, "games.pgn"), "w") as file:
        for r in records:
            file.write(pgn(r, date, "-" if players[r["white"]].go and players[r["black"]].go
                           else clock_text))
    report(records, labels, anchors)
    print(f"\n{len(records)} games in {seconds:.0f} s of wall time ({options.jobs} at once); "
          f"the games are in {os.path.join(options.out, 'games.pgn')}")


if __name__ == "__main__":
    main()
