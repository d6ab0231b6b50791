#!/usr/bin/env python3
"""End-to-end tests of `tolvane --uci`: the real binary on pipes, driven the
way a strict UCI interface drives it, each run in a temporary working
directory. Every session also checks that the log holds exactly the commands
sent and the replies received, in order, and that the engine ends with status 0.

Usage: uci_test.py TOLVANE BENCH STOCKFISH SLOWNESS [unittest arguments]
SLOWNESS multiplies the generous time bounds (the sanitizers are slower).
"""

import itertools
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import full_protocol_test as full
import program_test as plain
from chess_model import START_FEN
from full_protocol_test import (BLACK_MATES_IN_ONE, CHECKMATED, MANY_QUEENS, SLOW, SLOW_BLACK,
                                STALEMATED, WHITE_MATES_IN_ONE, bench_positions, bench_result,
                                logged_boards)
from program_test import Stockfish, drawing, squares_after
from reply_forms import VERSION, Replies

TOLVANE = ""
SLOWNESS = 1.0

REPLY_TIMEOUT = 120.0
REPLIES = Replies("uci", str)
INFO = REPLIES["info"]
MOVE = REPLIES["bestmove"]
# What "uci" gets: the names, the options, uciok.
UCI_REPLIES = ["id name tolvane " + VERSION, "id author the tolvane developers",
               REPLIES.text("option-multipv"), REPLIES.text("option-ponder"),
               REPLIES.text("option-random-games"), REPLIES.text("option-random-seed"),
               REPLIES.text("option-limit-strength"), REPLIES.text("option-elo"), "uciok"]
# The longest line that the engine reads.
LINE_SIZE = 64 << 20
# Qxf7 mates; on a short clock the search to the full depth never finishes.
QUEEN_MATES_IN_ONE = "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4"
# Rb7 and Ra8 mate; no mate in one.
ROOKS_MATE_IN_TWO = "6k1/8/8/8/8/1R6/R7/6K1 w - - 0 1"
ONE_LEGAL_MOVE = "k7/8/8/8/8/8/1r6/K7 w - - 0 1"


def legal(moves, fen=None):
    return Stockfish.legal_moves(moves, fen)


def logged(command):
    """The command as the engine reads and logs it: cut at a NUL byte, its
    carriage return dropped."""
    text = command.split("\0", 1)[0]
    return text[:-1] if text.endswith("\r") and "\0" not in command else text


class Session(full.Session):
    """A `tolvane --uci` process on pipes in a directory of its own."""

    OPTION = "--uci"
    logged = staticmethod(logged)

    def sync(self, *commands, infos=None):
        """Sends the commands and isready; returns every line before readyok,
        which comes at once, during a search too. With INFOS, a list, the info
        lines of a deepening search, which may come before or after any other
        reply, go there as their fields instead."""
        self.send(*commands, "isready")
        lines = []
        while (line := self.read_line()) != "readyok":
            if infos is not None and line.startswith("info depth "):
                infos.append(figures(self.test, line))
            else:
                lines.append(line)
        return lines

    def search(self, *commands, infos=None):
        """Sends the commands (the last a go) and reads to the bestmove;
        returns the info lines' fields, after those of INFOS, read before, if
        given, the move and the seconds it took."""
        start = time.monotonic()
        self.send(*commands)
        lines = []
        while not (best := self.read_line()).startswith("bestmove "):
            lines.append(best)
        elapsed = time.monotonic() - start
        infos = list(infos or []) + [figures(self.test, line) for line in lines
                                     if line.startswith("info depth ")]
        self.test.assertTrue(infos, "no info line before %r; %r" % (best, lines))
        return infos, best_move(self.test, best, infos), elapsed

    def finish_unread(self, status):
        """Checks the log of an engine that has ended, once the replies it
        sent that were not read are read."""
        self.received += (self.unread + self.process.stdout.read()).decode("latin-1").splitlines()
        self.unread = b""
        return self.check_log(status)


def figures(test, line):
    """The fields of an info line: depth, score kind, score, time, nodes, nps,
    the first move, the whole line and its rank among several (0 alone)."""
    match = INFO.fullmatch(line)
    test.assertTrue(match, "not an info line: %r" % line)
    fields = list(match.groups())
    rank = re.match(r"info depth [0-9]+ multipv ([0-9]+) ", line)
    return ([int(fields[0]), fields[1]] + [int(f) for f in fields[2:6]]
            + [fields[6], [fields[6]] + fields[7].split(), int(rank.group(1)) if rank else 0])


def infos_of(test, replies):
    return [figures(test, line) for line in replies if INFO.fullmatch(line)]


def best_move(test, line, infos):
    """The move of a bestmove line; its ponder move, checked, is the reply that
    the line of the best move's deepest depth expects, when it has one."""
    match = MOVE.fullmatch(line)
    test.assertTrue(match, "not a bestmove line: %r" % line)
    move, ponder = match.groups()
    firsts = [info for info in infos if info[8] <= 1]
    line_of_move = firsts[-1][7] if firsts and firsts[-1][6] == move else [move]
    test.assertEqual(ponder, line_of_move[1] if len(line_of_move) > 1 else None, line)
    return move


def timeless(infos):
    """The info lines' fields but the time and the speed, which vary."""
    return [info[:3] + info[4:5] + info[6:] for info in infos]


def check_lines(test, infos, fen=None, moves=()):
    """Each info line's moves are legal, one after the other, from the position."""
    for info in infos:
        for ply, move in enumerate(info[7]):
            test.assertIn(move, legal(list(moves) + info[7][:ply], fen),
                          "depth %d line %s" % (info[0], " ".join(info[7])))


def check_deepening(test, infos, best, fen=None, moves=()):
    """The info lines of a deepening search: one for each depth completed,
    1, 2, 3, ... in order, each a line of legal moves; the best move is the
    deepest depth's."""
    test.assertTrue(infos, "no info line, though depth 1 is always completed")
    test.assertEqual([info[0] for info in infos], list(range(1, len(infos) + 1)), infos)
    check_lines(test, infos, fen, moves)
    test.assertEqual(infos[-1][6], best)


def searched(test, fen, go="go", *commands):
    """A fresh engine that searches the position; returns the session, the
    info lines' fields, the move and the seconds that the go took. Every
    info line is a line of legal moves, the last one's first move the best."""
    session = Session(test, "uci", "isready")
    while session.read_line() != "readyok":
        pass
    infos, move, elapsed = session.search(*commands, "position fen " + fen, go)
    test.assertIn(move, legal([], fen))
    test.assertEqual(infos[-1][6], move)
    check_lines(test, infos, fen)
    return session, infos, move, elapsed


class HandshakeTest(unittest.TestCase):
    """Replies that need no search."""

    def test_uci_is_answered_with_the_names_and_uciok(self):
        session = Session(self)
        self.assertEqual(session.sync("uci"), UCI_REPLIES)
        session.finish()

    def test_help_names_the_option(self):
        ran = subprocess.run([TOLVANE, "--help"], capture_output=True, text=True,
                             timeout=REPLY_TIMEOUT)
        self.assertIn(ran.returncode, plain.exit_statuses(0))
        self.assertIn("--uci", ran.stdout)

    def test_the_commands_without_arguments(self):
        directory = os.path.dirname(TOLVANE)
        for name, opening, last in [("tolvane-uci", "uci\n", "uciok"),
                                    ("tolvane-xboard", "xboard\nprotover 2\n", "feature ")]:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as workdir:
                program = os.path.join(directory, name)
                ran = subprocess.run([program], input=opening + "quit\n", cwd=workdir,
                                     capture_output=True, text=True, timeout=REPLY_TIMEOUT)
                self.assertIn(ran.returncode, plain.exit_statuses(0))
                self.assertTrue(ran.stdout.splitlines()[-1].startswith(last), ran.stdout)
                self.assertTrue(os.path.exists(os.path.join(workdir, "tolvane.log")))
                version = subprocess.run([program, "--version"], capture_output=True, text=True,
                                         timeout=REPLY_TIMEOUT)
                self.assertIn(version.returncode, plain.exit_statuses(0))
                self.assertEqual(version.stdout, "tolvane %s\n" % VERSION)
                # Its own option is the command itself; any other is refused.
                own = "--uci" if name == "tolvane-uci" else "--full-protocol"
                again = subprocess.run([program, own], input=opening + "quit\n", cwd=workdir,
                                       capture_output=True, text=True, timeout=REPLY_TIMEOUT)
                self.assertIn(again.returncode, plain.exit_statuses(0))
                self.assertEqual(again.stdout, ran.stdout)
                for option in {"--uci", "--full-protocol", "-x"} - {own}:
                    refused = subprocess.run([program, option], input="quit\n", cwd=workdir,
                                             capture_output=True, text=True, timeout=REPLY_TIMEOUT)
                    self.assertIn(refused.returncode, plain.exit_statuses(2))
                    self.assertEqual(refused.stdout, "")

    def test_accepted_commands_send_nothing(self):
        session = Session(self)
        self.assertEqual(session.sync("ucinewgame", "debug on", "debug off", "register later",
                                      "register name Some Body code 1234", "stop", "ponderhit",
                                      "position startpos", ""), [])
        session.finish()

    def test_unknown_commands_and_options(self):
        texts = ["foo", "UCI", "Isready", "go2", "positionstartpos", "xboard", "protover 2",
                 "new", "e2e4", "u ci", "stop now"]
        session = Session(self)
        self.assertEqual(session.sync(*texts), ["info string unknown command: " + text
                                                for text in texts])
        self.assertEqual(session.sync("setoption name Hash value 16", "setoption name Ponder value true",
                                      "setoption name ponder value yes", "setoption name MultiPV",
                                      "setoption name MultiPV value 0",
                                      "setoption name multipv value 219",
                                      "setoption name MultiPV value 2x",
                                      "setoption name MultiPV value 218",
                                      "setoption name Random games value yes",
                                      "setoption name Random seed value 2147483647",
                                      "setoption name Random seed value -1",
                                      "setoption name Random seed value 0",
                                      "setoption name UCI_LimitStrength value 1",
                                      "setoption name UCI_Elo value 499",
                                      "setoption name uci_elo value 1301",
                                      "setoption name UCI_Elo value 1300", "setoption", "setoption x",
                                      "debug maybe"),
                         ["info string no such option: Hash",
                          "info string Ponder takes true or false, not yes",
                          "info string MultiPV takes 1 to 218, not ",
                          "info string MultiPV takes 1 to 218, not 0",
                          "info string MultiPV takes 1 to 218, not 219",
                          "info string MultiPV takes 1 to 218, not 2x",
                          "info string Random games takes true or false, not yes",
                          "info string Random seed takes 0 to 2147483646, not 2147483647",
                          "info string Random seed takes 0 to 2147483646, not -1",
                          "info string UCI_LimitStrength takes true or false, not 1",
                          "info string UCI_Elo takes 500 to 1300, not 499",
                          "info string UCI_Elo takes 500 to 1300, not 1301",
                          "info string setoption needs a name: ",
                          "info string setoption needs a name: x",
                          "info string debug takes on or off: debug maybe"])
        session.finish()

    def test_any_blanks_between_and_around_words(self):
        session = Session(self)
        self.assertEqual(session.sync("  uci ", "\tucinewgame", "  debug \t on  ", "   ",
                                      "setoption   name  Hash\tvalue 1"),
                         UCI_REPLIES + ["info string no such option: Hash"])
        _, move, _ = session.search("position \t startpos  moves e2e4 \t e7e5  ",
                                    "  go\tdepth   1 ")
        self.assertIn(move, legal(["e2e4", "e7e5"]))
        _, move, _ = session.search("position fen  " + SLOW_BLACK.replace(" ", "   "), "go depth 1")
        self.assertIn(move, legal([], SLOW_BLACK))
        session.finish()

    def test_isready_during_a_search_is_answered_at_once(self):
        session = Session(self, "position fen " + SLOW, "go infinite")
        infos = []
        self.assertEqual(session.sync(infos=infos), [])
        session.send("isready", "isready")
        replies = []
        while replies.count("readyok") < 2:
            line = session.read_line()
            if line.startswith("info depth "):
                infos.append(figures(self, line))
            else:
                replies.append(line)
        self.assertEqual(replies, ["readyok", "readyok"])
        infos, move, _ = session.search("stop", infos=infos)
        check_deepening(self, infos, move, SLOW)
        session.finish()


class PositionTest(unittest.TestCase):
    """position: what it sets up, draws into the log and refuses."""

    def test_positions_set_up_are_searched_and_drawn(self):
        game = ["e2e4", "e7e5", "g1f3", "b8c6"]
        session = Session(self)
        for commands, fen, moves in [(["position startpos"], START_FEN, []),
                                     (["position startpos moves " + " ".join(game)], START_FEN, game),
                                     (["position fen " + SLOW_BLACK], SLOW_BLACK, []),
                                     (["position fen " + START_FEN + " moves e2e4"], START_FEN, ["e2e4"])]:
            with self.subTest(commands=commands):
                infos, move, _ = session.search(*commands, "go depth 1")
                self.assertIn(move, legal(moves, fen))
        written = session.finish()
        # Each position is drawn when the game first reaches it, and the one
        # set up again when the game reaches no new one.
        expected = [squares_after(START_FEN, game[:plies]) for plies in range(0, 5)]
        expected += [squares_after(SLOW_BLACK, []), squares_after(START_FEN, []),
                     squares_after(START_FEN, ["e2e4"])]
        self.assertEqual(logged_boards(written), [drawing(squares) for squares in expected])

    def test_a_whole_game_in_one_line(self):
        # 300 plies, each a legal move picked by its place in the sorted list,
        # well over what one read of the engine takes.
        game = []
        while len(game) < 300:
            moves = sorted(legal(game))
            if not moves:
                break
            game.append(moves[len(game) * 7 % len(moves)])
        session = Session(self)
        line = "position startpos moves " + " ".join(game)
        self.assertGreater(len(line), 1100)
        self.assertEqual(session.sync(line), [])
        infos, move, _ = session.search(line, "go depth 2")
        self.assertIn(move, legal(game))
        written = session.finish()
        self.assertEqual(logged_boards(written)[-1], drawing(squares_after(START_FEN, game)))
        self.assertEqual(len(logged_boards(written)), len(game) + 1)

    def test_refused_fens_leave_no_position_until_a_good_one(self):
        placement = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"
        text = {"placement": "the placement is not eight ranks of eight squares",
                "side": "the side to move is not w or b",
                "castling": "the castling field is not - or K, Q, k and q at most once each",
                "en passant": "the en-passant field is not - or a square",
                "counters": "the text after the en-passant field is not the move counters",
                "kings": "each side needs one king",
                "pawn": "a pawn stands on the first or eighth rank",
                "check": "the side not to move is in check"}
        session = Session(self, "position startpos moves e2e4")
        for fen, why in [("8/8/8/8/8/8/8/8 w - - 0 1", "kings"),
                         ("4k3/8/8/8/8/8/8/4KK2 w - - 0 1", "kings"),
                         (placement + " x KQkq - 0 1", "side"), (placement + " W KQkq - 0 1", "side"),
                         ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1", "placement"),
                         ("", "placement"), ("junk moves e2e4", "placement"),
                         (placement + " w HAha - 0 1", "castling"),
                         ("4k3/8/8/8/8/8/8/4K2R w KK - 0 1", "castling"),
                         (placement + " w KQkq i6 0 1", "en passant"),
                         (placement + " w KQkq - 0 1 2", "counters"),
                         ("4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "pawn"),
                         ("4k3/8/8/8/8/8/8/4R1K1 w - - 0 1 moves", "check"),  # White could take the king
                         ("k7/8/8/8/8/8/8/7K w - - 0 1x", "counters")]:
            with self.subTest(fen=fen):
                reason = "illegal FEN (%s)" % text[why]
                shown = fen[:-len(" moves")] if fen.endswith(" moves") else fen.split(" moves")[0]
                # Never a move of the game before.
                self.assertEqual(session.sync("position fen " + fen, "go depth 2"),
                                 ["info string %s, no position until a good one: %s" % (reason, shown),
                                  "info string no position to search: " + reason, "bestmove 0000"])
        # As with no legal move, the bestmove of infinite and ponder waits.
        for go, end in [("go infinite", "stop"), ("go ponder depth 1", "ponderhit")]:
            with self.subTest(go=go):
                self.assertEqual(session.sync(go),
                                 ["info string no position to search: illegal FEN (%s)"
                                  % text["counters"]])
                self.assertEqual(session.sync(end), ["bestmove 0000"])
        self.assertEqual(session.sync("position", "position foo", "go", "position startpos junk"),
                         ["info string position needs startpos or fen, no position until a good "
                          "one: ",
                          "info string position needs startpos or fen, no position until a good "
                          "one: foo",
                          "info string no position to search: position needs startpos or fen",
                          "bestmove 0000",
                          "info string position takes moves after the position, not: junk"])
        # A good position again: the start position, from "position startpos junk".
        _, move, _ = session.search("go depth 1")
        self.assertIn(move, legal([]))
        session.finish()

    def test_rights_and_en_passant_that_cannot_be_are_dropped(self):
        dropped = "info string FEN cleaned, "
        rights = "castling rights %s dropped: the king or rook is not on its start square"
        square = "en-passant square %s dropped: no pawn has just advanced two squares past it"
        for fen, said, cleaned in [
                ("4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", rights % "KQkq", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"),
                ("r3k3/8/8/8/8/8/8/4K2R b KQkq - 0 1", rights % "Qk",
                 "r3k3/8/8/8/8/8/8/4K2R b Kq - 0 1"),
                ("4k3/8/8/8/8/8/8/4K3 w - e6 0 1", square % "e6", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"),
                # The pawn is there, but Black is to move: e3 was meant.
                ("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6 0 1", square % "e6",
                 "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"),
                ("4k2r/8/8/8/8/8/8/4K3 b Kk e3 0 1", rights % "K" + "; " + square % "e3",
                 "4k2r/8/8/8/8/8/8/4K3 b k - 0 1")]:
            with self.subTest(fen=fen):
                session = Session(self, "position startpos moves e2e4")
                self.assertEqual(session.sync("position fen " + fen), [dropped + said])
                _, move, _ = session.search("go depth 2")
                self.assertIn(move, legal([], cleaned))
                # And the moves after it are played from the cleaned position.
                self.assertEqual(session.sync("position fen %s moves %s" % (fen, move)),
                                 [dropped + said])
                written = session.finish()
                self.assertEqual(logged_boards(written)[-2:],
                                 [drawing(squares_after(cleaned, moves)) for moves in ([], [move])])

    def test_an_illegal_move_stops_the_position_before_it(self):
        for moves, kept in [("e2e4 e2e4 e7e5", ["e2e4"]), ("e2e4 e7e5 xx g1f3", ["e2e4", "e7e5"]),
                            ("e2e5", []), ("e2e4 e7e5q", ["e2e4"]), ("e2e4 E7E5", ["e2e4"]),
                            ("e2e4 e7e5 e1g1", ["e2e4", "e7e5"]), ("e2e4x", []),
                            ("e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1", None)]:
            with self.subTest(moves=moves):
                session = Session(self)
                replies = session.sync("position startpos moves " + moves)
                if kept is None:
                    kept = moves.split()
                    self.assertEqual(replies, [])
                else:
                    bad = moves.split()[len(kept)]
                    self.assertEqual(replies, ["info string illegal move %s, the position stops "
                                               "before it" % bad])
                _, move, _ = session.search("go depth 1")
                self.assertIn(move, legal(kept))
                session.finish()


class GoTest(unittest.TestCase):
    """go under each limit, never overstepped."""

    def test_depth_is_read_as_sd(self):
        nodes = []
        for depth in ["1", "2", "3", "4", "5", "2147483647", "99999999999999"]:
            with self.subTest(depth=depth):
                # One search to the depth, not deepened: one info line, at its end.
                session, [info], move, _ = searched(self, MANY_QUEENS, "go depth " + depth)
                self.assertEqual(info[0], min(int(depth), 4))
                nodes.append(info[4])
                session.finish()
        self.assertTrue(nodes[0] < nodes[1] < nodes[2] < nodes[3] == nodes[4] == nodes[5] == nodes[6],
                        nodes)

    def test_limits_are_never_overstepped(self):
        # Whether a search is cut short depends on how fast the machine is,
        # unless no time is left at all (or the node limit is passed at
        # once): then depth 1 alone is completed, the search of a fresh "go
        # depth 1", and nothing is reported of any other.
        reference, first, _, _ = searched(self, SLOW, "go depth 1")
        reference.finish()
        for go, seconds, first_only in [
                ("go movetime 50", 0.05, False), ("go movetime 0", 0, True),
                ("go movetime -5", 0, True), ("go movetime 1000", 1, False),
                ("go wtime 1000 btime 1 winc 0 binc 0", 1, False),
                ("go wtime 0 btime 100000", 0, True), ("go wtime -1 btime -1", 0, True),
                ("go wtime 60000 btime 55500 winc 1000 binc 1000 movestogo 30", 60, False),
                ("go wtime 5000 movestogo 1", 5, False),
                ("go movetime 50 depth 4 nodes 10", 0.05, True)]:
            with self.subTest(go=go):
                session, infos, move, elapsed = searched(self, SLOW, go)
                self.assertLess(elapsed, seconds + 1.0 * SLOWNESS)
                check_deepening(self, infos, move, SLOW)
                if first_only:
                    self.assertEqual(timeless(infos), timeless(first))
                self.assertLessEqual(len(infos), 4)
                if len(infos) == 4:
                    self.assertEqual((move, infos[-1][4]), bench_result(SLOW))
                session.finish()

    def test_only_the_side_to_moves_clock_counts(self):
        # Black's clock is empty, but White is to move: the whole search.
        session, infos, move, _ = searched(self, SLOW, "go wtime 600000 btime 0")
        check_deepening(self, infos, move, SLOW)
        self.assertEqual((len(infos), move, infos[-1][4]), (4,) + bench_result(SLOW))
        session.finish()

    def test_unhonoured_and_bad_arguments_are_said_and_change_nothing(self):
        # The search of "go nodes 10" alone, the one limit that is honoured.
        session, infos, move, _ = searched(
            self, MANY_QUEENS, "go nodes 10 mate 0 movetime abc wtime depth 0 movestogo 0 foo")
        alone, expected, _, _ = searched(self, MANY_QUEENS, "go nodes 10")
        self.assertEqual(timeless(infos), timeless(expected))
        alone.finish()
        lines = [line for line in session.received if line.startswith("info string")]
        self.assertEqual(lines, ["info string go mate must be 1 or more, ignored",
                                 "info string go movetime needs a number, not abc, ignored",
                                 "info string go wtime needs a number, ignored",
                                 "info string go depth must be 1 or more, ignored",
                                 "info string go movestogo must be 1 or more, ignored",
                                 "info string go: unknown argument foo, ignored"])
        session.finish()

    def test_searchmoves_limits_the_root_moves(self):
        for moves in [["a2a3"], ["a2a3", "h2h3"], ["g1f3", "b1c3", "e2e4"]]:
            with self.subTest(moves=moves):
                session, _, move, _ = searched(self, START_FEN, "go depth 2 searchmoves " +
                                                  " ".join(moves))
                self.assertIn(move, moves)
                session.finish()
        session, _, move, _ = searched(self, START_FEN, "go searchmoves e2e5 a7a6 depth 2")
        self.assertIn(move, legal([]))
        self.assertEqual([line for line in session.received if line.startswith("info string")],
                         ["info string searchmoves: e2e5 is no legal move, left out",
                          "info string searchmoves: a7a6 is no legal move, left out",
                          "info string searchmoves names no legal move: every move is searched"])
        session.finish()

    def test_mates_are_scored_and_found(self):
        for fen in [WHITE_MATES_IN_ONE, BLACK_MATES_IN_ONE]:
            with self.subTest(fen=fen):
                session, [info], move, _ = searched(self, fen)
                self.assertEqual(info[1:3], ["mate", 1])
                # The line ends at the mate.
                self.assertEqual(info[7], [move])
                self.assertEqual(legal([move], fen), set())
                session.finish()

    def test_a_mate_in_one_is_found_however_short_the_limit(self):
        # Depth 1, which nothing stops, knows a mate in one, as every depth does.
        for fen in [QUEEN_MATES_IN_ONE, WHITE_MATES_IN_ONE, BLACK_MATES_IN_ONE]:
            for go in ["go movetime 1", "go wtime 1 btime 1", "go wtime 0 btime 0", "go nodes 1"]:
                with self.subTest(fen=fen, go=go):
                    session, infos, move, _ = searched(self, fen, go)
                    self.assertEqual(infos[-1][1:3], ["mate", 1])
                    self.assertTrue(Stockfish.is_check([move], fen) and not legal([move], fen))
                    session.finish()

    def test_go_mate_searches_until_it_finds_the_mate_or_is_deep_enough(self):
        # A mate in N moves needs 2N + 1 plies, the king's capture included.
        for fen, go, depths, verdict in [
                (QUEEN_MATES_IN_ONE, "go mate 1", 1, "mate in 1 found"),
                (BLACK_MATES_IN_ONE, "go mate 3", 1, "mate in 1 found"),
                (ROOKS_MATE_IN_TWO, "go mate 2", 5, "mate in 2 found"),
                (ROOKS_MATE_IN_TWO, "go mate 1", 3, "no mate in 1 found, 3 plies searched"),
                (START_FEN, "go mate 2", 5, "no mate in 2 found, 5 plies searched")]:
            with self.subTest(fen=fen, go=go):
                session, infos, move, _ = searched(self, fen, go)
                check_deepening(self, infos, move, fen)
                self.assertEqual(len(infos), depths)
                if verdict.startswith("mate"):
                    self.assertEqual(infos[-1][1:3], ["mate", int(verdict.split()[2])])
                self.assertEqual([line for line in session.received
                                  if line.startswith("info string")], ["info string " + verdict])
                session.finish()

    def test_multipv_ranks_that_many_moves_best_first(self):
        for fen, count, ranked in [(START_FEN, 3, 3), (SLOW, 2, 2), (ONE_LEGAL_MOVE, 4, 1)]:
            with self.subTest(fen=fen, count=count):
                session = Session(self, "setoption name MultiPV value %d" % count)
                for go, depths in [("go depth 2", [2]),
                                   ("go wtime 3600000 btime 3600000", [1, 2, 3, 4])]:
                    infos, move, _ = session.search("position fen " + fen, go)
                    check_lines(self, infos, fen)
                    self.assertEqual([(info[0], info[8]) for info in infos],
                                     [(depth, rank) for depth in depths
                                      for rank in range(1, ranked + 1)])
                    last = infos[-ranked:]
                    self.assertEqual(move, last[0][6])
                    self.assertEqual(len({info[6] for info in last}), ranked)
                    scores = [info[2] if info[1] == "cp" else 100000 for info in last]
                    self.assertEqual(scores, sorted(scores, reverse=True))
                # One line again: the one search, its info line without a rank.
                session.sync("setoption name MultiPV value 1")
                infos, move, _ = session.search("ucinewgame", "position fen " + SLOW, "go depth 4")
                self.assertEqual([info[8] for info in infos], [0])
                session.finish()

    def test_random_games_start_each_game_from_the_seed_in_the_log(self):
        def play(*options, games=1):
            session = Session(self, *options)
            found = []
            for _ in range(games):
                infos, move, _ = session.search("ucinewgame", "position startpos", "go depth 4")
                found.append((move, infos[-1][4]))
            notes = [line for line in session.finish() if line.startswith("# ")]
            return found, notes

        # Seed 1 is a fresh process's sequence; each game starts from the seed again.
        for seed in [1, 3]:
            with self.subTest(seed=seed):
                found, notes = play("setoption name Random seed value %d" % seed,
                                    "setoption name Random games value true", games=2)
                self.assertEqual(found[0], found[1])
                self.assertEqual(found[0] == bench_result(START_FEN), seed == 1)
                self.assertEqual(notes, ["# random games: seed %d" % seed] * 3)
        # Without the option the game after ucinewgame draws on from the one before.
        found, notes = play(games=2)
        self.assertEqual((found[0], notes), (bench_result(START_FEN), []))
        self.assertNotEqual(found[1], found[0])
        # A seed from the clock, and the same game again from the seed logged:
        # the last, that of ucinewgame.
        found, notes = play("setoption name Random games value true")
        note = notes[-1]
        seed = int(note.split()[-1])
        self.assertTrue(1 <= seed <= 2147483646, note)
        again, _ = play("setoption name Random games value true",
                        "setoption name Random seed value %d" % seed)
        self.assertEqual(again, found)

    def test_a_position_drawn_by_the_rules_is_said_and_searched(self):
        # UCI has no claims: the GUI is told, and gets its move as ever.
        said = "info string the game is drawn: "
        knights = ["g1f3", "g8f6", "f3g1", "f6g8"]
        for position, moves, note in [
                ("startpos moves " + " ".join(knights * 2), knights * 2,
                 "the position stands for the third time"),
                ("fen 7k/8/8/6p1/8/8/1R6/K7 w - - 98 80 moves b2b3 h8g8", ["b2b3", "h8g8"],
                 "fifty moves without a capture or a pawn's move"),
                ("fen 8/8/4k3/8/8/4K3/4r3/7N w - - 0 1 moves e3e2", ["e3e2"],
                 "neither side can mate"),
                ("startpos moves " + " ".join((knights * 2)[:-1]), (knights * 2)[:-1], None),
                ("fen 7k/8/8/6p1/8/8/1R6/K7 w - - 98 80 moves b2b3", ["b2b3"], None)]:
            with self.subTest(position=position):
                fen = position[4:].split(" moves")[0] if position.startswith("fen") else None
                session = Session(self, "position " + position)
                _, move, _ = session.search("go depth 2")
                self.assertIn(move, legal(moves, fen))
                self.assertEqual([line for line in session.received
                                  if line.startswith("info string")],
                                 [said + note] if note else [])
                session.finish()

    def test_no_legal_move_gets_bestmove_0000(self):
        for fen, score, why in [(CHECKMATED, "mate 0", "checkmated"),
                                (STALEMATED, "cp 0", "stalemated")]:
            for go in ["go", "go depth 1", "go movetime 10"]:
                with self.subTest(fen=fen, go=go):
                    session = Session(self, "position fen " + fen, go)
                    self.assertEqual(session.sync(), ["info depth 0 score " + score,
                                                      "info string no legal move: the side to move "
                                                      "is " + why, "bestmove 0000"])
                    session.finish()

    def test_a_deepening_search_reports_each_depth_as_it_completes(self):
        # An analysis goes on past the depth until stop. Its depth 1 is the
        # search of a fresh "go depth 1", its depth 4 that of "go depth 4".
        session = Session(self, "position startpos", "go infinite")
        infos = []
        while len(infos) < 6:
            infos.append(figures(self, session.read_line()))
        infos, move, _ = session.search("stop", infos=infos)
        check_deepening(self, infos, move)
        self.assertEqual((infos[3][6], infos[3][4]), bench_result(START_FEN))
        session.finish()
        reference, first, _, _ = searched(self, START_FEN, "go depth 1")
        self.assertEqual(timeless(infos[:1]), timeless(first))
        reference.finish()

    def test_nodes_end_the_deepening_after_the_depth_that_passes_them(self):
        # Counted over the depths. No depth is cut short while the count has
        # not passed the limit, and none after the one that passes it is
        # completed; the depths completed are those of a search with no limit.
        session, whole, move, _ = searched(self, START_FEN, "go nodes 1000000000000")
        check_deepening(self, whole, move)
        self.assertEqual((len(whole), move, whole[-1][4]), (4,) + bench_result(START_FEN))
        session.finish()
        counts = list(itertools.accumulate(info[4] for info in whole))
        for limit in sorted({1, counts[-1] - 1, *counts, *(count + 1 for count in counts[:-1])}):
            with self.subTest(limit=limit):
                session, infos, move, _ = searched(self, START_FEN, "go nodes %d" % limit)
                check_deepening(self, infos, move)
                least = max([1] + [depth for depth, count in enumerate(counts, 1) if count <= limit])
                most = min([4] + [depth for depth, count in enumerate(counts, 1) if count > limit])
                self.assertTrue(least <= len(infos) <= most, (least, most, counts, infos))
                self.assertEqual(timeless(infos), timeless(whole[:len(infos)]))
                self.assertEqual([line for line in session.received
                                  if line.startswith("info string")], [])
                session.finish()


def play_random_mover(test, session, engine_is_white, seed):
    """A whole game of the session's engine, searching with a plain go,
    against a seeded random mover; returns its moves."""
    def engine_move(game):
        infos, move, _ = session.search(
            " ".join(["position startpos"] + (["moves"] + game if game else [])), "go")
        test.assertEqual(infos[-1][6], move)
        return move

    return full.play_random_mover(test, engine_move, engine_is_white, seed)


class GameTest(unittest.TestCase):
    def test_whole_games_against_a_random_mover(self):
        for engine_is_white, seed in [(False, 1), (True, 2)]:
            with self.subTest(engine_is_white=engine_is_white):
                session = Session(self, "uci", "ucinewgame")
                self.assertEqual(session.sync()[-1], "uciok")

                game = play_random_mover(self, session, engine_is_white, seed)
                session.finish()
                print("\nUCI game, engine %s: %d plies, %s"
                      % ("White" if engine_is_white else "Black", len(game),
                         "mate" if Stockfish.is_check(game) else "stalemate"), file=sys.stderr)


class LevelTest(unittest.TestCase):
    """UCI_LimitStrength and UCI_Elo: levels that play whole games and mate."""

    def test_the_lowest_and_highest_levels_mate_a_random_mover(self):
        for rating, engine_is_white, seed in [(500, False, 1), (1300, True, 2)]:
            with self.subTest(rating=rating):
                session = Session(self, "setoption name UCI_LimitStrength value true",
                                  "setoption name UCI_Elo value %d" % rating, "ucinewgame")

                game = play_random_mover(self, session, engine_is_white, seed)
                session.finish()
                self.assertTrue(Stockfish.is_check(game), " ".join(game))
                self.assertEqual(len(game) % 2 == 1, engine_is_white, " ".join(game))

    def test_a_level_is_played_only_with_limit_strength_on(self):
        # UCI_Elo alone, and the limit turned off again, leave the engine's own move.
        for options in [["setoption name UCI_Elo value 500"],
                        ["setoption name UCI_LimitStrength value true",
                         "setoption name UCI_Elo value 500",
                         "setoption name UCI_LimitStrength value false"]]:
            with self.subTest(options=options):
                session = Session(self, *options)
                infos, move, _ = session.search("position startpos", "go depth 4")
                session.finish()
                self.assertEqual((move, infos[-1][4]), bench_result(START_FEN))
        # The lowest level mates in one, never the stalemate beside it, on any clock.
        session = Session(self, "setoption name UCI_LimitStrength value true",
                          "setoption name UCI_Elo value 500")
        for go in ["go movetime 1", "go wtime 0 btime 0", "go depth 1", "go"]:
            infos, move, _ = session.search("position fen 7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", go)
            self.assertEqual((move, infos[-1][1:3]), ("f1f8", ["mate", 1]), go)
        session.finish()


class StopTest(unittest.TestCase):
    """infinite, ponder, ponderhit and stop: exactly one bestmove, after stop."""

    def wait_for_info(self, session):
        """Reads to the first info line; returns its fields, in a list."""
        while not (line := session.read_line()).startswith("info depth "):
            self.assertFalse(line.startswith("bestmove"), line)
        return [figures(self, line)]

    def test_infinite_and_ponder_wait_for_stop_though_the_search_has_ended(self):
        # An analysis goes on past its depth; a ponder search ends at it.
        for go in ["go infinite depth 1", "go ponder depth 1", "go ponder movetime 10 depth 1",
                   "go infinite movetime 10", "go ponder wtime 10 btime 10 depth 1"]:
            with self.subTest(go=go):
                session = Session(self, "position startpos", go)
                infos = self.wait_for_info(session)
                # Anything sent so far is before readyok; no bestmove among it.
                self.assertEqual(session.sync(infos=infos), [])
                self.assertEqual(session.sync("position fen " + SLOW, "ucinewgame", infos=infos), [])
                [best] = session.sync("stop", infos=infos)
                check_deepening(self, infos, MOVE.fullmatch(best).group(1))
                if "ponder" in go:
                    self.assertEqual(len(infos), 1)
                self.assertEqual(session.sync("stop", "ponderhit"), [])
                session.finish()

    def test_stop_sends_the_best_move_so_far_at_once(self):
        for fen in [SLOW, SLOW_BLACK]:
            with self.subTest(fen=fen):
                session = Session(self, "position fen " + fen)
                infos, move, _ = session.search("go infinite", "stop")
                self.assertIn(move, legal([], fen))
                # Stopped at any depth: the move of the deepest completed, and
                # the fourth, if completed, the bench's search.
                check_deepening(self, infos, move, fen)
                if len(infos) >= 4:
                    self.assertEqual((infos[3][6], infos[3][4]), bench_result(fen))
                self.assertEqual(session.sync("stop"), [])
                session.finish()

    def test_ponderhit_plays_on_the_clock(self):
        for go, whole in [("go ponder", True), ("go ponder movetime 100000", True),
                          ("go ponder wtime 0 btime 0", False), ("go ponder movetime 1", False)]:
            with self.subTest(go=go):
                session = Session(self, "position fen " + SLOW, go)
                infos, move, _ = session.search("ponderhit")
                self.assertIn(move, legal([], SLOW))
                check_deepening(self, infos, move, SLOW)
                self.assertEqual(len(infos) == 4, whole)
                if whole:
                    self.assertEqual((move, infos[-1][4]), bench_result(SLOW))
                self.assertEqual(session.sync("ponderhit", "stop"), [])
                session.finish()
        # A ponder search that ended before the hit moves at once. Its depth's
        # figures come a moment before its end, so the hit may come between
        # them: the move then follows readyok.
        session = Session(self, "position startpos", "go ponder depth 1")
        [info] = self.wait_for_info(session)
        replies = session.sync("ponderhit") or [session.read_line()]
        self.assertEqual(replies, ["bestmove " + info[6]])
        self.assertEqual(session.sync(), [])
        session.finish()

    def test_go_during_a_search_ends_it_with_its_move_first(self):
        session = Session(self, "position fen " + SLOW, "go infinite")
        infos = []
        self.assertEqual(session.sync(infos=infos), [])
        infos, first, _ = session.search("go depth 1", infos=infos)
        self.assertIn(first, legal([], SLOW))
        check_deepening(self, infos, first, SLOW)
        infos, second, _ = session.search()
        self.assertIn(second, legal([], SLOW))
        self.assertEqual([info[0] for info in infos], [1])
        self.assertEqual(session.sync(), [])
        session.finish()

    def test_a_position_during_a_search_leaves_it_alone(self):
        session = Session(self, "position fen " + SLOW, "go")
        infos, move, _ = session.search("position startpos moves e2e4", "ucinewgame")
        self.assertEqual((move, infos[-1][4]), bench_result(SLOW))
        session.finish()


class EndTest(unittest.TestCase):
    """quit, the end of input and SIGTERM, also during a search."""

    def test_quit_during_a_search(self):
        for go in ["go", "go infinite", "go ponder", "go movetime 100000"]:
            with self.subTest(go=go):
                session = Session(self, "position fen " + SLOW, go)
                self.assertEqual(session.sync(infos=[]), [])
                session.finish()
                self.assertEqual([line for line in session.received if line.startswith("bestmove")],
                                 [])

    def test_the_end_of_input_answers_the_search_that_runs(self):
        # A search that waits for stop ends as at stop; any other within its own
        # limits, whole at a depth. Then the engine ends; idle, it just ends.
        # DEPTHS: those of the info lines of a search not deepened, else None.
        for position, go, whole, depths in [("startpos", "go depth 4", False, [4]),
                                            ("fen " + SLOW, "go", True, [4]),
                                            ("fen " + SLOW, "go depth 2", False, [2]),
                                            ("fen " + SLOW, "go wtime 30 btime 30", False, None),
                                            ("fen " + SLOW, "go movetime 200", False, None),
                                            ("fen " + SLOW, "go infinite", False, None),
                                            ("fen " + SLOW, "go ponder wtime 30 btime 30", False, None),
                                            ("fen " + CHECKMATED, "go infinite", False, []),
                                            ("startpos", None, False, None)]:
            with self.subTest(position=position, go=go):
                session = Session(self, "uci", "position " + position, *([go] if go else []))
                session.finish(None)
                replies = session.received[len(UCI_REPLIES):]
                if go is None:
                    self.assertEqual(replies, [])
                    continue
                fen = START_FEN if position == "startpos" else position[4:]
                self.assertEqual([line for line in replies if line.startswith("bestmove")],
                                 [replies[-1]])
                move = replies[-1][9:] if replies[-1] == "bestmove 0000" else \
                    best_move(self, replies[-1], infos_of(self, replies))
                self.assertIn(move, legal([], fen) or {"0000"})
                infos = [figures(self, line) for line in replies if INFO.fullmatch(line)]
                if depths is None:
                    check_deepening(self, infos, move, fen)
                else:
                    self.assertEqual([info[0] for info in infos], depths)
                if whole:
                    self.assertEqual((move, infos[-1][4]), bench_result(SLOW))

    def test_sigterm_ends_the_engine_with_status_0(self):
        for commands in [[], ["position fen " + SLOW, "go infinite"]]:
            with self.subTest(commands=commands):
                session = Session(self, "uci", *commands)
                self.assertEqual(session.sync(infos=[]), UCI_REPLIES)
                session.process.send_signal(signal.SIGTERM)
                if plain.UNDER_WINE:
                    # Ended at once: the log has every command, and every reply
                    # but perhaps readyok, whose log line comes after it.
                    log = plain.killed_by_sigterm(self, session.process, session.log_path)
                    self.assertEqual([line[2:] for line in log if line.startswith("> ")],
                                     session.sent)
                    written = [line[2:] for line in log if line.startswith("< ")]
                    self.assertEqual(written[:len(session.received) - 1], session.received[:-1])
                    continue
                # An analysis may have sent the figures of a depth meanwhile.
                session.finish_unread(session.process.wait(timeout=REPLY_TIMEOUT))


class SameSearchTest(unittest.TestCase):
    def test_same_move_and_nodes_as_the_bench_from_a_fresh_process(self):
        # Searched to the depth at once, or deepened on a clock that leaves
        # time for every depth however slow the build or the machine (an hour
        # each: two minutes for the move): the same search at depth 4.
        positions = bench_positions() + full.SAME_SEARCH_OTHERS
        self.assertGreaterEqual(len(positions), 10)
        for name, fen in positions:
            for go in ["go depth 4", "go", "go wtime 3600000 btime 3600000"]:
                with self.subTest(name=name, go=go):
                    session, infos, move, _ = searched(self, fen, go)
                    if go.startswith("go wtime"):
                        check_deepening(self, infos, move, fen)
                    else:
                        self.assertEqual(len(infos), 1)
                    self.assertEqual(infos[-1][0], 4)
                    self.assertEqual((move, infos[-1][4]), bench_result(fen))
                    session.finish()


class PythonChessTest(unittest.TestCase):
    """The sessions that python-chess 1.11 sends, line for line, as a
    logging fake engine saw them, and as it sends them for the two options
    that tolvane declares, MultiPV and Ponder."""

    def start(self):
        session = Session(self, "uci")
        while session.read_line() != "uciok":
            pass
        return session

    def new_game(self, session, position):
        session.send("ucinewgame", "isready")
        self.assertEqual(session.read_line(), "readyok")
        return session.search(position, "go movetime 100")

    def test_a_game_of_moves(self):
        session = self.start()
        game = []
        _, move, _ = self.new_game(session, "position startpos")
        game.append(move)
        # A move time makes the engine's moves depend on the machine's speed,
        # so the game may end early.
        for ply in range(12):
            choices = sorted(legal(game))
            if not choices:
                break
            game.append(choices[ply % len(choices)])
            if not legal(game):
                break
            infos, move, elapsed = session.search("position startpos moves " + " ".join(game),
                                                  "go movetime 100")
            self.assertIn(move, legal(game))
            check_deepening(self, infos, move, moves=game)
            self.assertLess(elapsed, 0.1 + 1.0 * SLOWNESS)
            game.append(move)
        session.finish()

    def test_a_game_from_a_fen_with_clocks_depth_and_nodes(self):
        session = self.start()
        fen = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3"
        _, move, _ = self.new_game(session, "position fen " + fen)
        game = [move, sorted(legal([move], fen))[0]]
        infos, move, _ = session.search("position fen %s moves %s" % (fen, " ".join(game)),
                                        "go wtime 60000 btime 55500 winc 1000 binc 1000 movestogo 30")
        self.assertIn(move, legal(game, fen))
        check_deepening(self, infos, move, fen, game)
        # No depth after the one whose nodes, counted over the depths, pass 10000.
        infos, move, _ = session.search("position fen " + fen, "go depth 5 nodes 10000")
        check_deepening(self, infos, move, fen)
        self.assertLessEqual(sum(info[4] for info in infos[:-1]), 10000)
        session.finish()

    def test_the_documented_analysis_loop_ends(self):
        # for info in engine.analysis(board): if info.get("depth", 0) > 5: break
        session = self.start()
        session.send("position startpos", "go infinite")
        infos = []
        while not infos or infos[-1][0] <= 5:
            infos.append(figures(self, session.read_line()))
        infos, move, _ = session.search("stop", infos=infos)
        check_deepening(self, infos, move)
        session.finish()

    def test_analyse_with_multipv_gives_that_many_lines(self):
        # engine.analyse(board, Limit(depth=4), multipv=3)
        session = self.start()
        infos, move, _ = session.search("setoption name MultiPV value 3", "position startpos",
                                        "go depth 4")
        self.assertEqual([info[8] for info in infos], [1, 2, 3])
        self.assertEqual(len({info[6] for info in infos}), 3)
        self.assertEqual(move, infos[0][6])
        session.finish()

    def test_play_with_ponder_ponders_on_the_expected_reply(self):
        # engine.play(board, Limit(white_clock=..., black_clock=...), ponder=True), twice
        session = self.start()
        session.send("setoption name Ponder value true", "ucinewgame", "isready")
        self.assertEqual(session.read_line(), "readyok")
        game = []
        for _ in range(2):
            session.send("position startpos" + (" moves " + " ".join(game) if game else ""),
                         "go wtime 60000 btime 60000")
            while not (best := session.read_line()).startswith("bestmove "):
                pass
            move, ponder = MOVE.fullmatch(best).groups()
            self.assertIsNotNone(ponder, best)
            self.assertIn(ponder, legal(game + [move]))
            game.append(move)
            # It ponders on the expected reply until the next play, which stops it.
            session.send("position startpos moves " + " ".join(game + [ponder]),
                         "go ponder wtime 60000 btime 60000")
            infos = []
            self.assertEqual(session.sync(infos=infos), [])
            _, pondered, _ = session.search("stop", infos=infos)
            self.assertIn(pondered, legal(game + [ponder]))
            game.append(sorted(legal(game))[0])
        session.finish()

    def test_analysis_stopped_early_sends_stop_twice(self):
        session = self.start()
        session.send("ucinewgame", "isready")
        self.assertEqual(session.read_line(), "readyok")
        infos, move, _ = session.search("position fen " + SLOW, "go infinite", "stop", "stop")
        self.assertIn(move, legal([], SLOW))
        check_deepening(self, infos, move, SLOW)
        # An analysis stopped once it has gone past its depth.
        session.send("position startpos moves e2e4", "go infinite depth 2")
        infos = []
        while len(infos) < 3:
            infos.append(figures(self, session.read_line()))
        infos, move, _ = session.search("stop", "stop", infos=infos)
        check_deepening(self, infos, move, moves=["e2e4"])
        self.assertEqual(session.sync(), [])
        session.finish()
        self.assertEqual(len([line for line in session.received if line.startswith("bestmove")]), 2)

    def test_quit_during_a_search(self):
        session = self.start()
        self.new_game(session, "position startpos")
        session.send("position startpos moves e2e4", "go movetime 100000")
        session.finish()


class HostileTest(unittest.TestCase):
    """Whatever arrives, the engine never crashes or hangs and answers isready."""

    def test_a_carriage_return_ends_a_line(self):
        # Alone, or in a run with the newline that may follow: one line end.
        # Each one written apart, so a line end may come across two reads.
        session = Session(self)
        unknown = "info string unknown command: "
        for data, commands, replies in [
                (b"uci\rfoo\r", ["uci", "foo"],
                 UCI_REPLIES + [unknown + "foo"]),
                (b"bar\r\r\n", ["bar"], [unknown + "bar"]),
                (b"\nbaz\r\r", ["", "baz"], [unknown + "baz"]),
                ((b"qux\r", b"\n\r\nquux\n"), ["qux", "", "quux"], [unknown + "qux", unknown + "quux"]),
                (b"position startpos moves e2e4\re7e5\r\n", ["position startpos moves e2e4", "e7e5"],
                 [unknown + "e7e5"])]:
            with self.subTest(data=data):
                for chunk in data if isinstance(data, tuple) else (data,):
                    session.send_bytes(chunk, [])
                    time.sleep(0.05)
                session.sent += commands
                self.assertEqual(session.sync(), replies)
        infos, move, _ = session.search("go depth 1")
        self.assertIn(move, legal(["e2e4"]))
        session.finish()

    def test_a_line_of_up_to_64_mib_is_read_whole(self):
        # A long game as python-chess sends it, its words padded with blanks to
        # a line of 2.1 MB, then of 64 MiB exactly: the same search as the short line's.
        moves = ["g1f3", "g8f6", "f3g1", "f6g8"] * 30 + ["e2e4"]
        short = Session(self)
        infos, move, _ = short.search("position startpos moves e2e4", "go depth 4")
        expected = (timeless(infos), move)
        short.finish()
        for size in [2_100_000, LINE_SIZE]:
            with self.subTest(size=size):
                line = "position startpos moves"
                gap = (size - len(line) - len("".join(moves))) // len(moves)
                line += "".join(" " * gap + move for move in moves)
                line += " " * (size - len(line))
                session = Session(self, line)
                infos, move, _ = session.search("go depth 4")
                self.assertEqual((timeless(infos), move), expected)
                self.assertEqual([line for line in session.received if "info string" in line], [])
                written = session.finish()
                self.assertEqual(logged_boards(written)[-1],
                                 drawing(squares_after(START_FEN, moves)))

    def test_a_line_of_over_64_mib_is_refused_whole(self):
        # Never carried out in part: the position stays the start.
        line = "position startpos moves e2e4" + " " * LINE_SIZE + "e7e5"
        session = Session(self, "position startpos moves d2d4")
        session.send_bytes(line.encode() + b"\n", [line[:40] + "..."])
        self.assertEqual(session.sync(), ["info string a line of over 64 MiB is not read: "
                                          + line[:40] + "..."])
        infos, move, _ = session.search("go depth 1")
        self.assertIn(move, legal(["d2d4"]))
        session.finish()

    def test_junk_never_stops_it(self):
        lines = ["position fen 8/8/8/8/8/8/8/8 w - - 0 1", "go depth 2", "go movetime abc",
                 "go wtime", "go depth -3", "go movetime 99999999999999999999999",
                 "go wtime -99999999999999 btime -99999999999999",
                 "position startpos moves " + "e2e4 " * 500, "position fen", "position fen  moves",
                 "position startpos moves e2e4\0e7e5", "\0", "go\0 infinite", "stop\r",
                 "\x80\xff\x01", "setoption name", "go searchmoves", "go searchmoves zz",
                 "go ponder", "ponderhit", "ponderhit", "go infinite", "isready", "stop", "stop",
                 "position fen " + "k" * 3000, "go " * 3000, "uci"]
        session = Session(self)
        for line in lines:
            with self.subTest(line=line[:40]):
                session.send(line)
                if line == "isready":
                    # Its own readyok comes first; else each later sync would
                    # end at the readyok before its own.
                    while session.read_line() != "readyok":
                        pass
                session.sync()
        replies = session.sync("stop", "uci")
        self.assertEqual(replies[-1], "uciok", replies)
        session.finish()
        # Every go got one bestmove: a later go or stop ends the one before.
        bestmoves = [line for line in session.received if line.startswith("bestmove")]
        self.assertEqual(len(bestmoves), sum(1 for line in lines if logged(line).startswith("go")))


if __name__ == "__main__":
    TOLVANE, full.BENCH, plain.STOCKFISH, SLOWNESS = (os.path.abspath(sys.argv[1]),
                                                      os.path.abspath(sys.argv[2]),
                                                      sys.argv[3], float(sys.argv[4]))
    full.TOLVANE = TOLVANE
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[5:])
    finally:
        if Stockfish.judge is not None:
            Stockfish.judge.close()
