#!/usr/bin/env python3
"""Protocol stress test: seeded random sessions against the real tolvane binary.

Each session starts tolvane in a temporary directory and sends it a random mix
of "new", "white", "black", "go", legal and illegal moves, unknown commands,
empty lines, CRLF line ends (and, in the full protocol and UCI, lone carriage
returns and runs of them), very long lines, bytes that are not text and
floods of quick commands, in writes of random sizes at random moments (often
while a search runs), with SIGINT now and then, as xboard sends it. The session ends with "quit" or by
closing standard input (in the full protocol and UCI, also while a search
runs, whose answer is then owed). Then:

- the process must end with status 0 within a time bound;
- every line on standard output must be one of the program's own replies
  (tests/replies/plain.txt, full.txt, uci.txt), and the log's "< " lines must
  be those same lines;
- the log's "> " lines must be exactly the commands sent, in order;
- the replies and the board drawings in the log must be explained by the
  game: every command is replayed on an independent model of the program
  (its position and rules in chess_model.py), whose legal moves are checked
  against the project's rules (tolvane-perft FEN 1 --divide) and against
  Debian's stockfish in every position that stockfish accepts. Every "move"
  reply must be legal in the position searched, every refused move illegal,
  every accepted one legal, every result line right, and every drawing must
  show the model's board at that point;
- an answer that is due must come: before it ends a session the generator
  learns the game exactly (it sends an unknown command and replays the replies
  up to its error) and, if a search is running, waits for its answer as an
  interface does; a search still unanswered DUE_SECONDS after the command that
  started it, at a later command or at the end, fails the session. In the full
  protocol and UCI the end of input owes the running search's answer: a
  session that closes its input during the engine's own search must get it,
  and a UCI search that waits for stop its bestmove as at stop.

A search may end before or after a command that arrives while it runs, and
nothing on the pipes says which; the check follows both courses and passes
when one of them explains the whole log.

With --full the sessions are of --full-protocol (stress_full.py), with --uci of
--uci (stress_uci.py), each checked against a model of that front end.

    stress.py --tolvane BIN --perft BIN [--full | --uci] [--sessions N] [--seed S] [--jobs J]
"""

import argparse
import bisect
import collections
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from chess_model import (BLACK, EMPTY, KING, PAWN, PIECE_LETTERS, START, WHITE, Position, Rules,
                         has_move_shape, to_move_text)
from reply_forms import Replies

READ_SIZE = 1023
DUE_SECONDS = 5
SANITIZER_REPORT = re.compile(rb"Sanitizer|runtime error:|==\d+==ERROR")


# The program, as a model that the output must agree with -----------------


class Game(collections.namedtuple("Game", "position white_is_human black_is_human search")):
    """A game state: the position, who plays which side, and the index of the command
    that started the running search, or -1 when none runs. A search is always on the
    current position: whatever changes it abandons the search."""

    @property
    def searching(self):
        return self.search >= 0


NEW_GAME = Game(START, 1, 0, -1)


def dispatch(game, text, rules, index):
    """Returns the game after command number index and what the main loop logs for it:
    the replies (bytes) and the board drawings (the squares drawn)."""
    position = game.position
    if position.side == WHITE and text == b"go":
        return game._replace(search=index), ()
    if text == b"new":
        return NEW_GAME, (START.squares,)
    if text == b"protover 2":
        return game, (b"feature colors=1 done=1",)
    if text in (b"white", b"black"):
        side = WHITE if text == b"white" else BLACK
        search = game.search if side == position.side else -1
        return Game(position.with_side(side), int(side == BLACK), int(side == WHITE),
                    search), ()
    if has_move_shape(text):
        move = to_move_text(text)
        if move is None or move not in rules.legal_moves(position):
            return game, (b"Illegal move: " + text,)
        after = position.make(move)
        engine_to_move = game.white_is_human == 0 if after.side == WHITE else \
            game.black_is_human == 0
        return game._replace(position=after, search=index if engine_to_move else -1), \
            (after.squares,)
    return game, (b"Error (unknown command): " + text,)


def result_line(position):
    """The program's line for a side to move without a legal move."""
    if position.is_in_check():
        return b"0-1 { Checkmate }" if position.side == WHITE else b"1-0 { Checkmate }"
    return b"1/2-1/2 { Stalemate }"


def engine_answer(game, line, rules):
    """The game after the running search's answer, or None if the line can be no answer."""
    legal = rules.legal_moves(game.position)
    if line.startswith(b"move "):
        move = line[5:].decode("latin-1")
        if move in legal:
            return game._replace(position=game.position.make(move), search=-1)
        return None
    if not legal and line == result_line(game.position):
        return game._replace(search=-1)
    return None


class PlainModel:
    """The plain engine, for explain."""

    START = NEW_GAME

    def __init__(self, rules):
        self.rules = rules

    def dispatch(self, game, text, index):
        return dispatch(game, text, self.rules, index)

    @staticmethod
    def finish(game, is_end_of_input):
        """What the program logs as it ends: nothing, at the end of input too."""
        return ()

    @staticmethod
    def is_answer(line):
        return line.startswith(b"move ") or b"{" in line

    def answers(self, game, upcoming):
        """The ways the running search's answer may begin the upcoming replies."""
        line = upcoming[0] if upcoming else None
        after = engine_answer(game, line, self.rules) if line else None
        if after is None:
            return []
        # A move made is drawn.
        if line.startswith(b"move "):
            return [(after, (line, after.position.squares))]
        return [(after, (line,))]


class Optional:
    """An entry of what a command logs that may be there or not."""

    is_optional = True

    def __init__(self, entry):
        self.entry = entry


def explain(commands, times, end_time, logged, model, due, drawings=True):
    """Searches for an order of commands and search answers that gives exactly what
    the main loop logged: its replies and, with drawings, its board drawings.
    Returns (games, failure): the games that the courses which explain the whole
    log end in, and when there are none a description of how far it got.

    times[i] is when command i had been sent in full, end_time when "quit" or the
    end of input had. An answer is due within `due` seconds of the command that
    started its search: a course in which a later command, or the end, finds
    the search still running is no explanation. Nor is one that ends where the
    model says that an answer is still owed (model.finish gives None)."""
    quit_at = commands.index(b"quit") if b"quit" in commands else len(commands)
    is_end_of_input = quit_at == len(commands)
    if not drawings:
        logged = [entry for entry in logged if isinstance(entry, bytes)]

    def matches(expected, matched):
        """Where the log goes on after the expected entries: a list of places, empty
        when it does not. An entry that is a set stands for any one of its members,
        one that is a function for any line that it takes, one that is Optional for
        that entry or none."""
        if not drawings:
            expected = [entry for entry in expected if not isinstance(entry, tuple)]
        # By its mark, not its class: run as a script, this module is imported again.
        at = next((i for i, entry in enumerate(expected) if getattr(entry, "is_optional", False)),
                  None)
        if at is not None:
            return matches(expected[:at] + [expected[at].entry] + list(expected[at + 1:]),
                           matched) + matches(expected[:at] + list(expected[at + 1:]), matched)
        got = logged[matched:matched + len(expected)]
        if len(got) == len(expected) and all(
                want == entry or isinstance(want, frozenset) and entry in want
                or callable(want) and isinstance(entry, bytes) and want(entry)
                for want, entry in zip(expected, got)):
            return [matched + len(expected)]
        return []

    seen = set()
    stack = [(model.START, 0, 0)]
    furthest = (0, 0, model.START)
    overdue = None
    games = set()
    while stack:
        game, done, matched = stack.pop()
        if (game, done, matched) in seen:
            continue
        seen.add((game, done, matched))
        furthest = max(furthest, (matched, done, game), key=lambda f: (f[0], f[1]))
        now = end_time if done >= quit_at else times[done]
        if getattr(game, "is_due", game.searching) and now - times[game.search] > due:
            if overdue is None or (matched, done) > overdue[:2]:
                overdue = (matched, done, game.search, now - times[game.search])
        elif done == quit_at:
            expected = model.finish(game, is_end_of_input)
            if expected is not None and len(logged) in matches(expected, matched):
                games.add(game)
        elif done < quit_at:
            after, expected = model.dispatch(game, commands[done], done)
            for reached in matches(expected, matched):
                stack.append((after, done + 1, reached))
        if game.searching and matched < len(logged):
            upcoming = [entry for entry in logged[matched:matched + 40] if isinstance(entry, bytes)]
            for after, expected in model.answers(game, upcoming):
                for reached in matches(expected, matched):
                    stack.append((after, done, reached))
    if games:
        return games, None
    matched, done, game = furthest
    entry = logged[matched] if matched < len(logged) else "end"
    if isinstance(entry, tuple):
        entry = "a drawing of " + Position(entry, WHITE, (0, 0, 0, 0), -1).fen().split()[0]
    story = ""
    if overdue and overdue[:2] >= (matched, done):
        _, at, search, elapsed = overdue
        story = (f"; the search that command {search} ({commands[search]!r}) started was "
                 f"still unanswered {elapsed:.1f} s later, at "
                 f"{'the end' if at >= quit_at else f'command {at}'}")
    return games, (f"no course of the game explains the log: after command {done} "
                   f"({commands[done] if done < len(commands) else 'end'!r}), the main loop's "
                   f"log entry {matched} ({entry!r}) is unexplained; the position was "
                   f"{game.position.fen()}{story}")


SEPARATOR = b"-" * 33


def read_main_loop_log(lines):
    """The replies (bytes) and board drawings (tuples of squares) that the main loop
    logged, in order, or a string that says which line is of no known form."""
    lines = [line for line in lines if not line.startswith(b"> ")]
    if lines and lines[-1] == b"":
        lines.pop()
    logged = []
    i = 0
    while i < len(lines):
        if lines[i].startswith(b"< "):
            logged.append(lines[i][2:])
            i += 1
            continue
        drawing = lines[i:i + 17]
        squares = [EMPTY] * 64
        for row, line in enumerate(drawing[1::2]):
            letters = line[2:33:4]
            if line != b"".join(b"| " + bytes([c]) + b" " for c in letters) + b"|" or \
                    any(chr(c) not in PIECE_LETTERS for c in letters):
                break
            for file, letter in enumerate(letters):
                squares[file * 8 + 7 - row] = PIECE_LETTERS.index(chr(letter))
        else:
            if len(drawing) == 17 and all(line == SEPARATOR for line in drawing[::2]):
                logged.append(tuple(squares))
                i += 17
                continue
        return f"a log line of no known form: {lines[i][:80]!r}"
    return logged


def split_commands(stream, read_size=READ_SIZE, cr_line_ends=False):
    """The commands that the program must read from the bytes sent: lines, a carriage
    return before the newline dropped, a text ending at its first NUL byte, and
    pieces of at most read_size bytes from a longer line. With cr_line_ends, a run
    of carriage returns, with the newline that may follow it, also ends a line."""
    return [text for text, _ in split_commands_at(stream, read_size, cr_line_ends)]


def split_lines(stream, cr_line_ends):
    """The lines of the stream, each with the offset of its line end's first byte
    (or of the last byte sent)."""
    if not cr_line_ends:
        lines = stream.split(b"\n")
        if not lines[-1]:
            lines.pop()
        ends = []
        start = 0
        for line in lines:
            ends.append(start + len(line))
            start += len(line) + 1
        return list(zip(lines, ends))
    found = []
    for match in re.finditer(rb"([^\r\n]*)(\r+\n?|\n)|([^\r\n]+)\Z", stream):
        line = match.group(1) if match.group(3) is None else match.group(3)
        found.append((line, match.start() + len(line)))
    return found


def split_commands_at(stream, read_size=READ_SIZE, cr_line_ends=False):
    """split_commands, each command with the offset of the byte that completes it."""
    def command(piece):
        if piece.endswith(b"\r"):
            piece = piece[:-1]
        return piece.split(b"\0")[0]

    commands = []
    for line, end in split_lines(stream, cr_line_ends):
        cut = False
        while len(line) > read_size:
            commands.append((command(line[:read_size]), end - len(line) + read_size - 1))
            line, cut = line[read_size:], True
        if not (cut and line in (b"", b"\r")):
            commands.append((command(line), min(end, len(stream) - 1)))
    return commands


# Sessions ------------------------------------------------------------------


UNKNOWN_COMMANDS = [
    b"xboard", b"accepted colors", b"level 40 5 0", b"time 30000", b"otim 29000", b"ping 7",
    b"force", b"post", b"hard", b"easy", b"random", b"computer", b"result 1-0 {White mates}",
    b"?", b"Protover 2", b"protover 3", b"NEW", b"new ", b" new", b"go ", b"quit ", b"QUIT",
    b"white\t", b"usermove e2e4", b"st 10", b"sd 4", b"undo", b"remove", b"draw", b"edit",
    b"E2E4", b"e2e", b"e9e8", b"i2i4", b"a0a1",
]


# Move sequences sent in one burst after "new", both sides' moves racing the
# engine's searches, toward positions where the rules are easy to get wrong.
OPENINGS = [
    "e2e4 a7a6 e4e5 d7d5 e5d6",                         # en passant for White
    "a2a3 e7e5 a3a4 e5e4 d2d4 e4d3",                    # en passant for Black
    "e2e4 a7a6 e4e5 a6a5 d2d4 white e5d6",              # no en passant after a turn handed back
    "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1 f8c5 d2d3 e8g8",  # castling on both sides
    "d2d4 d7d5 b1c3 b8c6 c1f4 c8f5 d1d2 d8d7 e1c1 e8c8",  # queenside castling on both sides
    "e2e4 e7e5 f1c4 b8c6 d1h5 g8f6 h5f7",               # Black is checkmated
    "f2f3 e7e5 g2g4 d8h4 white go",                     # White is checkmated
    "e2e3 a7a5 d1h5 a8a6 h5a5 h7h5 h2h4 a6h6 a5c7 f7f6 c7d7 e8f7 d7b7 d8d3 b7b8 d3h7 b8c8 f7g6 "
    "c8e6",                                             # Black is stalemated
    "a2a4 b7b5 a4b5 a7a6 b5a6 c8b7 a6b7 d7d6 b7a8q",    # a promotion that captures
    "h2h4 g7g5 h4g5 h7h6 g5h6 f8g7 h6g7 e7e6 g7h8n",    # an underpromotion that captures
    "e2e4 d7d5 e4d5 d8d5 white d5e4",                   # a turn handed back: two moves in a row
    "e2e4 f7f6 d2d4 g7g5 white d1h5 black e8f7 white h5f7",  # a king taken
]


class Session:
    """One run of the program, driven by a seeded generator."""

    OPTIONS = []
    REPLIES = Replies("plain")
    LINE_LIMIT = READ_SIZE  # the longest command; a longer line comes in pieces
    MODEL = PlainModel
    # A command whose reply shows that every command before it has been handled.
    MARKER = (b"sync", b"Error (unknown command): sync")
    # How often a session opens with the protocol's greeting, and the greeting.
    GREETING = (0.7, [b"xboard", b"protover 2"])
    # Whether a carriage return ends a line, and the line ends sent, with their weights.
    CR_LINE_ENDS = False
    LINE_ENDS = ([b"\n", b"\r\n"], [80, 20])
    # How a session ends, with their weights: "end of input at once" closes the
    # input while the search asked for last runs, without waiting for its answer.
    ENDINGS = (["quit", "end of input", "quit and more"], [45, 40, 15])

    def __init__(self, seed, tolvane, rules, slowness):
        self.random = random.Random(seed)
        self.seed = seed
        self.tolvane = tolvane
        self.rules = rules
        self.slowness = slowness
        self.sent = bytearray()
        self.write_ends = []   # the offset after each write's last byte
        self.write_times = []  # when that write had returned
        self.pending = bytearray()
        self.commands_added = 0
        self.output = []
        self.output_ready = threading.Condition()
        self.interrupts = 0
        # What the generator takes the game to be; only the check at the end is exact.
        self.model = self.MODEL(rules)
        self.guess = self.model.START
        self.answers_seen = 0
        # How long a search may take: far longer than the slowest one needs.
        self.due = DUE_SECONDS * slowness
        self.final_waits = 0
        self.final_waits_timed_out = 0
        self.inputs_ended_in_search = 0

    def run(self, directory):
        self.process = subprocess.Popen([self.tolvane] + self.OPTIONS, cwd=directory, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        reader = threading.Thread(target=self.read_output, daemon=True)
        reader.start()
        ending = self.ending = self.random.choices(*self.ENDINGS)[0]
        try:
            self.begin()
            for _ in range(self.random.randint(5, 60)):
                self.step()
            self.resync()
            # Often the last command asks for a search, so that an answer is due at the end.
            if not self.guess.searching and (self.random.random() < 0.5
                                             or ending == "end of input at once"):
                self.ask_for_search()
            # An interface waits for the answer that is due before it ends the game;
            # the check then takes a search still running at the end as lost.
            self.flush()
            if ending == "end of input at once":
                self.inputs_ended_in_search += self.guess.searching
            elif self.guess.searching:
                self.final_waits += 1
                if not self.wait_for_answer(self.due + self.slowness):
                    self.final_waits_timed_out += 1
            if ending != "end of input":
                self.add_line(b"quit")
            if ending == "quit and more":
                self.add_line(b"new")
                self.add_line(b"e2e4")
            self.flush()
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        self.end_time = time.monotonic()
        bound = 20 * self.slowness
        try:
            status = self.process.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return [f"no exit within {bound} s of the end of its input (ending: {ending})"]
        reader.join(timeout=10)
        faults = []
        if status != 0:
            faults.append(f"exit status {status} (ending: {ending})")
        return faults + self.check(directory, ending)

    def begin(self):
        chance, greeting = self.GREETING
        if self.random.random() < chance:
            for line in greeting:
                self.add_line(line)
        self.set_up()

    def set_up(self):
        """What a session may send after the greeting, before its random steps."""
        if self.random.random() < 0.4:
            self.play_opening()

    def play_opening(self):
        self.add_line(b"new")
        for word in self.random.choice(OPENINGS).split():
            self.add_line(word.encode())

    def ask_for_search(self):
        move = self.legal_move_text()
        if move:
            self.add_line(move)

    def read_output(self):
        data = b""
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                break
            data += chunk
            *lines, data = data.split(b"\n")
            with self.output_ready:
                self.output.extend(lines)
                self.output_ready.notify_all()
        if data:
            with self.output_ready:
                self.output.append(data + b" (no newline at the end)")

    # Sending.

    def add_line(self, text):
        if self.CR_LINE_ENDS:
            end = self.random.choices(*self.LINE_ENDS)[0]
        else:
            end = b"\r\n" if self.random.random() < 0.2 else b"\n"
        self.pending += text + end
        # The generator's view of the game; searches it cannot foresee are left out.
        for command in split_commands(text + b"\n", self.LINE_LIMIT, self.CR_LINE_ENDS):
            self.guess = self.model.dispatch(self.guess, command, self.commands_added)[0]
            self.commands_added += 1
        self.follow_answers()

    def flush(self):
        """Writes the pending bytes in writes of random sizes, with short pauses."""
        while self.pending:
            size = self.random.choice([1, 2, 7, 64, 500, 1023, 1024, 4000])
            chunk, self.pending = bytes(self.pending[:size]), self.pending[size:]
            self.process.stdin.write(chunk)
            self.process.stdin.flush()
            self.sent += chunk
            self.write_ends.append(len(self.sent))
            self.write_times.append(time.monotonic())
            if self.random.random() < 0.3:
                time.sleep(self.random.random() * 0.005)

    def follow_answers(self):
        """Applies the search answers that have arrived to the generator's view."""
        with self.output_ready:
            lines = self.output[self.answers_seen:]
            self.answers_seen = len(self.output)
        i = 0
        while i < len(lines):
            for after, expected in self.model.answers(self.guess, lines[i:i + 40]) \
                    if self.guess.searching else ():
                replies = [entry for entry in expected if isinstance(entry, bytes)]
                if lines[i:i + len(replies)] == replies:
                    self.guess = after
                    i += len(replies)
                    break
            else:
                i += 1

    def wait_for_answer(self, seconds):
        """Waits, as an interface does, for the running search to answer; returns
        whether an answer came in time."""
        deadline = time.monotonic() + seconds
        answered = False
        with self.output_ready:
            while not answered and time.monotonic() < deadline:
                answered = any(self.model.is_answer(line)
                               for line in self.output[self.answers_seen:])
                if not answered:
                    self.output_ready.wait(timeout=0.05)
        self.follow_answers()
        return answered

    def resync(self):
        """Makes the generator's view of the game exact: sends an unknown command,
        waits for its reply, and takes the game from the replies up to it."""
        marker, reply = self.MARKER
        self.add_line(marker)
        self.flush()
        deadline = time.monotonic() + 20 * self.slowness
        with self.output_ready:
            while reply not in self.output and time.monotonic() < deadline:
                self.output_ready.wait(timeout=0.05)
            if reply not in self.output:
                return
            output = self.output[:self.output.index(reply) + 1]
        commands, times = self.commands_sent()
        games, _ = explain(commands, times, times[-1], output, self.model, self.due,
                           drawings=False)
        if games:
            self.guess = max(games, key=lambda game: game.searching)
        self.answers_seen = len(output)
        self.follow_answers()

    def commands_sent(self):
        """The commands sent so far, and when each had been sent in full."""
        timed = split_commands_at(bytes(self.sent), self.LINE_LIMIT, self.CR_LINE_ENDS)
        times = [self.write_times[bisect.bisect_right(self.write_ends, end)] for _, end in timed]
        return [text for text, _ in timed], times

    def legal_move_text(self):
        """A legal move, often one of the kinds where rules go wrong."""
        position = self.guess.position
        moves = sorted(self.rules.legal_moves(position))
        if not moves:
            return None
        special = [m for m in moves if self.is_special(position, m)]
        if special and self.random.random() < 0.4:
            return self.random.choice(special).encode()
        return self.random.choice(moves).encode()

    @staticmethod
    def is_special(position, move):
        """Captures, promotions, castling, en passant and two-square advances."""
        from_square = (ord(move[0]) - 97) * 8 + ord(move[1]) - 49
        to_square = (ord(move[2]) - 97) * 8 + ord(move[3]) - 49
        kind = (position.squares[from_square] - 1) % 6 + 1
        return (position.squares[to_square] != EMPTY or len(move) == 5
                or kind == KING and abs(from_square - to_square) == 16
                or kind == PAWN and (move[0] != move[2] or abs(from_square - to_square) == 2))

    def step(self):
        r = self.random
        if self.guess.position.en_passant >= 0 and r.random() < 0.3:
            # Hand the move back to the side that has just advanced two squares.
            self.add_line(b"white" if self.guess.position.side == BLACK else b"black")
            return
        kind = r.choices(
            ["move", "go", "new", "white", "black", "protover", "unknown", "illegal",
             "decorated", "empty", "long", "bytes", "interrupt", "flood"],
            [36, 8, 4, 4, 4, 3, 8, 8, 5, 4, 3, 3, 3, 1])[0]
        if kind == "move":
            move = self.legal_move_text()
            self.add_line(move if move else b"e2e4")
        elif kind in ("go", "new", "white", "black"):
            self.add_line(kind.encode())
        elif kind == "protover":
            self.add_line(b"protover 2")
        elif kind == "unknown":
            self.add_line(r.choice(UNKNOWN_COMMANDS))
        elif kind == "illegal":
            self.add_line(self.illegal_move())
        elif kind == "decorated":
            move = self.legal_move_text() or b"e2e4"
            self.add_line(move + r.choice([b" ", b"x", b" foo", b"\t1", b"qq", b"Q", b"\x00x"]))
        else:
            self.junk(kind)
        self.pause()

    def junk(self, kind):
        """Empty and long lines, bytes that are not text, floods and SIGINT."""
        r = self.random
        if kind == "empty":
            self.add_line(b"")
        elif kind == "long":
            size = r.randint(READ_SIZE - 3, 3 * READ_SIZE + 5)
            start = (self.legal_move_text() or b"") if r.random() < 0.5 else b""
            filler = bytes(r.choice(b"abcdefgh12345678 qrnb") for _ in range(size))
            self.add_line((start + filler)[:size])
        elif kind == "bytes":
            junk = bytes(r.choice([0, 13, 27, 127, 128, 200, 255, r.randint(1, 255)])
                         for _ in range(r.randint(1, 40)))
            self.add_line(junk.replace(b"\n", b"\x01"))
        elif kind == "flood":
            # Many quick commands at once, as a broken interface might send them.
            for _ in range(r.randint(50, 300)):
                self.add_line(r.choice([b"protover 2", b"ping 1", b"", b"a1a1", b"go",
                                        r.choice(UNKNOWN_COMMANDS)]))
        elif kind == "interrupt":
            self.flush()
            # Before its first reply the program may not have its handler yet.
            if self.output:
                self.process.send_signal(signal.SIGINT)
                self.interrupts += 1

    def pause(self):
        """Sends what is pending, now and then, and waits a little or for an answer."""
        r = self.random
        if r.random() < 0.6:
            self.flush()
            pause = r.random()
            if self.guess.searching and pause < 0.4:
                self.wait_for_answer(2 * self.slowness)
            elif pause < 0.7:
                time.sleep(r.random() * 0.02)

    def illegal_move(self):
        r = self.random
        legal = self.rules.legal_moves(self.guess.position)
        for _ in range(20):
            text = bytes([r.randint(97, 104), r.randint(49, 56), r.randint(97, 104),
                          r.randint(49, 56)])
            if r.random() < 0.2:
                text += r.choice([b"q", b"n", b"k", b"p"])
            if text.decode() not in legal:
                return text
        return b"a1a1"

    # Checking.

    def check(self, directory, ending):
        faults = []
        with open(os.path.join(directory, "tolvane.log"), "rb") as log_file:
            log = log_file.read()
        if SANITIZER_REPORT.search(log):
            faults.append("a sanitizer report in the log")
        log_lines = log.split(b"\n")
        received = [line[2:] for line in log_lines if line.startswith(b"> ")]
        sent_replies = [line[2:] for line in log_lines if line.startswith(b"< ")]

        commands, times = self.commands_sent()
        end_time = times[commands.index(b"quit")] if b"quit" in commands else self.end_time
        if ending == "quit and more":
            # The input thread may have read one more line before the program ended.
            last = commands.index(b"quit")
            if received not in (commands[:last + 1], commands[:last + 2]):
                faults.append(self.describe_lost(commands[:last + 2], received))
            commands = commands[:last + 1]
        elif received != commands:
            faults.append(self.describe_lost(commands, received))

        for line in self.output:
            if not self.REPLIES.allows(line):
                faults.append(f"a reply that is none of the program's: {line[:80]!r}")
        if sent_replies != self.output:
            faults.append("the log's replies differ from standard output")
        logged = read_main_loop_log(log_lines)
        if isinstance(logged, str):
            faults.append(logged)
        if not faults:
            failure = explain(commands, times, end_time, logged, self.model, self.due)[1]
            if failure:
                faults.append(failure)
        self.stats = collections.Counter(
            sessions=1, commands=len(commands), bytes=len(self.sent), replies=len(self.output),
            engine_moves=sum(line.startswith((b"move ", b"bestmove ")) for line in self.output),
            results=sum(b"{" in line for line in self.output),
            refused_moves=sum(line.startswith(b"Illegal") for line in self.output),
            interrupts=self.interrupts, final_waits=self.final_waits,
            final_waits_timed_out=self.final_waits_timed_out,
            inputs_ended_in_search=self.inputs_ended_in_search)
        return faults

    @staticmethod
    def describe_lost(commands, received):
        for i, (want, got) in enumerate(zip(commands, received)):
            if want != got:
                return (f"command {i} was logged as {len(got)} bytes {got[:60]!r}, "
                        f"sent as {len(want)} bytes {want[:60]!r}")
        return f"{len(commands)} commands sent, {len(received)} logged"


# Running many --------------------------------------------------------------


WORKER = {}


def session_class(front_end):
    if front_end == "uci":
        import stress_uci
        return type("UciSession", (stress_uci.UciSession, Session), {})
    if front_end == "full":
        import stress_full
        return type("FullProtocolSession", (stress_full.FullSession, Session), {})
    return Session


def run_session(seed, tolvane, perft, stockfish, slowness, full):
    if "rules" not in WORKER:
        WORKER["rules"] = Rules(perft, stockfish)
    rules = WORKER["rules"]
    session = session_class(full)(seed, tolvane, rules, slowness)
    directory = tempfile.mkdtemp(prefix="tolvane-stress-")
    queries, cross_checks = rules.queries, rules.cross_checks
    try:
        faults = session.run(directory)
    except AssertionError as error:
        faults = [str(error)]
    if faults:
        # What a session sent and got depends on timing too: keep it to look at.
        with open(os.path.join(directory, "sent"), "wb") as sent:
            sent.write(session.sent)
        with open(os.path.join(directory, "stdout"), "wb") as output:
            output.write(b"".join(line + b"\n" for line in session.output))
        faults.append(f"kept in {directory}")
    else:
        shutil.rmtree(directory, ignore_errors=True)
    stats = getattr(session, "stats", collections.Counter(sessions=1))
    stats.update(positions=rules.queries - queries,
                 stockfish_checks=rules.cross_checks - cross_checks)
    return seed, faults, stats


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tolvane", required=True)
    parser.add_argument("--perft", required=True)
    parser.add_argument("--stockfish", default=shutil.which("stockfish") or
                        ("/usr/games/stockfish" if os.path.exists("/usr/games/stockfish") else None))
    parser.add_argument("--sessions", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1, help="the first session's seed")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--slowness", type=float, default=1.0,
                        help="scales the time bounds, for the sanitizer builds")
    parser.add_argument("--full", action="store_const", const="full", dest="front_end",
                        help="the full protocol (--full-protocol) and all of its commands")
    parser.add_argument("--uci", action="store_const", const="uci", dest="front_end",
                        help="UCI (--uci) and all of its commands")
    args = parser.parse_args()
    args.full = args.front_end
    args.tolvane, args.perft = os.path.abspath(args.tolvane), os.path.abspath(args.perft)
    if not args.stockfish:
        sys.exit("stress.py: stockfish is not installed (Debian package stockfish)")

    start = time.monotonic()
    totals = collections.Counter()
    failures = []
    seeds = range(args.seed, args.seed + args.sessions)
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_session, seed, args.tolvane, args.perft, args.stockfish,
                               args.slowness, args.full) for seed in seeds]
        for future in concurrent.futures.as_completed(futures):
            seed, faults, stats = future.result()
            totals += stats
            if faults:
                failures.append((seed, faults))
                print(f"session {seed}: " + "; ".join(faults), file=sys.stderr, flush=True)

    elapsed = time.monotonic() - start
    print(f"stress{' --' + args.front_end if args.front_end else ''}: {totals['sessions']} sessions, {totals['commands']} commands "
          f"({totals['bytes']} bytes), {totals['replies']} replies, "
          f"{totals['engine_moves']} engine moves, {totals['results']} result lines, "
          f"{totals['refused_moves']} refused moves, {totals['interrupts']} SIGINTs, "
          f"{totals['final_waits']} answers awaited at the end "
          f"({totals['final_waits_timed_out']} in vain), "
          f"{totals['inputs_ended_in_search']} inputs ended during a search; "
          f"{totals['positions']} positions judged, {totals['stockfish_checks']} by stockfish too; "
          f"{elapsed:.1f} s: {len(failures)} failed")
    if failures:
        print("rerun one with --seed SEED --sessions 1", file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
