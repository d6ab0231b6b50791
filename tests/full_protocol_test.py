#!/usr/bin/env python3
"""End-to-end tests of `tolvane --full-protocol`: the real binary on pipes,
driven the way a strict interface drives it, each run in a temporary working
directory. Every session also checks that the log holds exactly the commands
sent and the replies received, in order, and that the engine ends with status 0.

Usage: full_protocol_test.py TOLVANE BENCH STOCKFISH SLOWNESS [unittest arguments]
SLOWNESS multiplies the generous time bounds (the sanitizers are slower).
"""

import os
import random
import re
import subprocess
import sys
import tempfile
import time
import unittest

import program_test as plain
from chess_model import START_FEN
from program_test import Stockfish, drawing, squares_after
from reply_forms import VERSION, Replies

TOLVANE = ""
BENCH = ""
SLOWNESS = 1.0

REPLY_TIMEOUT = 120.0
REPLIES = Replies("full", str)
FEATURES = REPLIES.text("features")
THINKING = REPLIES["thinking"]

# Positions where the four-ply search takes long (tools/full_timing.py looks
# for them), none of them won by the move found; Black's a8a7 leads to SLOW.
SLOW = "6qk/q3q3/6qn/Q4P2/6Qq/2K5/5Q1n/4Q3 w - - 0 1"
BEFORE_SLOW = "q5qk/4q3/6qn/Q4P2/6Qq/2K5/5Q1n/4Q3 b - - 0 1"
SLOW_BLACK = "7q/2PN4/4QR1B/8/1r2q3/Q3Q2q/1Q2q2k/qQK2Q2 b - - 0 1"
MANY_QUEENS = "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1"
WHITE_MATES_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"
BLACK_MATES_IN_ONE = "3r2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1"
MATE_OR_STALEMATE = "k7/8/1K6/8/8/8/8/2Q5 w - - 0 1"
CHECKMATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
STALEMATED = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"
FOOL = ["f2f3", "e7e5", "g2g4", "d8h4"]


def logged_boards(log):
    lines = [line for line in log if line.startswith(("-", "|"))]
    return [lines[start:start + 17] for start in range(0, len(lines), 17)]


_bench_results = {}


def bench_result(fen):
    """The move and node count of `tolvane-bench FILE` for the FEN alone."""
    if fen not in _bench_results:
        with tempfile.NamedTemporaryFile("w", suffix=".fen") as file:
            file.write(fen + "\n")
            file.flush()
            ran = subprocess.run([BENCH, file.name], capture_output=True, text=True,
                                 timeout=REPLY_TIMEOUT)
            if ran.returncode not in plain.exit_statuses(0):
                raise AssertionError("tolvane-bench: exit status %d" % ran.returncode)
            output = ran.stdout
        fields = next(line.split() for line in output.splitlines() if line.startswith("line-1 "))
        _bench_results[fen] = (fields[1], int(fields[2]))
    return _bench_results[fen]


class Session:
    """A `tolvane --full-protocol` process on pipes in a directory of its own;
    the UCI tests' sessions are of the same kind with another option."""

    OPTION = "--full-protocol"

    def __init__(self, test, *commands):
        self.test = test
        directory = tempfile.TemporaryDirectory()
        test.addCleanup(directory.cleanup)
        self.log_path = os.path.join(directory.name, "tolvane.log")
        self.process = subprocess.Popen(
            [TOLVANE, self.OPTION], cwd=directory.name, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        test.addCleanup(self.kill)
        self.sent = []
        self.received = []
        self.unread = b""
        self.pings = 900000
        self.send(*commands)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdin, self.process.stdout):
            if not stream.closed:
                stream.close()

    @staticmethod
    def logged(command):
        """The command as the engine logs it."""
        return command

    def send(self, *commands):
        self.send_bytes("".join(command + "\n" for command in commands).encode("latin-1"),
                        [self.logged(command) for command in commands])

    def send_bytes(self, data, logged):
        """Sends the bytes as they are, which the engine reads as the commands logged."""
        self.sent += logged
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def read_line(self, timeout=REPLY_TIMEOUT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.unread:
            remaining = deadline - time.monotonic()
            ready = remaining > 0 and plain.select.select([self.process.stdout], [], [], remaining)[0]
            data = os.read(self.process.stdout.fileno(), 65536) if ready else b""
            if not data:
                self.test.fail("no reply within %.1f s after %r; received %r"
                               % (timeout, self.sent[-5:], self.unread))
            self.unread += data
        line, self.unread = self.unread.split(b"\n", 1)
        self.received.append(line.decode("latin-1"))
        return self.received[-1]

    def read_lines(self, count):
        return [self.read_line() for _ in range(count)]

    def sync(self, *commands):
        """Sends the commands and a ping of its own; returns every line before
        the pong. A search of the engine's own holds the pong until its move."""
        self.pings += 1
        self.send(*commands, "ping %d" % self.pings)
        lines = []
        while (line := self.read_line()) != "pong %d" % self.pings:
            lines.append(line)
        return lines

    def thinking(self, line):
        """The fields of a thinking line: depth, score, time, nodes, the move and
        the whole line from it, a list."""
        match = THINKING.fullmatch(line)
        self.test.assertTrue(match, "not a thinking line: %r" % line)
        return ([int(field) for field in match.groups()[:4]]
                + [match.group(5), [match.group(5)] + match.group(6).split()])

    def finish(self, command="quit"):
        """Ends the session with the command, if any, and the end of input, and
        checks the end and the log; returns the log's other lines."""
        if command is not None:
            self.send(command)
        self.process.stdin.close()
        while plain.select.select([self.process.stdout], [], [], REPLY_TIMEOUT)[0]:
            data = os.read(self.process.stdout.fileno(), 65536)
            if not data:
                break
            self.unread += data
        self.received += self.unread.decode("latin-1").splitlines()
        return self.check_log(self.process.wait(timeout=REPLY_TIMEOUT))

    def check_log(self, status):
        with open(self.log_path, encoding="latin-1") as file:
            log = file.read().splitlines()
        self.test.assertIn(status, plain.exit_statuses(0), "exit status; log:\n" + "\n".join(log[-40:]))
        self.test.assertEqual([line[2:] for line in log if line.startswith("> ")], self.sent)
        self.test.assertEqual([line[2:] for line in log if line.startswith("< ")], self.received)
        return [line for line in log if not line.startswith("> ")]


def legal(moves, fen=None):
    return Stockfish.legal_moves(moves, fen)


def assert_whole_line(test, thinking, moves=(), fen=None):
    """Every move of the thinking line is legal where it comes, from the
    position after the moves."""
    played = list(moves)
    for move in thinking[5]:
        test.assertIn(move, legal(played, fen), "line %s after %s from %s"
                      % (" ".join(thinking[5]), played, fen or "the start"))
        played.append(move)


def without_time(thinking):
    """The fields of a thinking line that the same search repeats exactly."""
    return thinking[:2] + thinking[3:]


def play_random_mover(test, engine_move, engine_is_white, seed):
    """A whole game from the start position between the engine and a seeded
    random mover, to its end by mate or stalemate; engine_move(game) gets the
    engine's move after the game's moves, each checked legal. The engine
    searches to its fixed depth: the game is the same every time."""
    chooser = random.Random(seed)
    game = []
    while choices := legal(game):
        test.assertLess(len(game), 400, "no end to the game: %s" % " ".join(game))
        if (len(game) % 2 == 0) == engine_is_white:
            game.append(engine_move(game))
            test.assertIn(game[-1], choices, "ply %d of %s" % (len(game), " ".join(game)))
        else:
            game.append(chooser.choice(sorted(choices)))
    return game


class CommandLineTest(unittest.TestCase):
    def run_tolvane(self, status, *arguments):
        """Runs tolvane with input waiting on a pipe and checks its exit status;
        returns the output, the errors, whether a log appeared and the input
        left unread."""
        with tempfile.TemporaryDirectory() as directory:
            read_end, write_end = os.pipe()
            os.write(write_end, b"protover 2\nnew\ne2e4\nquit\n")
            os.close(write_end)
            result = subprocess.run([TOLVANE, *arguments], cwd=directory, stdin=read_end,
                                    capture_output=True, timeout=REPLY_TIMEOUT)
            unread = os.read(read_end, 65536)
            os.close(read_end)
            log = os.path.exists(os.path.join(directory, "tolvane.log"))
        self.assertIn(result.returncode, plain.exit_statuses(status))
        return result.stdout.decode(), result.stderr.decode(), log, unread

    def test_help_and_version_print_and_read_nothing(self):
        output, errors, log, unread = self.run_tolvane(0, "--help")
        self.assertEqual((errors, log, unread), ("", False, b"protover 2\nnew\ne2e4\nquit\n"))
        self.assertIn("--full-protocol", output)
        self.assertEqual(self.run_tolvane(0, "--version"),
                         ("tolvane " + VERSION + "\n", "", False, b"protover 2\nnew\ne2e4\nquit\n"))

    def test_a_bad_option_exits_2_before_reading_or_logging(self):
        for arguments, named in [(["--bogus"], "--bogus"), (["-x"], "-x"), ([""], ""),
                                 (["--full-protocol=1"], "--full-protocol=1"),
                                 (["--FULL-PROTOCOL"], "--FULL-PROTOCOL")]:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.run_tolvane(2, *arguments),
                                 ("", "tolvane: unknown option '%s' (try --help)\n" % named,
                                  False, b"protover 2\nnew\ne2e4\nquit\n"))
        for arguments in [["--full-protocol", "junk"], ["--version", "--version"]]:
            with self.subTest(arguments=arguments):
                output, errors, log, unread = self.run_tolvane(2, *arguments)
                self.assertEqual((output, errors.count("\n"), log, unread),
                                 ("", 1, False, b"protover 2\nnew\ne2e4\nquit\n"))
                self.assertTrue(errors.startswith("tolvane: ") and errors.endswith("(try --help)\n"))


class ProtocolTest(unittest.TestCase):
    """Replies that need no search."""

    def test_feature_line_for_any_protocol_version(self):
        session = Session(self)
        self.assertEqual(session.sync("xboard", "protover 2", "accepted ping", "rejected colors",
                                      "protover 3"), [FEATURES, FEATURES])
        session.finish()

    def test_silent_commands_change_nothing_that_shows(self):
        silent = ["xboard", "accepted usermove", "rejected sigint", "draw", "hard", "easy", "random",
                  "computer", "name Some Body", "rating 2100 1800", "ics -", "variant normal",
                  "memory 64", "cores 4", "egtpath syzygy /tmp", "option Foo=1", "pause", "resume",
                  "bk", "nps 100000", "post", "nopost", "exit", ".", "lift e2", "put e4",
                  "hover e4", "time 30000", "otim 30000", "level 40 5 0", "level 0 2:30 12",
                  "level 0 0.5 0.25", "st 30", "st 0.05", "sd 3", "sd 8", "force", "e2e4",
                  "white", "black", "playother", "result 1-0 {White mates}", "new"]
        session = Session(self)
        for command in silent:
            with self.subTest(command=command):
                self.assertEqual(session.sync(command), [])
        session.finish()

    def test_ping_is_answered_with_the_number_read(self):
        session = Session(self)
        self.assertEqual(session.sync("ping 1", "ping 007", "ping 0", "ping -5", "ping 2147483647",
                                      "ping -2147483648"),
                         ["pong 1", "pong 7", "pong 0", "pong -5", "pong 2147483647",
                          "pong -2147483648"])
        session.finish()

    def test_a_carriage_return_ends_a_line(self):
        # Alone, or in a run with the newline that may follow: one line end.
        # Each pair is written apart, so a line end may come across two reads.
        session = Session(self)
        for data, commands, replies in [
                (b"new\re2e4\r", ["new", "e2e4"], ["move "]),
                (b"protover 2\r\r\n", ["protover 2"], [FEATURES]),
                (b"ping 1\r", ["ping 1"], ["pong 1"]),
                (b"\nping 2\r\r", ["ping 2"], ["pong 2"]),
                (b"\r\nfoo\n\r", ["foo", ""], ["Error (unknown command): foo",
                                                 "Error (unknown command): "]),
                (b"ping 3\r\n\n", ["ping 3", ""], ["pong 3", "Error (unknown command): "])]:
            with self.subTest(data=data):
                session.send_bytes(data, commands)
                for expected in replies:
                    self.assertTrue(session.read_line().startswith(expected), session.received)
        session.finish()

    def test_unknown_commands(self):
        texts = ["foo", "NEW", "E2E4", "", "protoverx 2", "xyzzy 1 2 3", "e9e4", "Go", "setboardx"]
        session = Session(self)
        self.assertEqual(session.sync(*texts), ["Error (unknown command): " + text for text in texts])
        session.finish()

    def test_bad_arguments_are_refused_and_set_nothing(self):
        texts = ["ping", "ping x", "ping 1.5", "ping 12abc", "ping 2147483648", "ping -2147483649",
                 "ping 99999999999999999999", "sd", "sd 0", "sd -1", "sd x", "sd 2.5",
                 "sd -99999999999999999999", "st", "st 0", "st -1", "st x", "st -0.05",
                 "level", "level 40", "level 40 5", "level x 5 0", "level 40 x 0",
                 "level 40 5:xx 0", "level 40 5 x", "level -1 5 0", "level 40 -5 0",
                 "level 40 5 -1", "time", "time x", "otim", "otim x", "protover", "protover x",
                 "variant suicide", "variant"]
        session = Session(self)
        self.assertEqual(session.sync(*texts), ["Error (invalid argument): " + text for text in texts])
        # No depth or time limit was set: the search is still the designed one.
        thinking, reply = session.sync("post", "go")
        move, nodes = bench_result(START_FEN)
        self.assertEqual(session.thinking(thinking)[0::3] + [reply], [4, nodes, "move " + move])
        session.finish()

    def test_huge_and_negative_numbers_leave_a_legal_prompt_move(self):
        for command in ["st 99999999999999999999", "sd 99999999999999999999", "time -100",
                        "otim -100", "time 99999999999999999999", "otim 99999999999999999999",
                        "level 99999999999999999999 5 0", "level 40 99999999999999999999 0",
                        "level 40 5 99999999999999999999", "level 0 0:99999999999999999999 0"]:
            with self.subTest(command=command):
                session = Session(self)
                replies = session.sync(command)
                self.assertIn(replies, [[], ["Error (invalid argument): " + command]])
                lines = session.sync("sd 2", "go")
                self.assertEqual(len(lines), 1)
                self.assertIn(lines[0][5:], legal([]))
                session.finish()

    def test_illegal_moves_are_refused_with_their_text_and_change_nothing(self):
        texts = ["e2e5", "e7e5", "e2e4q", "e2e4x", "e2e4 e7e5", "e1e2", "a1a1", "g1g3", "h7h8q"]
        session = Session(self, "new", "force")
        self.assertEqual(session.sync(*texts, *["usermove " + text for text in texts]),
                         ["Illegal move: " + text for text in texts * 2])
        self.assertEqual(session.sync("usermove e2e4", "e7e5", "usermove g1f3"), [])
        written = session.finish()
        self.assertEqual(logged_boards(written),
                         [drawing(squares_after(START_FEN, moves))
                          for moves in ([], ["e2e4"], ["e2e4", "e7e5"], ["e2e4", "e7e5", "g1f3"])])

    def test_promotions_need_one_letter_of_qrbn(self):
        fen = "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1"
        # A knight or a bishop alone cannot mate: that promotion draws at once.
        dead = ["1/2-1/2 {Insufficient material}"]
        for text, replies in [("b7b8q", []), ("b7b8N", dead), ("b7b8r", []), ("b7b8B", dead),
                              ("b7b8", None), ("b7b8k", None), ("b7b8qq", None)]:
            with self.subTest(text=text):
                session = Session(self, "force", "setboard " + fen)
                self.assertEqual(session.sync(text),
                                 ["Illegal move: " + text] if replies is None else replies)
                session.finish()


class GameTest(unittest.TestCase):
    """The game record: who plays which side, positions, taking back, game ends."""

    def test_force_then_moves_then_go_for_either_colour(self):
        for moves in [["e2e4", "e7e5"], ["e2e4"], ["d2d4", "d7d5", "c2c4"]]:
            with self.subTest(moves=moves):
                session = Session(self, "new", "sd 2", "force", *moves)
                game = list(moves)
                for turn in range(3):
                    [reply] = session.sync("go" if turn == 0 else game[-1])
                    self.assertTrue(reply.startswith("move "), reply)
                    self.assertIn(reply[5:], legal(game))
                    game.append(reply[5:])
                    # The engine keeps its side: the user's move gets an answer.
                    if turn < 2:
                        game.append(sorted(legal(game))[0])
                written = session.finish()
                self.assertEqual(logged_boards(written)[-1], drawing(squares_after(START_FEN, game)))

    def test_force_and_go_around_every_move(self):
        # The way gnome-chess plays: force, the user's move, go.
        session = Session(self, "new", "sd 1")
        game = []
        for _ in range(4):
            game.append(sorted(legal(game))[-1])
            [reply] = session.sync("force", game[-1], "go")
            self.assertIn(reply[5:], legal(game))
            game.append(reply[5:])
        session.finish()

    def test_playother_gives_the_engine_the_side_not_to_move(self):
        session = Session(self, "new", "sd 2", "force", "e2e4")
        self.assertEqual(session.sync("playother"), [])
        [reply] = session.sync("e7e5")
        self.assertIn(reply[5:], legal(["e2e4", "e7e5"]))
        session.finish()

    def test_setboard_starts_a_new_game_without_a_search(self):
        for fen in ["r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
                    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
                    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
                    "4k3/7p/8/8/8/8/4q3/4K3 w - - 5 40", "8/8/8/8/8/8/p6k/K7 b - - 0 1"]:
            with self.subTest(fen=fen):
                session = Session(self, "new", "sd 2")
                self.assertEqual(session.sync("setboard " + fen), [])
                [reply] = session.sync("go")
                self.assertIn(reply[5:], legal([], fen))
                written = session.finish()
                self.assertEqual(logged_boards(written)[-2:],
                                 [drawing(squares_after(fen, moves)) for moves in ([], [reply[5:]])])

    def test_a_bad_setboard_leaves_the_game_as_it_was(self):
        bad = ["not a position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
               "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
               "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
               "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQQBNR w KQkq - 0 1",
               "4k3/8/8/8/8/8/8/4KK2 w - - 0 1", "4k3/8/8/8/8/8/8/8 w - - 0 1",
               "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",
               "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1",
               "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1",
               "4k3/8/8/8/8/8/8/4K2R w KK - 0 1", "4k3/8/8/8/8/8/8/4K3 w - i6 0 1",
               "4k3/8/8/8/8/8/8/4K3 w - - 0 1 2",
               # The side not to move is in check.
               "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",
               "4k3/8/8/8/8/8/8/r3K3 b - - 0 1"]
        session = Session(self, "new", "sd 2", "force", "e2e4")
        self.assertEqual(session.sync(*["setboard " + fen for fen in bad]),
                         ["tellusererror Illegal position"] * len(bad))
        # Still the game after e2e4, Black to move, the engine playing it after go.
        [reply] = session.sync("go")
        self.assertIn(reply[5:], legal(["e2e4"]))
        written = session.finish()
        self.assertEqual(len(logged_boards(written)), 3)

    def test_setboard_drops_rights_and_en_passant_that_cannot_be(self):
        for fen, cleaned in [
                ("4k3/8/8/8/8/8/P7/4K3 w KQkq - 0 1", "4k3/8/8/8/8/8/P7/4K3 w - - 0 1"),
                ("4k3/8/8/8/8/8/P7/4K3 w K - 0 1", "4k3/8/8/8/8/8/P7/4K3 w - - 0 1"),
                ("r3k3/8/8/8/8/8/8/4K2R b KQkq - 0 1", "r3k3/8/8/8/8/8/8/4K2R b Kq - 0 1"),
                # As xboard sends a loaded position: the rights dropped, e6 kept.
                ("4k3/8/8/8/8/8/P7/4K3 w - e6 0 1", "4k3/8/8/8/8/8/P7/4K3 w - - 0 1"),
                ("4k3/8/8/8/8/8/P7/4K3 b - e3", "4k3/8/8/8/8/8/P7/4K3 b - -"),
                ("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6 0 1",
                 "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1")]:
            with self.subTest(fen=fen):
                session = Session(self, "new", "sd 2", "force", "e2e4")
                self.assertEqual(session.sync("setboard " + fen), [])
                [reply] = session.sync("go")
                self.assertIn(reply[5:], legal([], cleaned))
                written = session.finish()
                self.assertEqual(logged_boards(written)[-2:],
                                 [drawing(squares_after(cleaned, moves)) for moves in ([], [reply[5:]])])

    def test_draws_by_the_rules_are_claimed_at_the_move_that_makes_them(self):
        # Each user move in force mode, one at a time: the claim follows the last alone.
        repetition = "1/2-1/2 {Draw by repetition}"
        fifty = "1/2-1/2 {50 move rule}"
        material = "1/2-1/2 {Insufficient material}"
        dance = ["g8f6", "g1f3", "f6g8", "f3g1"]
        for fen, moves, claim in [
                (START_FEN, ["g1f3", "g8f6", "f3g1", "f6g8"] * 2, repetition),
                (START_FEN, ["e2e3"] + dance * 2, repetition),
                ("7k/8/8/6p1/8/8/1R6/K7 w - - 98 80", ["b2b3", "h8g8"], fifty),
                ("7k/8/8/6p1/8/8/1R6/K7 w - - 99 80", ["b2b3"], fifty),
                ("8/8/4k3/8/8/4K3/4r3/8 w - - 0 1", ["e3e2"], material),
                ("8/8/4k3/8/8/4K3/4r3/7B w - - 0 1", ["e3e2"], material),
                ("8/8/4k3/8/8/4K3/4r3/7N w - - 0 1", ["e3e2"], material),
                ("1b6/8/4k3/8/8/5K2/3B1r2/8 w - - 0 1", ["f3f2"], material)]:
            with self.subTest(fen=fen, moves=moves):
                session = Session(self, "new", "force", "setboard " + fen)
                for move in moves[:-1]:
                    self.assertEqual(session.sync(move), [])
                self.assertEqual(session.sync(moves[-1]), [claim])
                session.finish()
        # None before its time: a pawn's move and a capture start the count again,
        # and the position just after a pawn's two-square advance stands once.
        for fen, moves in [("7k/8/8/6p1/8/8/1R6/K7 b - - 99 80", ["g5g4"]),
                           ("7k/8/8/6p1/8/8/6R1/K7 w - - 99 80", ["g2g5"]),
                           (START_FEN, ["e2e4"] + dance * 2),
                           ("2b5/8/4k3/8/8/5K2/3B1r2/8 w - - 0 1", ["f3f2"])]:
            with self.subTest(fen=fen, moves=moves):
                session = Session(self, "new", "force", "setboard " + fen)
                self.assertEqual(session.sync(*moves), [])
                session.finish()

    def test_the_engines_move_claims_a_draw_and_then_it_searches_no_more(self):
        # Every move of White's is quiet, and the hundredth ply.
        fen = "7k/8/8/6p1/8/8/1R6/K7 w - - 99 80"
        session = Session(self, "new", "setboard " + fen, "go")
        move = session.read_line()
        self.assertIn(move[5:], legal([], fen))
        self.assertEqual(session.read_line(), "1/2-1/2 {50 move rule}")
        # The user's move claims it too, and the engine, to move, does not move.
        self.assertEqual(session.sync("new", "setboard 7k/8/8/6p1/8/8/1R6/K7 b - - 99 80",
                                      "playother", "h8g8"), ["1/2-1/2 {50 move rule}"])
        session.finish()

    def test_a_draw_offered_is_taken_only_in_a_lost_game(self):
        lost = "k7/8/8/8/8/8/q7/7K w - - 0 1"
        for position, searches, after, replies in [
                # No search of its own yet: nothing to judge by.
                (lost, False, [], []),
                (START_FEN, True, [], []),
                (lost, True, [], ["offer draw"]),
                # A new game forgets the last score.
                (lost, True, ["new"], [])]:
            with self.subTest(position=position, searches=searches, after=after):
                session = Session(self, "new", "setboard " + position)
                if searches:
                    session.send("go")
                    self.assertIn(session.read_line()[5:], legal([], position))
                self.assertEqual(session.sync(*after, "draw"), replies)
                session.finish()

    def test_resign_gives_up_a_game_lost_by_its_threshold(self):
        lost = "k7/8/8/8/8/8/q7/7K w - - 0 1"
        for options, resigns in [([], False), (["option Resign=1"], True),
                                 (["option Resign=1", "option Resign Threshold=100000"], False),
                                 (["option Resign=1", "option Resign=0"], False)]:
            with self.subTest(options=options):
                session = Session(self, *options, "new", "setboard " + lost, "go")
                reply = session.read_line()
                if resigns:
                    self.assertEqual(reply, "resign")
                    # The game is over: no search follows a move of the user's.
                    self.assertEqual(session.sync("force", "h1g1", "go"), [])
                else:
                    self.assertIn(reply[5:], legal([], lost))
                session.finish()
        session = Session(self)
        bad = ["option Resign=2", "option Resign Threshold=99", "option Resign Threshold=100001"]
        self.assertEqual(session.sync(*bad), ["Error (invalid argument): " + text for text in bad])
        session.finish()

    def test_undo_and_remove_take_back_one_and_two_plies(self):
        moves = ["d2d4", "a7a6", "d4d5", "e7e5"]
        session = Session(self, "new", "force")
        self.assertEqual(session.sync("undo", "remove"), ["Error (command not legal now): undo",
                                                          "Error (command not legal now): remove"])
        self.assertEqual(session.sync(*moves, "d5e6", "undo"), [])
        # The right to take en passant came back with the position.
        self.assertEqual(session.sync("d5e6", "remove", "remove"), [])
        self.assertEqual(session.sync("undo", "e2e4", "remove", "undo"),
                         ["Error (command not legal now): remove"])
        self.assertEqual(session.sync("undo", "e2e4"), ["Error (command not legal now): undo"])
        written = session.finish()
        positions = [moves[:n] for n in range(5)] + [moves + ["d5e6"], moves, moves + ["d5e6"],
                                                    moves[:3], moves[:1], [], ["e2e4"], [], ["e2e4"]]
        self.assertEqual(logged_boards(written), [drawing(squares_after(START_FEN, p)) for p in positions])

    def test_remove_after_the_engine_has_answered_lets_the_user_move_again(self):
        session = Session(self, "new", "sd 2")
        [first] = session.sync("e2e4")
        self.assertEqual(session.sync("remove"), [])
        [second] = session.sync("d2d4")
        self.assertIn(first[5:], legal(["e2e4"]))
        self.assertIn(second[5:], legal(["d2d4"]))
        session.finish()

    def test_nothing_to_take_back_after_setboard(self):
        session = Session(self, "new", "force", "e2e4", "setboard " + START_FEN, "force")
        self.assertEqual(session.sync("undo", "e2e4", "remove"),
                         ["Error (command not legal now): undo", "Error (command not legal now): remove"])
        session.finish()

    def test_result_ends_the_game_until_new(self):
        session = Session(self, "new", "sd 1")
        [reply] = session.sync("e2e4")
        # Moves are still recorded, but nothing is searched.
        game = ["e2e4", reply[5:]]
        game.append(sorted(legal(game))[0])
        self.assertEqual(session.sync("result 1-0 {White resigns}", game[-1], "go", "hint", "?"), [])
        self.assertEqual(session.sync("new", "sd 1", "e2e4")[0][:5], "move ")
        session.finish()

    def test_result_line_after_the_move_that_ends_the_game(self):
        loyd_stalemate = ["e2e3", "a7a5", "d1h5", "a8a6", "h5a5", "h7h5", "h2h4", "a6h6", "a5c7",
                          "f7f6", "c7d7", "e8f7", "d7b7", "d8d3", "b7b8", "d3h7", "b8c8", "f7g6",
                          "c8e6"]
        for commands, replies in [
                # The user's move, recorded in force mode or answered by the engine.
                (["force", *FOOL], ["0-1 {Black mates}"]),
                (["force", *FOOL[:3], "playother", FOOL[3]], ["0-1 {Black mates}"]),
                (["force", *loyd_stalemate], ["1/2-1/2 {Stalemate}"]),
                (["setboard " + MATE_OR_STALEMATE, "c1c7"], ["1/2-1/2 {Stalemate}"]),
                # The engine's own mating move.
                (["setboard " + WHITE_MATES_IN_ONE, "go"], ["move d1d8", "1-0 {White mates}"]),
                (["setboard " + BLACK_MATES_IN_ONE, "go"], ["move d8d1", "0-1 {Black mates}"]),
                # The search takes a stalemate for a mate, as the designed engine does.
                (["setboard " + MATE_OR_STALEMATE, "go"], ["move c1f4", "1/2-1/2 {Stalemate}"]),
                # Asked to move with no move left.
                (["setboard " + CHECKMATED, "go"], ["0-1 {Black mates}"]),
                (["setboard " + STALEMATED, "go"], ["1/2-1/2 {Stalemate}"])]:
            with self.subTest(commands=commands):
                session = Session(self, "new")
                self.assertEqual(session.sync(*commands), replies)
                # Once: the game is over, any move is illegal, nothing more comes.
                self.assertEqual(session.sync("a2a3", "a7a6", "hint"),
                                 ["Illegal move: a2a3", "Illegal move: a7a6"])
                session.finish()


    def test_whole_games_against_a_random_mover(self):
        for engine_is_white, seed in [(True, 1), (False, 2)]:
            with self.subTest(engine_is_white=engine_is_white):
                session = Session(self, "xboard", "protover 2", "new")
                self.assertEqual(session.read_line(), FEATURES)
                if engine_is_white:
                    session.send("go")

                def engine_move(game):
                    if game:
                        session.send("usermove " + game[-1])
                    reply = session.read_line()
                    self.assertTrue(reply.startswith("move "), reply)
                    return reply[5:]

                game = play_random_mover(self, engine_move, engine_is_white, seed)
                # The result line after the last move, the engine's or the user's.
                if (len(game) % 2 == 1) != engine_is_white:
                    session.send("usermove " + game[-1])
                if not Stockfish.is_check(game):
                    result = "1/2-1/2 {Stalemate}"
                elif len(game) % 2 == 1:
                    result = "1-0 {White mates}"
                else:
                    result = "0-1 {Black mates}"
                self.assertEqual(session.sync(), [result])
                written = session.finish()
                self.assertEqual(logged_boards(written)[-1], drawing(squares_after(START_FEN, game)))
                print("\nCECP game, engine %s: %d plies, %s"
                      % ("White" if engine_is_white else "Black", len(game), result),
                      file=sys.stderr)


def bench_positions():
    """The named positions of tolvane-bench that have a move to play."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                        "bench_positions.h")
    with open(path) as file:
        found = re.findall(r'\{"([^"]+)", "([^"]+)"\}', file.read())
    return [(name, fen) for name, fen in found if name not in ("checkmated", "stalemated")]


def read_search(test, session, moves=(), fen=None, deepens=False):
    """Reads the thinking lines and the move of the engine's search (with
    post on) of the position after the moves; returns the lines' fields and
    the move. A search to its depth sends one line, at its end; a deepening
    one, under a clock, a line for each depth completed from 1 on, the last
    the move's. Each is a line of legal moves, its time never going back."""
    lines = []
    while not (reply := session.read_line()).startswith("move "):
        lines.append(session.thinking(reply))
    test.assertIn(reply[5:], legal(moves, fen))
    if deepens:
        test.assertTrue(lines, "no thinking line before the move")
        test.assertEqual([thinking[0] for thinking in lines], list(range(1, len(lines) + 1)))
    else:
        test.assertEqual(len(lines), 1, lines)
    test.assertEqual(lines[-1][4], reply[5:])
    times = [thinking[2] for thinking in lines]
    test.assertEqual(times, sorted(times))
    for thinking in lines:
        assert_whole_line(test, thinking, moves, fen)
    return lines, reply[5:]


def search(test, *commands, fen=SLOW, deepens=False):
    """A fresh engine that searches the position after the commands, with
    post on, as read_search reads it; returns the session, the thinking
    lines' fields, the move and the seconds from sending go to reading the
    move."""
    session = Session(test, "xboard", "protover 2", "new", "post", "setboard " + fen, *commands)
    test.assertEqual(session.read_line(), FEATURES)
    start = time.monotonic()
    session.send("go")
    lines, move = read_search(test, session, fen=fen, deepens=deepens)
    elapsed = time.monotonic() - start
    test.assertLessEqual(lines[-1][2], elapsed * 100 + 1)
    return session, lines, move, elapsed


def fixed_depth_line(test, depth, fen):
    """The thinking line, less its time, of a fresh engine's search of the
    FEN to the depth alone."""
    session, [thinking], _, _ = search(test, "sd %d" % depth, fen=fen)
    session.finish()
    return without_time(thinking)


# Besides the bench's positions, those that the same-search tests also play.
SAME_SEARCH_OTHERS = [("slow", SLOW), ("slow-black", SLOW_BLACK),
                      ("en-passant", "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"),
                      ("castling-black", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1"),
                      ("black-promotes", "8/8/8/8/8/8/p6k/K7 b - - 0 1")]


# Clocks on which every depth completes, long past any search to depth 4.
LONG_CLOCKS = [["st 1000"], ["level 40 100 0", "time 600000", "otim 600000"]]


class SameSearchTest(unittest.TestCase):
    def test_same_move_and_nodes_as_the_bench_from_a_fresh_process(self):
        # With no clock, one search to depth 4; on a long clock, depths 1 to
        # 4, the last of them that same search.
        for number, (name, fen) in enumerate(bench_positions() + SAME_SEARCH_OTHERS):
            with self.subTest(name=name):
                session, [alone], move, _ = search(self, fen=fen)
                session.finish()
                self.assertEqual(alone[0], 4)
                self.assertEqual((move, alone[3]), bench_result(fen))
                clock = LONG_CLOCKS[number % len(LONG_CLOCKS)]
                session, lines, _, _ = search(self, *clock, fen=fen, deepens=True)
                session.finish()
                self.assertEqual(without_time(lines[-1]), without_time(alone), clock)


class SearchTest(unittest.TestCase):
    """Depth, time, thinking output, and commands during the engine's search."""

    def test_the_end_of_input_waits_for_the_engines_move(self):
        # Its search ends within its own limits, whole at a depth, its move sent
        # and its held pong after it; an analysis owes nothing, nor does a user's turn.
        for commands, whole in [(["new", "e2e4"], False), (["setboard " + SLOW, "go"], True),
                                (["setboard " + SLOW, "sd 2", "go", "ping 5"], False),
                                (["level 0 0:01 0", "time 1", "setboard " + SLOW, "go"], False),
                                (["setboard " + SLOW, "analyze"], False), (["e2e4", "force"], False)]:
            with self.subTest(commands=commands):
                session = Session(self, "xboard", "protover 2", "new", "post", *commands)
                session.finish(None)
                replies = session.received[1:]
                if commands[-1] in ("analyze", "force"):
                    self.assertFalse([line for line in replies if line.startswith("move ")])
                    continue
                fen = SLOW if "go" in commands else None
                moves = [] if fen else ["e2e4"]
                thinking = session.thinking(replies[0])
                self.assertEqual(replies[1], "move " + thinking[4])
                self.assertIn(thinking[4], legal(moves, fen))
                self.assertEqual(replies[2:], ["pong 5"] if "ping 5" in commands else [])
                if "sd 2" in commands:
                    self.assertEqual(thinking[0], 2)
                if whole:
                    self.assertEqual((thinking[4], thinking[3]), bench_result(SLOW))

    def test_sd_sets_the_depth_up_to_four(self):
        nodes = []
        for depth in [1, 2, 3, 4, 8, 2147483647]:
            with self.subTest(depth=depth):
                session, [thinking], move, _ = search(self, "sd %d" % depth, fen=MANY_QUEENS)
                self.assertEqual(thinking[0], min(depth, 4))
                nodes.append(thinking[3])
                if depth >= 4:
                    self.assertEqual((move, thinking[3]), bench_result(MANY_QUEENS))
                session.finish()
        self.assertTrue(nodes[0] < nodes[1] < nodes[2] < nodes[3] == nodes[4] == nodes[5], nodes)

    def test_new_clears_the_depth_limit(self):
        session, [thinking], _, _ = search(self, "sd 1", "new", "setboard " + MANY_QUEENS,
                                        fen=MANY_QUEENS)
        self.assertEqual(thinking[0], 4)
        session.finish()

    def test_thinking_lines_only_with_post_and_scores_from_the_engines_side(self):
        for fen, sign in [("8/5k2/8/8/3Q4/8/8/4K3 w - - 0 1", 1),
                          ("8/5k2/8/8/3Q4/8/8/4K3 b - - 0 1", -1),
                          ("6k1/5ppp/8/8/2q5/8/3q1PPP/R5K1 b - - 0 1", 1),
                          ("6k1/5ppp/8/8/2q5/8/3q1PPP/R5K1 w - - 0 1", -1)]:
            with self.subTest(fen=fen):
                session, [thinking], _, _ = search(self, "sd 2", fen=fen)
                self.assertEqual(thinking[1] > 0, sign > 0, thinking)
                [reply] = session.sync("nopost", "setboard " + fen, "go")
                self.assertTrue(reply.startswith("move "), reply)
                session.finish()

    def test_mate_scores(self):
        for fen in [WHITE_MATES_IN_ONE, BLACK_MATES_IN_ONE]:
            with self.subTest(fen=fen):
                session, [thinking], _, _ = search(self, fen=fen)
                self.assertEqual(thinking[1], 100001)
                session.finish()

    def test_a_mate_in_one_is_found_however_short_the_clock(self):
        # Depth 1, which nothing stops, knows a mate in one, as every depth does.
        fen = "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4"
        for commands in [["st 0.001"], ["level 0 0:01 0", "time 1"], ["level 0 0:01 0", "time 0"]]:
            with self.subTest(commands=commands):
                session, lines, move, _ = search(self, *commands, fen=fen, deepens=True)
                self.assertEqual(lines[-1][1], 100001)
                self.assertTrue(Stockfish.is_check([move], fen) and not legal([move], fen))
                session.finish()

    def test_the_multipv_option_shows_that_many_lines_a_depth(self):
        session = Session(self, "xboard", "protover 2", "new", "post", "sd 2")
        self.assertEqual(session.read_line(), FEATURES)
        bad = ["option MultiPV=0", "option MultiPV=219", "option MultiPV=x", "option MultiPV="]
        self.assertEqual(session.sync(*bad, "option Foo=1"),
                         ["Error (invalid argument): " + text for text in bad])
        for count, shown in [(3, 3), (1, 1)]:
            with self.subTest(count=count):
                session.send("option MultiPV=%d" % count, "new", "sd 2", "go")
                lines = []
                while not (reply := session.read_line()).startswith("move "):
                    lines.append(session.thinking(reply))
                self.assertEqual([thinking[0] for thinking in lines], [2] * shown)
                self.assertEqual(len({thinking[4] for thinking in lines}), shown)
                scores = [thinking[1] for thinking in lines]
                self.assertEqual(scores, sorted(scores, reverse=True))
                self.assertEqual(reply, "move " + lines[0][4])
                for thinking in lines:
                    assert_whole_line(self, thinking, (), None)
        session.finish()

    def test_random_games_start_each_game_from_the_seed_in_the_log(self):
        # Seed 1 is a fresh process's sequence; "new" starts from the seed again.
        first_moves = {}
        for seed in [1, 3]:
            session = Session(self, "xboard", "protover 2", "option Random seed=%d" % seed,
                              "option Random games=1", "post")
            self.assertEqual(session.read_line(), FEATURES)
            games = []
            for _ in range(2):
                session.send("new", "go")
                lines, move = read_search(self, session)
                games.append((move, lines[-1][3]))
            notes = [line for line in session.finish() if line.startswith("# ")]
            self.assertEqual(notes, ["# random games: seed %d" % seed] * 3)
            self.assertEqual(games[0], games[1])
            first_moves[seed] = games[0]
        self.assertEqual(first_moves[1], bench_result(START_FEN))
        self.assertNotEqual(first_moves[3], first_moves[1])
        session = Session(self, "xboard", "protover 2")
        self.assertEqual(session.read_line(), FEATURES)
        bad = ["option Random games=2", "option Random seed=-1", "option Random seed=2147483647",
               "option UCI_LimitStrength=2", "option UCI_Elo=499", "option UCI_Elo=1301"]
        self.assertEqual(session.sync(*bad), ["Error (invalid argument): " + text for text in bad])
        session.finish()

    def test_an_empty_clock_completes_depth_one_alone(self):
        # Depth 1 whole, as a search to that depth alone finds it, and nothing
        # of depth 2, cut short at once: in SLOW_BLACK, whose first legal move
        # loses Black's king, a search cut short could claim a mate.
        for fen in [SLOW, SLOW_BLACK]:
            with self.subTest(fen=fen):
                session, [thinking], _, _ = search(self, "time 0", fen=fen, deepens=True)
                session.finish()
                self.assertEqual(without_time(thinking), fixed_depth_line(self, 1, fen))

    def test_a_ping_during_the_engines_search_is_answered_after_its_move(self):
        for fen, commands, replies in [
                (SLOW, ["go", "ping 1"], ["move", "pong 1"]),
                (SLOW, ["post", "go", "ping 1", "ping 2"], ["thinking", "move", "pong 1", "pong 2"]),
                (WHITE_MATES_IN_ONE, ["go", "ping 3"], ["move", "1-0 {White mates}", "pong 3"]),
                # An abandoned search sends no move, and the pong goes at once
                # (unless the search had ended before the ping came).
                (SLOW, ["go", "ping 4", "force", "ping 5"], ["pong 4", "pong 5"]),
                (SLOW, ["go", "ping 6", "new", "ping 7"], ["pong 6", "pong 7"])]:
            with self.subTest(commands=commands):
                session = Session(self, "setboard " + fen, *commands)
                first = session.read_line()
                lines = [first] + session.read_lines(len(replies) - 1 + (
                    replies[0] != "move" and first.startswith("move ")))
                shapes = ["move" if line.startswith("move ") else
                          "thinking" if THINKING.fullmatch(line) else line for line in lines]
                self.assertIn(shapes, [replies, ["move"] + replies])
                self.assertEqual(session.sync(), [])
                session.finish()

    def search_with_commands(self, session, commands, replies):
        """Sends the commands during a search of SLOW, then a ping; the replies
        must come in order, and the search's move with them, before the pong;
        returns the move. The search usually outlasts the commands, but may end
        first: then its move comes before the replies to the later ones, and
        a hint is then the user's. Cut short by "?", it shows no thinking line;
        whole, the line of its depth comes just before its move."""
        session.pings += 1
        session.send(*commands, "ping %d" % session.pings)
        lines = []
        while (line := session.read_line()) != "pong %d" % session.pings:
            lines.append(line)
        at = next(number for number, line in enumerate(lines) if line.startswith("move "))
        move = lines[at][5:]
        self.assertIn(move, legal([], SLOW))
        if at > 0 and THINKING.fullmatch(lines[at - 1]):
            at -= 1
            self.assertEqual(session.thinking(lines[at])[4], move)
        after = lines.index("move " + move) + 1
        others = lines[:at] + lines[after:]
        hints = [line for line in lines[after:] if line.startswith("Hint: ")]
        self.assertEqual([line for line in others if line not in hints], replies)
        self.assertLessEqual(len(hints), 1)
        for hint in hints:
            self.assertIn(hint[6:], legal([move], SLOW))
        return move

    def test_commands_during_the_engines_search_are_answered_at_once(self):
        session = Session(self, "setboard " + BEFORE_SLOW, "post", "force", "a8a7")
        first = self.search_with_commands(
            session, ["go", "protover 2", "foo", "sd 0", "hint", "setboard x", "a1a1", "xboard",
                      "?"],
            [FEATURES, "Error (unknown command): foo", "Error (invalid argument): sd 0",
             "tellusererror Illegal position", "Illegal move: a1a1"])
        # undo takes back the engine's move, and go searches for White again.
        second = self.search_with_commands(session, ["undo", "go", "hint", "protover 2"],
                                           [FEATURES])
        written = session.finish()
        self.assertEqual(logged_boards(written)[-4:],
                         [drawing(squares_after(BEFORE_SLOW, moves))
                          for moves in (["a8a7"], ["a8a7", first], ["a8a7"],
                                        ["a8a7", second])])

    def test_commands_that_abandon_the_engines_search(self):
        for command in ["force", "new", "undo", "setboard " + START_FEN, "black", "playother",
                        "analyze", "result 0-1 {White resigns}"]:
            with self.subTest(command=command):
                session = Session(self, "setboard " + BEFORE_SLOW, "force", "a8a7", "go", command)
                lines = session.sync("exit")
                session.finish()
                # No move, unless the search had ended before the command came.
                if lines and lines[0].startswith("move "):
                    self.assertIn(lines[0][5:], legal(["a8a7"], BEFORE_SLOW))
                    lines = lines[1:]
                self.assertEqual([line for line in lines if line.startswith("move")], [])
                if command != "analyze":
                    self.assertEqual(lines, [])

    def test_move_now(self):
        session = Session(self, "setboard " + SLOW)
        self.assertEqual(session.sync("?"), [])
        session.send("post", "go", "?")
        # Cut short, it shows no depth, which it did not complete; whole,
        # should it have ended before "?" came, the bench's search.
        line = session.read_line()
        if THINKING.fullmatch(line):
            thinking = session.thinking(line)
            self.assertEqual((thinking[4], thinking[3]), bench_result(SLOW))
            line = session.read_line()
        self.assertTrue(line.startswith("move "), line)
        self.assertIn(line[5:], legal([], SLOW))
        self.assertEqual(session.sync("?"), [])
        session.finish()

    def test_hint_on_the_users_turn_only(self):
        session = Session(self, "new")
        [hint] = session.sync("hint")
        self.assertTrue(hint.startswith("Hint: "), hint)
        self.assertIn(hint[6:], legal([]))
        [hint] = session.sync("force", "e2e4", "playother", "hint")
        self.assertIn(hint[6:], legal(["e2e4"]))
        # The engine's turn, without and with its search running.
        self.assertEqual(session.sync("new", "white", "hint"), [])
        # During the search; should it end first, the hint is the user's.
        reply, *hints = session.sync("setboard " + SLOW, "go", "hint")
        self.assertTrue(reply.startswith("move "), reply)
        self.assertLessEqual(len(hints), 1, hints)
        for hint in hints:
            self.assertTrue(hint.startswith("Hint: "), hint)
            self.assertIn(hint[6:], legal([reply[5:]], SLOW))
        session.finish()

    def time_limited(self, *commands, empty=False):
        session, lines, move, elapsed = search(self, *commands, deepens=True)
        session.finish()
        # How deep the search gets depends on how fast the machine is, unless
        # no time is left at all: then depth 1 alone. Depth 4 is the last.
        self.assertLessEqual(len(lines), 1 if empty else 4, lines)
        if empty:
            self.assertEqual(without_time(lines[0]), fixed_depth_line(self, 1, SLOW))
        if len(lines) == 4:
            self.assertEqual((move, lines[-1][3]), bench_result(SLOW))
        return elapsed

    def test_a_move_time_is_never_overstepped(self):
        for seconds in ["0.001", "0.05", "1"]:
            with self.subTest(seconds=seconds):
                self.assertLess(self.time_limited("st " + seconds), float(seconds) + 1.0 * SLOWNESS)

    def test_a_clock_is_never_overstepped(self):
        for commands, empty in [(["level 40 0:01 0", "time 100", "otim 100"], False),
                                (["level 0 5 0", "time 5"], False),
                                (["level 40 5 0", "time 0", "otim 100"], True),
                                (["level 40 5 0.5", "time 1"], False),
                                # As python-chess sends it under a second, and with the
                                # clock overdrawn.
                                (["level 0 0:00 0", "time 90", "otim 90"], False),
                                (["level 0 0:00 0"], True),
                                (["level 0 0:00 0", "time -1"], True)]:
            with self.subTest(commands=commands):
                self.assertLess(self.time_limited(*commands, empty=empty), 1.0 + 1.0 * SLOWNESS)

    def test_an_empty_clock_is_not_filled_again_before_its_session_ends(self):
        # Two moves a session: the engine, moving first, has made only one when
        # it searches its second, and its clock, emptied and overdrawn by that
        # first move's time, still holds nothing: depth 1 alone, again.
        for fen in [SLOW, SLOW_BLACK]:
            with self.subTest(fen=fen):
                session, [_], move, _ = search(self, "level 2 0:10 0", "time 0", fen=fen,
                                               deepens=True)
                game = [move, sorted(legal([move], fen))[0]]
                session.send(game[-1])
                [_], _ = read_search(self, session, game, fen, deepens=True)
                session.finish()

    def test_a_game_on_the_clock(self):
        # As xboard plays it: time and otim before every move the user makes.
        session = Session(self, "new", "level 0 0:02 0", "post")
        game, clock = [], 200.0
        # The engine's moves depend on how fast the machine is: the game may end early.
        for _ in range(8):
            choices = sorted(legal(game))
            if not choices:
                break
            game.append(choices[len(game) % len(choices)])
            if not legal(game):
                break
            session.send("time %d" % clock, "otim 10000")
            start = time.monotonic()
            session.send(game[-1])
            lines, move = read_search(self, session, game, deepens=True)
            elapsed = time.monotonic() - start
            self.assertLess(elapsed * 100, clock + 100 * SLOWNESS)
            self.assertLessEqual(lines[-1][2], elapsed * 100 + 1)
            self.assertLessEqual(len(lines), 4, lines)
            clock = max(clock - elapsed * 100, 0)
            game.append(move)
        session.finish()

    def test_a_game_on_a_long_clock_is_the_game_at_depth_four(self):
        # Every depth completes on this clock, and depth 4 is the search of sd 4
        # from the same state, random draws included: so each move, and all
        # the searches after it, are those of a fresh engine at sd 4 given the
        # same moves.
        clocked = Session(self, "new", "level 40 100 0", "post")
        fixed = Session(self, "new", "sd 4", "post")
        chooser = random.Random(7)
        game = []
        while len(game) < 16 and (choices := sorted(legal(game))):
            game.append(chooser.choice(choices))
            if not legal(game):
                break
            clocked.send("time 600000", "otim 600000", game[-1])
            fixed.send(game[-1])
            lines, move = read_search(self, clocked, game, deepens=True)
            [thinking], same = read_search(self, fixed, game)
            self.assertEqual((len(lines), move), (4, same), game)
            self.assertEqual(without_time(lines[-1]), without_time(thinking), game)
            game.append(move)
        clocked.finish()
        fixed.finish()

    def test_a_game_as_python_chess_plays_it_under_a_second(self):
        # python-chess, before each of the engine's moves: the level with the
        # engine's seconds rounded down (0:00 under a second), then both
        # clocks in centiseconds, at least 1, then the move. The engine plays
        # Black on 0.9 s without increment against a random mover.
        session = Session(self, "xboard", "protover 2", "new", "force", "new")
        self.assertEqual(session.read_line(), FEATURES)
        chooser = random.Random(16)
        game, clock = [], 0.9
        while len(game) < 60:
            choices = sorted(legal(game))
            if not choices:
                break
            game.append(chooser.choice(choices))
            session.send("level 0 %d:%02d 0" % divmod(int(clock), 60),
                         "time %d" % max(1, round(clock * 100)), "otim 9000",
                         "usermove " + game[-1])
            start = time.monotonic()
            reply = session.read_line()
            clock = max(clock - (time.monotonic() - start), 0)
            # Its moves hang on the machine's speed, so the game may also end
            # in a draw that the engine claims.
            if not reply.startswith("move "):
                self.assertIn(reply, ["1-0 {White mates}", "1/2-1/2 {Stalemate}",
                                      "1/2-1/2 {Draw by repetition}", "1/2-1/2 {50 move rule}",
                                      "1/2-1/2 {Insufficient material}"])
                break
            self.assertIn(reply[5:], legal(game))
            game.append(reply[5:])
        session.finish()
        self.assertNotIn(True, [line.startswith("Error") for line in session.received])


class Analysis:
    """The thinking lines of an analysing session, checked as they come: for
    each position analysed, a line for each depth from 1 on, each a line of
    legal moves from it. A new position's analysis begins at depth 1; the one
    it replaced may have sent lines for its next depths first."""

    def __init__(self, test, session):
        self.test = test
        self.session = session
        self.position = None  # the moves and the FEN analysed
        self.coming = None  # the position whose analysis is to begin
        self.depth = 0

    def take(self, line):
        thinking = self.session.thinking(line)
        if thinking[0] == 1 and self.coming is not None:
            self.position, self.coming, self.depth = self.coming, None, 0
        self.test.assertEqual(thinking[0], self.depth + 1, (line, self.position))
        assert_whole_line(self.test, thinking, *self.position)
        self.depth += 1

    def read(self, moves, fen=None, deepest=2):
        """Reads on until the analysis of the position after the moves has
        sent its line for the depth."""
        self.coming = (moves, fen)
        while self.coming is not None or self.depth < deepest:
            self.take(self.session.read_line())

    def sync(self, *commands):
        """The replies to the commands, less the thinking lines of the analysis
        going on, which may come among them."""
        replies = []
        for line in self.session.sync(*commands):
            if THINKING.fullmatch(line):
                self.take(line)
            else:
                replies.append(line)
        return replies


class AnalysisTest(unittest.TestCase):
    def finish(self, session):
        """Ends the session, which must have sent no move and nothing after its last pong."""
        written = session.finish()
        self.assertEqual([line for line in session.received if line.startswith("move")], [])
        self.assertEqual(session.received[-1], "pong %d" % session.pings)
        return written

    def test_analysis_follows_the_game_and_never_moves(self):
        session = Session(self, "new", "force", "e2e4", "analyze")
        analysis = Analysis(self, session)
        analysis.read(["e2e4"])
        self.assertEqual(analysis.sync("go", "playother"), ["Error (command not legal now): go",
                                                            "Error (command not legal now): playother"])
        for command, moves in [("e7e5", ["e2e4", "e7e5"]), ("usermove g1f3", ["e2e4", "e7e5", "g1f3"]),
                               ("undo", ["e2e4", "e7e5"]), ("undo", ["e2e4"])]:
            session.send(command)
            analysis.read(moves)
        session.send("setboard " + SLOW_BLACK)
        analysis.read([], SLOW_BLACK)
        first = sorted(legal([], SLOW_BLACK))[0]
        session.send(first)
        analysis.read([first], SLOW_BLACK)
        # exit leaves analysis in force mode: moves are only recorded.
        second = sorted(legal([first], SLOW_BLACK))[0]
        self.assertEqual(analysis.sync("exit", second), [])
        written = self.finish(session)
        self.assertEqual(logged_boards(written)[-1], drawing(squares_after(SLOW_BLACK, [first, second])))

    def test_new_during_analysis_goes_on_from_the_start(self):
        # On past the depth of the engine's own search: depth 5 is quick here,
        # unlike in SLOW_BLACK.
        session = Session(self, "new", "force", "e2e4", "analyze")
        analysis = Analysis(self, session)
        analysis.read(["e2e4"], deepest=5)
        session.send("new")
        analysis.read([], deepest=5)
        self.assertEqual(analysis.sync("exit"), [])
        self.finish(session)


if __name__ == "__main__":
    TOLVANE, BENCH, plain.STOCKFISH, SLOWNESS = (os.path.abspath(sys.argv[1]), sys.argv[2],
                                                 sys.argv[3], float(sys.argv[4]))
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
    finally:
        if Stockfish.judge is not None:
            Stockfish.judge.close()
