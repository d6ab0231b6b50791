#!/usr/bin/env python3
"""End-to-end tests of tolvane: the real binary on pipes, each run in a
temporary working directory, with its replies checked byte for byte and its
log line by line.

Usage: program_test.py TOLVANE STOCKFISH [unittest arguments]
"""

import fcntl
import os
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import judge
from chess_model import PIECE_LETTERS, START_FEN, Position

TOLVANE = ""
STOCKFISH = ""

# Every wait has a bound: a hang fails the test instead of stalling it.
REPLY_TIMEOUT = 120.0
EXIT_TIMEOUT = 60.0

# Set by the Windows build's tests, which run the engine under Wine. Windows
# has no SIGTERM for a program to catch or ignore, and Wine leaves it to the
# signal's default action: the engine ends at once, wherever it is.
UNDER_WINE = os.environ.get("TOLVANE_UNDER_WINE") == "1"


def exit_statuses(status):
    """The exit statuses of a program that ends with the status: under Wine
    -SIGKILL too, since now and then, more often on a busy machine, Wine's
    server ends a process with SIGKILL as it exits."""
    return [status, -signal.SIGKILL] if UNDER_WINE else [status]


def squares_after(fen, moves):
    """The board after the moves from the FEN's position, in FEN letters (" "
    for empty) indexed file * 8 + rank like the engine's own, as drawn."""
    position = Position.from_fen(fen)
    for move in moves:
        position = position.make(move.lower())
    return [PIECE_LETTERS[piece] for piece in position.squares]


def drawing(squares):
    separator = "-" * 33
    lines = []
    for rank in range(7, -1, -1):
        lines.append(separator)
        lines.append("".join("| %s " % squares[file * 8 + rank] for file in range(8)) + "|")
    lines.append(separator)
    return lines


def drawings(*positions):
    return [line for moves in positions for line in drawing(squares_after(START_FEN, moves))]


class Stockfish:
    """One stockfish, shared by the tests, that lists legal moves and sees checks."""

    lock = threading.Lock()
    judge = None

    @classmethod
    def ask(cls, question, moves, fen):
        with cls.lock:
            if cls.judge is None:
                cls.judge = judge.Stockfish(STOCKFISH)
            return getattr(cls.judge, question)(fen, moves)

    @classmethod
    def legal_moves(cls, moves, fen=None):
        return cls.ask("legal_moves", moves, fen)

    @classmethod
    def is_check(cls, moves, fen=None):
        return cls.ask("is_check", moves, fen)


def assert_legal_reply(test, engine, moves, fen=None):
    """Reads the engine's next line, which must be a move legal after the moves."""
    line = engine.read_line()
    test.assertTrue(line.startswith("move "), line)
    test.assertIn(line[5:], Stockfish.legal_moves(moves, fen))
    return line[5:]


def played(moves):
    """Commands that play the moves from a new game without starting a search:
    each move is preceded by the command that gives its side to the interface."""
    commands = ["new"]
    for number, move in enumerate(moves):
        commands += ["white" if number % 2 == 0 else "black", move]
    return commands


def script(*commands):
    return "".join(command + "\n" for command in commands).encode()


class Engine:
    """A tolvane process on pipes in a temporary working directory of its own."""

    def __init__(self, test, arguments=(), directory=None, stdin=subprocess.PIPE, program=None,
                 stderr=subprocess.DEVNULL, preexec_fn=None):
        """Runs TOLVANE (or the program) with the arguments, in the directory
        if one is given; preexec_fn runs in the child before the program."""
        self.test = test
        if directory is None:
            temporary = tempfile.TemporaryDirectory()
            test.addCleanup(temporary.cleanup)
            directory = temporary.name
        self.log_path = os.path.join(directory, "tolvane.log")
        self.process = subprocess.Popen(
            [program or TOLVANE, *arguments], cwd=directory, stdin=stdin, stdout=subprocess.PIPE,
            stderr=stderr, preexec_fn=preexec_fn)
        test.addCleanup(self.kill)
        self.output = b""  # every byte received, to be checked whole
        self.unread = b""

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            if stream is not None and not stream.closed:
                stream.close()

    def send(self, *commands):
        self.send_bytes(script(*commands))

    def send_bytes(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def receive(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], max(timeout, 0))
        if not ready:
            return False
        data = os.read(self.process.stdout.fileno(), 65536)
        self.output += data
        self.unread += data
        return bool(data)

    def read_line(self, timeout=REPLY_TIMEOUT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.unread:
            if time.monotonic() > deadline or not self.receive(deadline - time.monotonic()):
                self.test.fail("no reply line within %.0f s; received %r" % (timeout, self.unread))
        line, self.unread = self.unread.split(b"\n", 1)
        return line.decode()

    def expect_quiet(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.receive(deadline - time.monotonic())
        self.test.assertEqual(self.unread, b"", "unexpected output")

    def log(self):
        with open(self.log_path, encoding="latin-1") as log:
            return log.read().splitlines()

    def finish(self, quit=True, timeout=EXIT_TIMEOUT, close_input=True):
        """Ends the session with "quit" (or by closing the input, unless told
        not to) and checks a clean exit; returns the whole output and the log."""
        if quit:
            self.send("quit")
        if close_input and self.process.stdin is not None:
            self.process.stdin.close()
        deadline = time.monotonic() + timeout
        while not self.process.stdout.closed and time.monotonic() < deadline \
                and self.receive(deadline - time.monotonic()):
            pass
        try:
            status = self.process.wait(timeout=max(deadline - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            self.test.fail("the engine did not end within %.0f s" % timeout)
        log = self.log()
        self.test.assertIn(status, exit_statuses(0), "exit status; log:\n" + "\n".join(log[-40:]))
        self.test.assertFalse([line for line in log if "Sanitizer" in line])
        return self.output, log


def run_script(test, data):
    """Sends the whole input in one write, closes it, and waits for the end."""
    engine = Engine(test)
    engine.send_bytes(data)
    return engine.finish(quit=False)


def killed_by_sigterm(test, process, log_path):
    """Under Wine: waits for the end that a SIGTERM sent brings, and returns
    the log's lines as far as they had got, a line cut by the end left out."""
    test.assertEqual(process.wait(timeout=EXIT_TIMEOUT), -signal.SIGTERM)
    with open(log_path, "rb") as log:
        return log.read().decode("latin-1").split("\n")[:-1]


def split_log(log):
    """The commands received and, apart, the lines written by the main thread:
    the input thread logs each command as it reads it, ahead of the main loop."""
    received = [line[2:] for line in log if line.startswith("> ")]
    written = [line for line in log if not line.startswith("> ")]
    return received, written


class ProtocolTest(unittest.TestCase):
    def assert_session(self, commands, replies, written, data=None):
        output, log = run_script(self, data if data is not None else script(*commands))
        self.assertEqual(output, "".join(reply + "\n" for reply in replies).encode())
        self.assertEqual(split_log(log), (commands, written))

    def test_protover_is_answered_and_logged_after_the_command(self):
        output, log = run_script(self, b"protover 2\n")
        self.assertEqual(output, b"feature colors=1 done=1\n")
        self.assertEqual(log, ["> protover 2", "< feature colors=1 done=1"])

    def test_new_draws_the_start_position_and_changes_nothing_else(self):
        self.assert_session(["new", "new"], [], drawings([], []))

    def test_nothing_is_drawn_at_start_up(self):
        output, log = run_script(self, b"")
        self.assertEqual((output, log), (b"", []))

    def test_quit_ends_at_once_without_reply(self):
        engine = Engine(self)
        engine.send("quit", "protover 2")
        output, log = engine.finish(quit=False)
        self.assertEqual(output, b"")
        self.assertEqual(log[0], "> quit")
        self.assertNotIn("< feature colors=1 done=1", log)

    def test_end_of_input_ends_after_the_commands_already_read(self):
        self.assert_session(["protover 2", "new", "protover 2"],
                            ["feature colors=1 done=1"] * 2,
                            ["< feature colors=1 done=1"] + drawings([])
                            + ["< feature colors=1 done=1"])

    def test_unknown_commands_get_an_error_and_change_nothing(self):
        unknown = ["protover 3", "Protover 2", "NEW", "new ", "xboard", "accepted colors",
                   "level 40 5 0", "time 30000", "otim 30000", "force", "ping 7", "hard",
                   "post", "random", "computer", "result 1-0 {x}", "go ", " go", "quit now"]
        replies = ["Error (unknown command): " + text for text in unknown]
        # Still the start position with the interface playing White: this move
        # is accepted and draws that, and the next one is refused.
        commands = ["new"] + unknown + ["white", "e2e4", "e2e4"]
        self.assert_session(commands, replies + ["Illegal move: e2e4"],
                            drawings([]) + ["< " + reply for reply in replies]
                            + drawings(["e2e4"]) + ["< Illegal move: e2e4"])

    def test_texts_without_the_shape_of_a_move_are_unknown_commands(self):
        texts = ["E2E4", "e9e8", "i2i4", "e2e", "e0e1", "a1", "", "2e4e"]
        replies = ["Error (unknown command): " + text for text in texts]
        self.assert_session(["new"] + texts, replies,
                            drawings([]) + ["< " + reply for reply in replies])

    def test_illegal_moves_are_refused_with_the_whole_text(self):
        texts = ["e2e5", "e7e5", "e2e4q", "e2e5 foo", "e1e2", "a1a1", "g1g3"]
        replies = ["Illegal move: " + text for text in texts]
        self.assert_session(["new"] + texts, replies,
                            drawings([]) + ["< " + reply for reply in replies])

    def test_text_after_a_move_that_names_no_piece_is_ignored(self):
        for text in ["e2e4x", "e2e4 and more"]:
            with self.subTest(text=text):
                self.assert_session(["new", "white", text], [], drawings([], ["e2e4"]))

    def test_promotions_need_a_letter_in_either_case(self):
        moves = ["a2a4", "b7b5", "a4b5", "a7a6", "b5a6", "c8b7", "a6b7", "e7e6"]
        for text, piece in [("b7a8q", "Q"), ("b7a8Q", "Q"), ("b7a8n", "N"), ("b7a8R", "R"),
                            ("b7a8b", "B"), ("b7a8", None), ("b7a8k", None), ("b7a8p", None)]:
            with self.subTest(text=text):
                commands = played(moves) + ["white", text]
                positions = [moves[:n] for n in range(len(moves) + 1)]
                if piece is None:
                    self.assert_session(commands, ["Illegal move: " + text],
                                        drawings(*positions) + ["< Illegal move: " + text])
                else:
                    self.assert_session(commands, [], drawings(*positions, moves + ["b7a8" + piece]))

    def test_carriage_returns_are_dropped(self):
        commands = ["protover 2", "new", "white", "e2e4"]
        self.assert_session(commands, ["feature colors=1 done=1"],
                            ["< feature colors=1 done=1"] + drawings([], ["e2e4"]),
                            data=b"".join(command.encode() + b"\r\n" for command in commands))

    def test_an_empty_line_is_an_empty_command(self):
        output, log = run_script(self, b"\n")
        self.assertEqual(output, b"Error (unknown command): \n")
        self.assertEqual(log, ["> ", "< Error (unknown command): "])

    def test_a_long_line_is_handed_out_in_pieces_of_1023(self):
        pieces = ["x" * 1023, "y" * 1023, "z" * 454]
        replies = ["Error (unknown command): " + piece for piece in pieces]
        self.assert_session(pieces, replies, ["< " + reply for reply in replies],
                            data=("".join(pieces) + "\n").encode())

    def test_a_line_of_1023_characters_is_one_command(self):
        for line_end in [b"\n", b"\r\n"]:
            with self.subTest(line_end=line_end):
                text = "x" * 1023
                reply = "Error (unknown command): " + text
                self.assert_session([text], [reply], ["< " + reply],
                                    data=text.encode() + line_end)

    def test_a_line_is_not_cut_where_a_read_ends(self):
        engine = Engine(self)
        engine.send_bytes(b"new\nwhite\ne2")
        time.sleep(0.3)
        engine.send_bytes(b"e4\r")
        time.sleep(0.3)
        engine.send_bytes(b"\nprotover 2\n")
        self.assertEqual(engine.read_line(), "feature colors=1 done=1")
        output, log = engine.finish()
        self.assertEqual(output, b"feature colors=1 done=1\n")
        self.assertEqual(split_log(log), (["new", "white", "e2e4", "protover 2", "quit"],
                                          drawings([], ["e2e4"]) + ["< feature colors=1 done=1"]))

    def test_the_log_reaches_the_file_line_by_line(self):
        engine = Engine(self)
        engine.send("protover 2", "new")
        self.assertEqual(engine.read_line(), "feature colors=1 done=1")
        deadline = time.monotonic() + 10
        while len(engine.log()) < 20 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(split_log(engine.log()),
                         (["protover 2", "new"], ["< feature colors=1 done=1"] + drawings([])))
        engine.process.kill()
        engine.process.wait()
        self.assertEqual(len(engine.log()), 20)

    def test_white_and_black_hand_over_the_move_without_en_passant(self):
        moves = ["d2d4", "a7a6", "d4d5", "e7e5"]
        positions = [moves[:n] for n in range(len(moves) + 1)]
        # Right after the double push the capture is legal.
        self.assert_session(played(moves) + ["white", "d5e6"], [],
                            drawings(*positions, moves + ["d5e6"]))
        # After Black has had the move, it is not.
        self.assert_session(played(moves) + ["black", "white", "d5e6"], ["Illegal move: d5e6"],
                            drawings(*positions) + ["< Illegal move: d5e6"])


class EngineTurnTest(unittest.TestCase):
    def test_a_user_move_gets_one_legal_reply(self):
        engine = Engine(self)
        engine.send("new", "e2e4")
        reply = assert_legal_reply(self, engine, ["e2e4"])
        engine.expect_quiet(0.5)
        output, log = engine.finish()
        self.assertEqual(output, b"move %s\n" % reply.encode())
        self.assertEqual(split_log(log), (["new", "e2e4", "quit"], drawings([], ["e2e4"])
                                          + ["< move " + reply] + drawings(["e2e4", reply])))

    def test_go_plays_one_move_for_white(self):
        engine = Engine(self)
        engine.send("new", "white", "go")
        reply = assert_legal_reply(self, engine, [])
        engine.expect_quiet(0.5)
        output, log = engine.finish()
        self.assertEqual(output, b"move %s\n" % reply.encode())
        self.assertEqual(split_log(log), (["new", "white", "go", "quit"],
                                          drawings([]) + ["< move " + reply] + drawings([reply])))

    def test_go_while_black_is_to_move_is_refused(self):
        engine = Engine(self)
        engine.send("new", "black", "go")
        self.assertEqual(engine.read_line(), "Error (unknown command): go")
        engine.expect_quiet(1.0)
        output, log = engine.finish()
        self.assertEqual(split_log(log), (["new", "black", "go", "quit"],
                                          drawings([]) + ["< Error (unknown command): go"]))

    def test_before_the_first_new_the_engine_plays_black(self):
        engine = Engine(self)
        engine.send("e2e4")
        reply = assert_legal_reply(self, engine, ["e2e4"])
        output, log = engine.finish()
        self.assertEqual(split_log(log), (["e2e4", "quit"], drawings(["e2e4"])
                                          + ["< move " + reply] + drawings(["e2e4", reply])))

    def test_go_before_the_first_new_plays_white(self):
        engine = Engine(self)
        engine.send("go")
        assert_legal_reply(self, engine, [])
        engine.finish()

    def test_a_user_move_for_the_interface_side_starts_no_search(self):
        engine = Engine(self)
        engine.send("new", "white", "e2e4")
        engine.expect_quiet(1.0)
        output, log = engine.finish()
        self.assertEqual(output, b"")

    def test_after_go_the_engine_waits_for_the_user_and_stays_white(self):
        engine = Engine(self)
        engine.send("new", "go")
        first = assert_legal_reply(self, engine, [])
        reply = sorted(Stockfish.legal_moves([first]))[0]
        engine.send(reply)
        engine.expect_quiet(1.0)
        output, log = engine.finish()
        self.assertEqual(output, b"move %s\n" % first.encode())

    def game_end(self, moves):
        """Plays the moves; the last one, sent bare, hands the move to the engine."""
        engine = Engine(self)
        engine.send(*played(moves[:-1]), moves[-1])
        return engine

    def test_checkmated_or_stalemated_engine_reports_the_result(self):
        scholar = ["e2e4", "e7e5", "f1c4", "b8c6", "d1h5", "g8f6", "h5f7"]
        fool = ["f2f3", "e7e5", "g2g4", "d8h4"]
        loyd = ["e2e3", "a7a5", "d1h5", "a8a6", "h5a5", "h7h5", "h2h4", "a6h6", "a5c7", "f7f6",
                "c7d7", "e8f7", "d7b7", "d8d3", "b7b8", "d3h7", "b8c8", "f7g6", "c8e6"]
        for moves, result, later in [(scholar, "1-0 { Checkmate }", ["e8f7", "a7a6", "a2a3"]),
                                     (fool, "0-1 { Checkmate }", ["e1f2", "a2a3", "a7a6"]),
                                     (loyd, "1/2-1/2 { Stalemate }", ["g6f5", "f8e7", "a2a3"])]:
            with self.subTest(result=result):
                engine = self.game_end(moves)
                self.assertEqual(engine.read_line(), result)
                engine.send(*later)
                output, log = engine.finish()
                replies = [result] + ["Illegal move: " + move for move in later]
                self.assertEqual(output, "".join(reply + "\n" for reply in replies).encode())
                positions = [moves[:n] for n in range(len(moves) + 1)]
                self.assertEqual(split_log(log)[1],
                                 drawings(*positions) + ["< " + reply for reply in replies])

    def test_the_engine_mating_sends_only_its_move(self):
        engine = self.game_end(["f2f3", "e7e5", "g2g4"])
        self.assertEqual(engine.read_line(), "move d8h4")
        engine.expect_quiet(0.5)
        engine.send("e1f2")
        self.assertEqual(engine.read_line(), "Illegal move: e1f2")
        engine.finish()


# A position reached by real moves in which the engine, playing Black, thinks
# longer than in most: the searches that commands arrive during.
LONG_SEARCH = ["d2d4", "g8f6", "g1f3", "d7d5", "c1f4", "c8f5", "c2c4", "c7c6", "c4d5", "f6d5",
               "f4d2", "b8d7", "e2e3", "e7e6", "b1c3", "f8d6", "f1e2"]


def long_search_commands():
    return played(LONG_SEARCH[:-1]) + [LONG_SEARCH[-1]]


def time_idle_quit():
    """How long an idle engine takes to end after "quit" (sanitizers add their
    own time at the end)."""
    with tempfile.TemporaryDirectory() as directory:
        process = subprocess.Popen([TOLVANE], cwd=directory, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        process.stdin.write(b"protover 2\n")
        process.stdin.flush()
        process.stdout.readline()
        start = time.monotonic()
        process.stdin.write(b"quit\n")
        process.stdin.flush()
        process.wait(timeout=EXIT_TIMEOUT)
        elapsed = time.monotonic() - start
        process.stdin.close()
        process.stdout.close()
        return elapsed


def time_long_search():
    with tempfile.TemporaryDirectory() as directory:
        process = subprocess.Popen([TOLVANE], cwd=directory, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        start = time.monotonic()
        process.stdin.write(script(*long_search_commands()))
        process.stdin.flush()
        timer = threading.Timer(REPLY_TIMEOUT, process.kill)
        timer.start()
        process.stdout.readline()
        elapsed = time.monotonic() - start
        timer.cancel()
        process.kill()
        process.wait()
        process.stdin.close()
        process.stdout.close()
        return elapsed


class ConcurrencyTest(unittest.TestCase):
    """Commands that come while the engine searches. The input thread and the
    engine thread post to the main loop in whichever order they get there, so
    a command sent during a search usually, but not always, comes before the
    search's move: each test accepts every order that the program allows and
    tells them apart by the replies and the log, never by a time."""

    @classmethod
    def setUpClass(cls):
        cls.search_time = time_long_search()
        cls.quit_time = time_idle_quit()
        cls.quiet_time = max(1.0, 3 * cls.search_time)

    def start_long_search(self, *commands):
        engine = Engine(self)
        engine.send(*long_search_commands(), *commands)
        return engine

    def read_lines(self, engine, count):
        return [engine.read_line() for _ in range(count)]

    def early_move(self, engine, moves):
        """Waits out the quiet time after a command that abandons the search
        of the position after the moves. Returns the search's move when the
        search had ended before the command (checked legal), else None;
        nothing else may come."""
        deadline = time.monotonic() + self.quiet_time
        while time.monotonic() < deadline:
            engine.receive(deadline - time.monotonic())
        if engine.unread == b"":
            return None
        move = assert_legal_reply(self, engine, moves)
        self.assertEqual(engine.unread, b"", "unexpected output")
        return move

    def test_a_search_interrupted_by_new_never_posts_into_the_new_game(self):
        engine = self.start_long_search("new")
        early = self.early_move(engine, LONG_SEARCH)
        engine.send("d2d4")
        reply = assert_legal_reply(self, engine, ["d2d4"])
        engine.expect_quiet(self.quiet_time)
        output, log = engine.finish()
        positions = [LONG_SEARCH[:n] for n in range(len(LONG_SEARCH) + 1)]
        # A search that ended before "new" was read had its move played in
        # the old game, before the new game's board.
        ended = [] if early is None else ["< move " + early] + drawings(LONG_SEARCH + [early])
        self.assertEqual(output, b"".join(b"move %s\n" % move.encode()
                                          for move in [early, reply] if move is not None))
        self.assertEqual(split_log(log)[1], drawings(*positions) + ended + drawings([], ["d2d4"])
                         + ["< move " + reply] + drawings(["d2d4", reply]))

    def test_commands_during_a_search_are_answered_in_order(self):
        flood = []
        for number in range(100):
            flood += ["protover 2", "junk %d" % number, "e2e4", "a1h8"]
        expected = {"protover 2": "feature colors=1 done=1", "e2e4": "Illegal move: e2e4",
                    "a1h8": "Illegal move: a1h8"}
        replies = [expected.get(text, "Error (unknown command): " + text) for text in flood]
        engine = self.start_long_search(*flood)
        received = self.read_lines(engine, len(flood) + 1)
        moves = [line for line in received if line.startswith("move ")]
        self.assertEqual(len(moves), 1)
        self.assertIn(moves[0][5:], Stockfish.legal_moves(LONG_SEARCH))
        self.assertEqual([line for line in received if not line.startswith("move ")], replies)
        output, log = engine.finish()
        self.assertEqual(split_log(log)[0], long_search_commands() + flood + ["quit"])

    def test_protover_during_a_search_leaves_the_search_running(self):
        engine = self.start_long_search("protover 2")
        lines = self.read_lines(engine, 2)
        moves = [line[5:] for line in lines if line.startswith("move ")]
        self.assertEqual(len(moves), 1, lines)
        self.assertIn(moves[0], Stockfish.legal_moves(LONG_SEARCH))
        self.assertIn("feature colors=1 done=1", lines)
        engine.expect_quiet(0.5)
        engine.finish()

    def test_go_twice_gives_one_move(self):
        engine = Engine(self)
        engine.send("new", "white", "go", "go")
        reply = assert_legal_reply(self, engine, [])
        engine.expect_quiet(self.quiet_time)
        output, log = engine.finish()
        # The second "go" restarts the search; should the first search have
        # ended before it, Black is to move and it is refused.
        late = [] if output == b"move %s\n" % reply.encode() else ["Error (unknown command): go"]
        self.assertEqual(output, "".join(line + "\n" for line in ["move " + reply] + late).encode())
        self.assertEqual(split_log(log)[1], drawings([]) + ["< move " + reply] + drawings([reply])
                         + ["< " + line for line in late])

    def ended_at_once(self, engine, commands):
        """Ends a long search's session (its input closed), with a hang guard
        of seconds: status 0, every command logged, and no move unless the
        search had ended before the end was read, then with its drawing."""
        output, log = engine.finish(quit=False)
        received, written = split_log(log)
        self.assertEqual(received, long_search_commands() + commands)
        positions = [LONG_SEARCH[:n] for n in range(len(LONG_SEARCH) + 1)]
        if output == b"":
            self.assertEqual(written, drawings(*positions))
        else:
            move = output.decode().removeprefix("move ").removesuffix("\n")
            self.assertEqual(output, b"move %s\n" % move.encode())
            self.assertIn(move, Stockfish.legal_moves(LONG_SEARCH))
            self.assertEqual(written, drawings(*positions) + ["< move " + move]
                             + drawings(LONG_SEARCH + [move]))

    def test_quit_during_a_search_ends_at_once(self):
        self.ended_at_once(self.start_long_search("quit"), ["quit"])

    def test_end_of_input_during_a_search_ends_at_once(self):
        self.ended_at_once(self.start_long_search(), [])

    def test_a_user_move_during_a_search_abandons_it(self):
        engine = Engine(self)
        engine.send("new", "go", "e2e4")
        first = engine.read_line()
        engine.expect_quiet(self.quiet_time)
        output, log = engine.finish()
        if first == "move " + first[5:] and first[5:] in Stockfish.legal_moves([]):
            # The search for White had ended: e2e4 came on Black's turn.
            self.assertEqual(output, b"move %s\nIllegal move: e2e4\n" % first[5:].encode())
            return
        self.assertIn(first[5:], Stockfish.legal_moves(["e2e4"]))
        self.assertEqual(output, b"%s\n" % first.encode())

    def test_black_while_black_is_to_move_keeps_the_search(self):
        # What xboard sends after forwarding White's move. Should the search
        # end before "black", that hands the move back to Black and "go" is
        # refused; between the two, "go" searches for White.
        engine = Engine(self)
        engine.send("new", "e2e4", "black", "go")
        lines = self.read_lines(engine, 2)
        engine.expect_quiet(self.quiet_time)
        output, log = engine.finish()
        self.assertEqual(output, "".join(line + "\n" for line in lines).encode())
        refused = "Error (unknown command): go"
        if lines[0] == refused:
            self.assertTrue(lines[1].startswith("move "), lines)
            self.assertIn(lines[1][5:], Stockfish.legal_moves(["e2e4"]))
            return
        self.assertTrue(lines[0].startswith("move "), lines)
        reply = lines[0][5:]
        self.assertIn(reply, Stockfish.legal_moves(["e2e4"]))
        if lines[1] != refused:
            self.assertTrue(lines[1].startswith("move "), lines)
            self.assertIn(lines[1][5:], Stockfish.legal_moves(["e2e4", reply]))

    def test_white_while_black_is_to_move_abandons_the_search(self):
        engine = Engine(self)
        engine.send("new", "e2e4", "white")
        early = self.early_move(engine, ["e2e4"])
        engine.send("go")
        if early is None:
            fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1"
            reply = assert_legal_reply(self, engine, [], fen)
        else:
            # The search had ended before "white", whose turn it then was.
            reply = assert_legal_reply(self, engine, ["e2e4", early])
        output, log = engine.finish()
        self.assertEqual(output, b"".join(b"move %s\n" % move.encode()
                                          for move in [early, reply] if move is not None))

    def test_a_command_being_logged_as_quit_ends_the_program_is_logged_once(self):
        # The log is a pipe, filled until "> quit" just fits and "> new" must wait
        # for room: the program ends while the input thread is still writing that
        # line. exit() writes out the log without its lock and wrote it twice.
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        path = os.path.join(directory.name, "tolvane.log")
        os.mkfifo(path)
        log = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, log)
        room = fcntl.fcntl(log, getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096) - len("> quit\n") - 3
        # An unknown command of n characters logs 2n + 31 bytes; pairs keep the total even.
        fillers = []
        while room > 4154:
            fillers += ["x" * 1000, "y" * 1000]
            room -= 4062
        half = (room - 62) // 2
        fillers += ["x" * (half // 2), "y" * (half - half // 2)]
        process = subprocess.Popen([TOLVANE], cwd=directory.name, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stdin.close)
        self.addCleanup(process.kill)
        process.stdin.write(script(*fillers))
        process.stdin.flush()
        for _ in fillers:
            process.stdout.readline()
        deadline = time.monotonic() + REPLY_TIMEOUT
        while int.from_bytes(fcntl.ioctl(log, termios.FIONREAD, b"\0" * 4), sys.byteorder) \
                < sum(2 * len(text) + 31 for text in fillers):
            self.assertLess(time.monotonic(), deadline, "the log was not written")
            time.sleep(0.01)
        process.stdin.write(b"quit\nnew\n")
        process.stdin.flush()
        time.sleep(min(1.0, 10 * self.quit_time))
        written = b""
        deadline = time.monotonic() + EXIT_TIMEOUT
        while select.select([log], [], [], max(deadline - time.monotonic(), 0))[0]:
            chunk = os.read(log, 65536)
            if not chunk:
                break
            written += chunk
        self.assertIn(process.wait(timeout=max(deadline - time.monotonic(), 0.1)), exit_statuses(0))
        received = [line[2:].decode() for line in written.split(b"\n") if line.startswith(b"> ")]
        self.assertTrue(received[:len(fillers)] == fillers)
        # The input thread may or may not have read "new" before the program ended.
        self.assertIn(received[len(fillers):], [["quit"], ["quit", "new"]])

    def test_interrupts_are_survived(self):
        engine = Engine(self)
        # Interrupts come once the engine has answered, as from xboard.
        engine.send("protover 2")
        self.assertEqual(engine.read_line(), "feature colors=1 done=1")
        for _ in range(20):
            engine.process.send_signal(signal.SIGINT)
            time.sleep(0.01)
        engine.send("new", "protover 2")
        self.assertEqual(engine.read_line(), "feature colors=1 done=1")
        engine.send(*long_search_commands())
        for _ in range(20):
            engine.process.send_signal(signal.SIGINT)
            time.sleep(self.search_time / 40)
        assert_legal_reply(self, engine, LONG_SEARCH)
        # Under Wine a SIGTERM ends the engine at once (SurroundingsTest).
        if not UNDER_WINE:
            engine.process.send_signal(signal.SIGTERM)
        engine.finish()


def unknown(*texts):
    """The commands and the log lines of their replies, in either mode."""
    return [line for text in texts for line in ("> " + text, "< Error (unknown command): " + text)]


class SurroundingsTest(unittest.TestCase):
    """What the engine meets around it: other engines in its working directory,
    an interface that has gone, input in non-blocking mode, signals."""

    modes = [[], ["--full-protocol"]]

    def wait_for_log(self, engine, expected, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and \
                (not os.path.exists(engine.log_path) or engine.log() != expected):
            time.sleep(0.02)
        self.assertEqual(engine.log(), expected)

    def test_a_lone_engine_empties_the_log(self):
        for mode in self.modes:
            with self.subTest(mode=mode), tempfile.TemporaryDirectory() as directory:
                with open(os.path.join(directory, "tolvane.log"), "wb") as log:
                    log.write(b"> from an engine that has ended\n" + b"\0" * 100)
                engine = Engine(self, mode, directory)
                engine.send("junk")
                output, log = engine.finish()
                self.assertEqual(split_log(log), (["junk", "quit"],
                                                  ["< Error (unknown command): junk"]))

    def test_engines_sharing_a_directory_keep_every_line(self):
        # As when an interface starts the next engine before the last has quit.
        for mode in self.modes:
            with self.subTest(mode=mode), tempfile.TemporaryDirectory() as directory:
                first = Engine(self, mode, directory)
                first.send("first")
                self.wait_for_log(first, unknown("first"))
                second = Engine(self, mode, directory)
                second.send("second")
                self.wait_for_log(second, unknown("first", "second"))
                first.send("first again")
                self.wait_for_log(first, unknown("first", "second", "first again"))
                first.finish()
                # The second engine still holds the log: the third must not empty it.
                third = Engine(self, mode, directory)
                third.send("third")
                self.wait_for_log(third, unknown("first", "second", "first again") + ["> quit"]
                                  + unknown("third"))
                second.send("second again")
                self.wait_for_log(second, unknown("first", "second", "first again") + ["> quit"]
                                  + unknown("third", "second again"))
                second.finish()
                output, log = third.finish()
                self.assertEqual(log, unknown("first", "second", "first again") + ["> quit"]
                                 + unknown("third", "second again") + ["> quit"] * 2)

    def test_lines_logged_by_both_threads_at_once_stay_whole(self):
        # The input thread logs each command as it reads it, while the main
        # loop draws the board that the command before has set up.
        for mode, command in [([], "new"), (["--full-protocol"], "new"),
                              (["--uci"], "position startpos")]:
            with self.subTest(mode=mode):
                engine = Engine(self, mode)
                engine.send(*[command] * 4000)
                output, log = engine.finish(quit=False)
                self.assertEqual(output, b"")
                self.assertEqual(split_log(log), ([command] * 4000, drawings(*[[]] * 4000)))

    def test_a_closed_output_changes_nothing_else(self):
        for mode in self.modes:
            with self.subTest(mode=mode):
                engine = Engine(self, mode)
                engine.process.stdout.close()
                engine.send("junk")
                self.wait_for_log(engine, unknown("junk"))
                engine.send("new", "white", "go")
                deadline = time.monotonic() + REPLY_TIMEOUT
                # Until the engine's move and both drawings are in, whole lines.
                while time.monotonic() < deadline:
                    with open(engine.log_path, "rb") as log:
                        if log.read().count(b"\n") >= 40:
                            break
                    time.sleep(0.02)
                engine.send("junk again")
                output, log = engine.finish()
                received, written = split_log(log)
                self.assertEqual(received, ["junk", "new", "white", "go", "junk again", "quit"])
                reply = written[18][len("< move "):]
                self.assertIn(reply, Stockfish.legal_moves([]))
                self.assertEqual(written, ["< Error (unknown command): junk"] + drawings([])
                                 + ["< move " + reply] + drawings([reply])
                                 + ["< Error (unknown command): junk again"])

    def test_input_in_non_blocking_mode_is_waited_for(self):
        for mode in self.modes:
            with self.subTest(mode=mode):
                reading, writing = os.pipe()
                os.set_blocking(reading, False)
                engine = Engine(self, mode, stdin=reading)
                os.close(reading)
                self.addCleanup(lambda: writing in open_ends and os.close(writing))
                open_ends = [writing]
                for text in ["junk", "junk again"]:
                    time.sleep(0.3)
                    self.assertIsNone(engine.process.poll(), "ended before any input")
                    os.write(writing, script(text))
                    self.assertEqual(engine.read_line(), "Error (unknown command): " + text)
                os.close(open_ends.pop())
                output, log = engine.finish(quit=False)
                self.assertEqual(log, unknown("junk", "junk again"))

    def test_line_ends_and_ctrl_z_bytes_in_every_mode(self):
        # A carriage return before the newline belongs to the line end; a
        # Ctrl-Z byte, the end of a text file on Windows, is an ordinary byte,
        # inside a line, as a line, and last before the end of input.
        for mode, answered, answer, refused in [
                ([], "protover 2", "feature colors=1 done=1", "Error (unknown command): "),
                (["--full-protocol"], "ping 7", "pong 7", "Error (unknown command): "),
                (["--uci"], "isready", "readyok", "info string unknown command: ")]:
            with self.subTest(mode=mode):
                # Each line as sent, the command read from it, and its reply.
                lines = [(answered + "\r\n", answered, answer),
                         ("ju\x1ank\r\n", "ju\x1ank", refused + "ju\x1ank"),
                         ("\x1a\n", "\x1a", refused + "\x1a"),
                         (answered + "\n", answered, answer),
                         ("junk\x1a", "junk\x1a", refused + "junk\x1a")]
                engine = Engine(self, mode)
                engine.send_bytes("".join(line for line, _, _ in lines).encode())
                output, log = engine.finish(quit=False)
                self.assertEqual(output, "".join(reply + "\n" for _, _, reply in lines).encode())
                self.assertEqual(split_log(log), ([command for _, command, _ in lines],
                                                  ["< " + reply for _, _, reply in lines]))

    def test_a_lone_carriage_return_ends_a_line_but_in_the_plain_engine(self):
        # In the full mode and UCI a run of carriage returns, with the newline
        # that may follow it, is one line end; the plain engine keeps a carriage
        # return inside a line, and drops only one at its end.
        sent = "%s\rjunk\r\r\n%s\r"
        for mode, answered, answer, refused, commands in [
                ([], "protover 2", "feature colors=1 done=1", "Error (unknown command): ",
                 ["protover 2\rjunk\r", "protover 2"]),
                (["--full-protocol"], "ping 7", "pong 7", "Error (unknown command): ",
                 ["ping 7", "junk", "ping 7"]),
                (["--uci"], "isready", "readyok", "info string unknown command: ",
                 ["isready", "junk", "isready"])]:
            with self.subTest(mode=mode):
                engine = Engine(self, mode)
                engine.send_bytes((sent % (answered, answered)).encode())
                output, log = engine.finish(quit=False)
                replies = [answer if command == answered else refused + command
                           for command in commands]
                self.assertEqual(output, "".join(reply + "\n" for reply in replies).encode())
                # Split at newlines alone, as the plain engine's log lines end.
                with open(engine.log_path, encoding="latin-1", newline="") as file:
                    log = file.read().split("\n")[:-1]
                self.assertEqual(split_log(log), (commands, ["< " + reply for reply in replies]))

    def test_interrupts_never_end_the_full_mode_or_uci(self):
        # Idle and during a search, once the engine has answered, as from xboard.
        for mode, answered, answer, search, stop in [
                (["--full-protocol"], "ping 1", "pong 1", ["force", *LONG_SEARCH, "analyze"],
                 "exit"),
                (["--uci"], "isready", "readyok",
                 ["position startpos moves " + " ".join(LONG_SEARCH), "go infinite"], "stop")]:
            with self.subTest(mode=mode):
                engine = Engine(self, mode)
                for commands in [[], search]:
                    engine.send(*commands, answered)
                    while engine.read_line() != answer:
                        pass
                    for _ in range(10):
                        engine.process.send_signal(signal.SIGINT)
                        time.sleep(0.01)
                    engine.send(answered)
                    while engine.read_line() != answer:
                        pass
                engine.send(stop, answered)
                lines = []
                while (line := engine.read_line()) != answer:
                    lines.append(line)
                engine.finish()
                if mode == ["--uci"]:
                    self.assertEqual(len([line for line in lines if line.startswith("bestmove ")]),
                                     1)

    def test_sigterm_is_ignored_by_the_plain_engine(self):
        engine = Engine(self)
        engine.send("junk")
        self.assertEqual(engine.read_line(), "Error (unknown command): junk")
        engine.process.send_signal(signal.SIGTERM)
        if UNDER_WINE:
            # The reply's log line comes after the reply itself.
            log = killed_by_sigterm(self, engine.process, engine.log_path)
            self.assertIn(log, [["> junk"], unknown("junk")])
            return
        engine.send("junk again")
        self.assertEqual(engine.read_line(), "Error (unknown command): junk again")
        output, log = engine.finish()
        self.assertEqual(split_log(log), (["junk", "junk again", "quit"],
                                          ["< Error (unknown command): junk",
                                           "< Error (unknown command): junk again"]))

    def test_sigterm_ends_the_full_mode_as_quit_does(self):
        # Idle, and during a search of the engine's own.
        for commands in [["junk"], ["junk", "new", "go"]]:
            with self.subTest(commands=commands):
                engine = Engine(self, ["--full-protocol"])
                engine.send(*commands)
                self.assertEqual(engine.read_line(), "Error (unknown command): junk")
                engine.process.send_signal(signal.SIGTERM)
                if UNDER_WINE:
                    # Ended at once: the commands after junk may not have been read.
                    received = split_log(killed_by_sigterm(self, engine.process,
                                                           engine.log_path))[0]
                    self.assertIn(received, [commands[:n] for n in range(1, len(commands) + 1)])
                    continue
                output, log = engine.finish(quit=False, close_input=False)
                self.assertEqual(split_log(log)[0], commands)
        # Amid a flood of commands, wherever the input thread is (once the engine
        # is up): every command read is answered, and the engine ends without
        # waiting for more.
        flood = ["junk %d" % number for number in range(300)]
        for attempt in range(10):
            with self.subTest(attempt=attempt):
                engine = Engine(self, ["--full-protocol"])
                engine.send(*flood)
                engine.read_line()
                time.sleep(attempt * 0.001)
                engine.process.send_signal(signal.SIGTERM)
                if UNDER_WINE:
                    # Ended at once: the commands read last may be unanswered.
                    received, written = split_log(killed_by_sigterm(self, engine.process,
                                                                    engine.log_path))
                    self.assertEqual(received, flood[:len(received)])
                    self.assertEqual(written, ["< Error (unknown command): " + text
                                               for text in received][:len(written)])
                    continue
                output, log = engine.finish(quit=False, close_input=False)
                received, written = split_log(log)
                self.assertEqual(received, flood[:len(received)])
                self.assertEqual(written, ["< Error (unknown command): " + text
                                           for text in received])


# For each front end: a command that is answered at once and its answer, the
# commands of a search and the start of its move's reply.
FRONT_ENDS = [
    ([], "protover 2", "feature colors=1 done=1", ["new", "white", "go"], "move "),
    (["--full-protocol"], "ping 7", "pong 7", ["new", "go"], "move "),
    (["--uci"], "isready", "readyok", ["position startpos", "go depth 3"], "bestmove "),
]

# The guard on an end that SIGTERM brings: the engine ends within 100 ms
# (docs/testing.md has the figures), but a busy machine may be slow.
SIGTERM_GUARD = 5.0


class Flood:
    """Writes the command to the engine's input over and over from a thread of
    its own, until stopped or count times, and reads the engine's output
    meanwhile unless told not to."""

    def __init__(self, engine, command, count=None, read=True, numbered=False):
        self.engine, self.command, self.count, self.numbered = engine, command, count, numbered
        self.sent = []
        self.is_stopped = False
        self.threads = [threading.Thread(target=self.write, daemon=True)]
        if read:
            self.threads.append(threading.Thread(target=self.read, daemon=True))
        for thread in self.threads:
            thread.start()

    def text(self, number):
        return "ping %d" % number if self.numbered else self.command

    def write(self):
        descriptor = self.engine.process.stdin.fileno()
        number = 0
        while not self.is_stopped and (self.count is None or number < self.count):
            texts = [self.text(number + n) for n in range(50)]
            try:
                os.write(descriptor, script(*texts))
            except OSError:
                return
            self.sent += texts
            number += len(texts)
            if self.count is None:
                time.sleep(0.001)

    def read(self):
        try:
            while os.read(self.engine.process.stdout.fileno(), 65536):
                pass
        except OSError:
            pass

    def stop(self):
        self.is_stopped = True


def wait_until_settled(pid, number):
    """Waits until the process ignores, holds back or catches the signal, as
    the engine's first system calls make it (catch_sigint comes later)."""
    bit = 1 << (number - 1)
    deadline = time.monotonic() + EXIT_TIMEOUT
    while time.monotonic() < deadline:
        with open("/proc/%d/status" % pid) as status:
            fields = dict(line.split(":", 1) for line in status.read().splitlines())
        if (int(fields["SigIgn"], 16) | int(fields["SigBlk"], 16) | int(fields["SigCgt"], 16)) & bit:
            return
    raise AssertionError("signal %d never settled" % number)


def is_dynamic_program(path):
    """Whether the ELF program at the path is linked dynamically: its loader
    runs before any code of its own, the longer the more libraries it loads."""
    with open(path, "rb") as program:
        header = program.read(64)
        if header[:4] != b"\x7fELF" or header[4] != 2:
            return False
        offset = int.from_bytes(header[32:40], "little")
        size, count = int.from_bytes(header[54:56], "little"), int.from_bytes(header[56:58], "little")
        program.seek(offset)
        table = program.read(size * count)
    return any(int.from_bytes(table[n * size:n * size + 4], "little") == 3  # PT_INTERP
               for n in range(count))


def read_log_bytes(engine):
    with open(engine.log_path, "rb") as log:
        return log.read()


class SignalsAndLimitsTest(unittest.TestCase):
    """Signals at any moment, a file-size limit, lines of any length, and a
    log that cannot be opened."""

    def assert_plays_and_answers(self, engine, search, move, answered, answer):
        """The search from the start position ends in a legal move, and the
        engine answers on."""
        engine.send(*search)
        while not (line := engine.read_line()).startswith(move):
            pass
        self.assertIn(line[len(move):].split()[0], Stockfish.legal_moves([]))
        engine.send(answered)
        self.assertEqual(engine.read_line(), answer)

    @unittest.skipIf(UNDER_WINE, "Windows has no file-size limit, and Wine would meet it first")
    def test_a_file_size_limit_never_ends_the_engine(self):
        limit = 4096

        def set_limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        for mode, answered, answer, search, move in FRONT_ENDS:
            with self.subTest(mode=mode):
                engine = Engine(self, mode, preexec_fn=set_limit)
                # Well past the limit, then a search, then more.
                engine.send(*[answered] * 300)
                for _ in range(300):
                    self.assertEqual(engine.read_line(), answer)
                self.assert_plays_and_answers(engine, search, move, answered, answer)
                engine.finish()
                # The lines that fitted, each whole; the others left out.
                log = read_log_bytes(engine)
                self.assertLessEqual(len(log), limit)
                self.assertTrue(log.endswith(b"\n"))
                for line in log.decode("latin-1").split("\n")[:-1]:
                    self.assertTrue(line in ("> " + answered, "< " + answer)
                                    or line[:2] in ("> ", "< ", "--", "| "), line)

    def end_by_sigterm(self, engine):
        """Sends SIGTERM and returns how long the engine took to end, which it
        must within the guard, with status 0."""
        start = time.monotonic()
        engine.process.send_signal(signal.SIGTERM)
        try:
            status = engine.process.wait(timeout=SIGTERM_GUARD)
        except subprocess.TimeoutExpired:
            self.fail("still running %.0f s after SIGTERM" % SIGTERM_GUARD)
        self.assertEqual(status, 0)
        return time.monotonic() - start

    def assert_log_whole(self, engine, before, flood, answer):
        """Every line logged is whole: the commands received are those sent
        before the flood and the first of the flood's, and the answers logged
        the first of theirs."""
        log = read_log_bytes(engine).decode("latin-1")
        self.assertTrue(log.endswith("\n"), log[-80:])
        received, written = split_log(log.split("\n")[:-1])
        self.assertEqual(received[:len(before)], before)
        self.assertEqual(received[len(before):], flood.sent[:len(received) - len(before)])
        answers = [line for line in written if line.startswith(("< pong", "< readyok"))]
        expected = ["< pong %d" % n for n in range(len(answers))] if flood.numbered \
            else ["< " + answer] * len(answers)
        self.assertEqual(answers, expected)
        for line in written:
            self.assertTrue(line.startswith(("< ", "--", "| ")), line)

    @unittest.skipIf(UNDER_WINE, "Windows has no SIGTERM to catch")
    def test_sigterm_ends_the_full_mode_and_uci_at_once_whatever_they_do(self):
        # Reading a flood of input; writing to an output that nobody reads, the
        # input thread waiting meanwhile on the slot; and both during a search.
        times = []
        for mode, answered, answer, search in [
                (["--full-protocol"], "ping", "pong", ["force", *LONG_SEARCH, "analyze"]),
                (["--uci"], "isready", "readyok",
                 ["position startpos moves " + " ".join(LONG_SEARCH), "go infinite"])]:
            for searching in [False, True]:
                for read in [True, False]:
                    with self.subTest(mode=mode, searching=searching, read=read):
                        engine = Engine(self, mode)
                        before = search if searching else []
                        engine.send(*before)
                        flood = Flood(engine, answered, count=None if read else 30000,
                                      read=read, numbered=answered == "ping")
                        # Long enough for the output to fill when nobody reads it.
                        time.sleep(0.5 if read else 2.0)
                        times.append(self.end_by_sigterm(engine))
                        flood.stop()
                        self.assert_log_whole(engine, before, flood, answer)
        if times:
            print("\nSIGTERM: ended within %.3f s at most, %.3f s on average"
                  % (max(times), sum(times) / len(times)), file=sys.stderr)

    @unittest.skipIf(UNDER_WINE, "Wine's own start-up comes first")
    def test_signals_right_at_start_never_end_the_engine(self):
        if is_dynamic_program(TOLVANE):
            self.skipTest("the dynamic loader comes first; the release programs are static")
        # The signals that it ignores are settled, and SIGTERM held back, by the
        # program's first system calls, before the C library's start sets up
        # the heap, which takes some milliseconds.
        with tempfile.TemporaryDirectory() as directory:
            trace = os.path.join(directory, "trace")
            subprocess.run(["strace", "-o", trace, TOLVANE, "--version"], check=True,
                           stdout=subprocess.DEVNULL, timeout=EXIT_TIMEOUT)
            with open(trace) as lines:
                first = lines.read().splitlines()[1:5]  # after the execve
        wanted = ["rt_sigaction(SIGINT, {sa_handler=SIG_IGN,",
                  "rt_sigaction(SIGPIPE, {sa_handler=SIG_IGN,",
                  "rt_sigaction(SIGXFSZ, {sa_handler=SIG_IGN,",
                  "rt_sigprocmask(SIG_BLOCK, [TERM],"]
        self.assertEqual([line[:len(start)] for line, start in zip(first, wanted)], wanted)
        # From the moment they are settled, no later moment of the start may
        # let one end the engine (nor SIGTERM end it otherwise than as quit).
        for mode, answered, answer, _, _ in FRONT_ENDS:
            ignored = [signal.SIGINT, signal.SIGPIPE] + ([signal.SIGTERM] if mode == [] else [])
            for number in ignored + ([signal.SIGTERM] if mode else []):
                with self.subTest(mode=mode, signal=number):
                    for _ in range(5):
                        engine = Engine(self, mode)
                        wait_until_settled(engine.process.pid, number)
                        engine.process.send_signal(number)
                        if number in ignored:
                            engine.send(answered)
                            self.assertEqual(engine.read_line(), answer)
                            engine.finish()
                        else:
                            self.assertEqual(engine.process.wait(timeout=SIGTERM_GUARD), 0)

    def test_a_log_that_cannot_be_opened_is_said_once(self):
        # Said on standard error, after which nothing more goes there, not
        # even the log, and the game is played to its end.
        cases = ["a directory"] + ([] if os.name == "posix" and os.geteuid() == 0
                                   else ["a read-only directory"])
        for case in cases:
            for mode, answered, answer, search, move in FRONT_ENDS:
                with self.subTest(case=case, mode=mode), \
                        tempfile.TemporaryDirectory() as directory:
                    if case == "a directory":
                        os.mkdir(os.path.join(directory, "tolvane.log"))
                    else:
                        os.chmod(directory, 0o555)
                        self.addCleanup(os.chmod, directory, 0o755)
                    engine = Engine(self, mode, directory, stderr=subprocess.PIPE)
                    engine.send(answered)
                    self.assertEqual(engine.read_line(), answer)
                    if not UNDER_WINE:
                        # Never left closed, for a file opened later to land on.
                        self.assertEqual(os.readlink("/proc/%d/fd/2" % engine.process.pid),
                                         "/dev/null")
                    self.assert_plays_and_answers(engine, search, move, answered, answer)
                    engine.send("quit")
                    engine.process.stdin.close()
                    said = engine.process.stderr.read().decode("latin-1")
                    self.assertIn(engine.process.wait(timeout=EXIT_TIMEOUT), exit_statuses(0))
                    self.assertRegex(said, r"\Atolvane: cannot open the log tolvane\.log: [^\n]+; "
                                           r"playing on without one\r?\n\Z")

    @unittest.skipIf(UNDER_WINE, "Wine's pipes and files are another matter")
    def test_replies_are_whole_when_the_engine_is_killed(self):
        for mode, answered, answer, _, _ in FRONT_ENDS:
            for attempt in range(10):
                with self.subTest(mode=mode, attempt=attempt):
                    engine = Engine(self, mode)
                    flood = Flood(engine, answered, read=False)
                    engine.read_line()
                    deadline = time.monotonic() + 0.05 + attempt * 0.005
                    while time.monotonic() < deadline:
                        engine.receive(0.001)
                    engine.process.kill()
                    while engine.receive(EXIT_TIMEOUT):
                        pass
                    flood.stop()
                    self.assertTrue(engine.output.endswith(b"\n"), engine.output[-80:])
                    self.assertEqual(set(engine.output.split(b"\n")[:-1]), {answer.encode()})

    @unittest.skipIf(UNDER_WINE, "Wine's appends of one process may overlap another's")
    def test_long_lines_of_engines_sharing_a_log_stay_whole(self):
        # Lines of 200 KB, read and answered, of eight engines at once.
        engines, lines = 8, 5
        with tempfile.TemporaryDirectory() as directory:
            sessions = []
            for number in range(engines):
                engine = Engine(self, ["--uci"], directory)
                texts = ["junk%d.%d " % (number, line) + chr(97 + number) * 200000
                         for line in range(lines)]
                sessions.append((engine, texts))
            # Until every engine has opened the log: none empties it afterwards.
            for engine, _ in sessions:
                engine.send("isready")
                self.assertEqual(engine.read_line(), "readyok")
            for engine, texts in sessions:
                threading.Thread(target=engine.send, args=texts, daemon=True).start()
            expected = []
            for engine, texts in sessions:
                for text in texts:
                    self.assertEqual(engine.read_line(), "info string unknown command: " + text)
                expected += ["> isready", "< readyok"]
                expected += [line for text in texts
                             for line in ("> " + text, "< info string unknown command: " + text)]
            for engine, _ in sessions:
                engine.finish()
            expected += ["> quit"] * engines
            self.assertEqual(sorted(sessions[0][0].log()), sorted(expected))


def play_game(test, max_moves, durations):
    """Two engines play each other, one started with "white" and "go", the
    other with "new", relaying every move; returns the moves and the result."""
    white, black = Engine(test), Engine(test)
    white.send("white", "go")
    black.send("new")
    moves, result = [], None
    mover, other = white, black
    start = time.monotonic()
    while len(moves) < max_moves:
        line = mover.read_line()
        durations.append(time.monotonic() - start)
        if not line.startswith("move "):
            result = line
            break
        moves.append(line[5:])
        start = time.monotonic()
        other.send(line[5:])
        mover, other = other, mover
    for engine in (white, black):
        output, log = engine.finish()
        test.assertNotIn(b"Illegal move", output)
        test.assertNotIn(b"Error", output)
        # Both boards have followed the game to its end.
        board_lines = [line for line in split_log(log)[1] if line.startswith(("-", "|"))]
        test.assertEqual(board_lines[-17:], drawing(squares_after(START_FEN, moves)))
    return moves, result


class WholeGameTest(unittest.TestCase):
    def test_two_engines_play_the_same_legal_game_twice(self):
        games, durations, failures = [None, None], [], []

        def play(number):
            try:
                games[number] = play_game(self, 150, durations)
            except BaseException as failure:
                failures.append(failure)

        threads = [threading.Thread(target=play, args=(number,)) for number in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if failures:
            raise failures[0]
        self.assertEqual(games[0], games[1])
        moves, result = games[0]
        for number, move in enumerate(moves):
            self.assertIn(move, Stockfish.legal_moves(moves[:number]), "move %d" % (number + 1))
        if result is not None:
            self.assertEqual(Stockfish.legal_moves(moves), set())
        print("\nwhole game: %d moves, result %s, longest move %.3f s, mean %.3f s"
              % (len(moves), result, max(durations), sum(durations) / len(durations)),
              file=sys.stderr)


if __name__ == "__main__":
    TOLVANE, STOCKFISH = os.path.abspath(sys.argv[1]), sys.argv[2]
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
    finally:
        if Stockfish.judge is not None:
            Stockfish.judge.close()
