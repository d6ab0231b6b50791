#!/usr/bin/env python3
"""The Windows build's log against the Linux build's: the same sessions of
the three front ends, run by both programs on pipes, give the same replies,
byte for byte, and the same log, byte for byte but for where the input
thread's lines fall among the others. Each session waits for the engine's
move after every search of its own, so that what it plays and says does not
hang on when a command comes.

Usage: same_log_test.py WINDOWS_TOLVANE LINUX_TOLVANE STOCKFISH
Exits with 77 (skipped) when there is no LINUX_TOLVANE.
"""

import os
import sys
import time
import unittest

import program_test as plain
from full_protocol_test import CHECKMATED, STALEMATED, WHITE_MATES_IN_ONE
from program_test import Stockfish

WINDOWS_TOLVANE = ""
LINUX_TOLVANE = ""
TIMEOUT = 120.0


class Run(plain.Engine):
    """One program on pipes in a directory of its own, fed in steps."""

    def step(self, data, until):
        """Sends the bytes and reads the replies up to the first line that
        starts with until, or until that many lines if it is a number."""
        self.send_bytes(data)
        deadline = time.monotonic() + TIMEOUT
        lines = []
        while len(lines) != until if isinstance(until, int) else \
                not (lines and lines[-1].startswith(until)):
            while b"\n" not in self.unread:
                if not self.receive(deadline - time.monotonic()):
                    raise AssertionError("no reply to %r within %.0f s; received %r"
                                         % (data, TIMEOUT, self.unread))
            line, self.unread = self.unread.split(b"\n", 1)
            lines.append(line.decode("latin-1"))
        return lines

    def end(self):
        """Ends the session with quit; returns the status, output and log."""
        self.send_bytes(b"quit\n")
        self.process.stdin.close()
        self.output += self.process.stdout.read()
        self.process.stdout.close()
        status = self.process.wait(timeout=TIMEOUT)
        with open(self.log_path, "rb") as log:
            return status, self.output, log.read()


def plain_session(step):
    step(b"protover 2\r\n", 1)
    # Ctrl-Z and other bytes, an empty line, and a line handed out in pieces.
    step(b"ju\x1ank\n\x1a\r\n\x80\xff\x01\n\n" + b"x" * 2500 + b"\n", 7)
    step(b"new\n", 0)
    game = []
    for _ in range(5):
        game.append(sorted(Stockfish.legal_moves(game))[0])
        game.append(step(game[-1].encode() + b"\r\n", "move ")[-1][5:])
    step(b"e2e5\nnew\nwhite\ne2e4\nblack\n", 1)
    step(b"go\n", "Error")
    step(b"white\ngo\n", "move ")


def full_session(step):
    step(b"xboard\r\nprotover 2\r\n", "feature ")
    step(b"new\nforce\ne2e4\ne7e5\nusermove g1f3\nundo\nremove\nundo\nping 1\n", "pong 1")
    step(b"setboard 8/8/8 w - - 0 1\nsetboard %s\ngo\n" % WHITE_MATES_IN_ONE.encode(), "1-0 ")
    step(b"a2a3\nnew\nsd 2\ne2e4\n", "move ")
    step(b"hint\nju\x1ank\n\x1a\nping 4\x1a\nping 5\r\n", "pong 5")
    step(b"new\nedit\n#\nKe1\nPe2\nc\nKe8\n.\ngo\n", "move ")
    step(b"setboard %s\ngo\n" % CHECKMATED.encode(), "0-1 ")
    step(b"result 0-1 {Black mates}\ne2e4\nping 6\n", "pong 6")


def uci_session(step):
    step(b"uci\r\n", "uciok")
    step(b"setoption name Hash value 16\nucinewgame\nposition startpos moves e2e4 e7e5\n"
         b"position fen 8/8/8 w - - 0 1\nposition startpos moves e2e4 e2e4\nisready\n", "readyok")
    for fen in [CHECKMATED, STALEMATED]:
        step(b"position fen %s\ngo depth 3\n" % fen.encode(), "bestmove ")
    step(b"ju\x1ank\n\x1a\nstop\r\nposition startpos moves e2e4\0e7e5\nisready\x1a\nisready\n",
         "readyok")


def log_lines(log):
    """The log's lines, each with its line end, those of the input thread
    apart: it logs each command as it reads it, ahead of the main loop, so
    that its lines may fall elsewhere among the others from one run to the
    next, on either system."""
    lines = log.splitlines(keepends=True)
    return ([line for line in lines if line.startswith(b"> ")],
            [line for line in lines if not line.startswith(b"> ")])


class SameLogTest(unittest.TestCase):
    def test_the_same_sessions_give_the_same_replies_and_log(self):
        for option, session in [([], plain_session), (["--full-protocol"], full_session),
                                (["--uci"], uci_session)]:
            with self.subTest(option=option):
                ends = []
                for program in [LINUX_TOLVANE, WINDOWS_TOLVANE]:
                    run = Run(self, option, program=program)
                    session(run.step)
                    ends.append(run.end())
                (linux_status, linux_output, linux_log), (status, output, log) = ends
                self.assertEqual(linux_status, 0)
                self.assertIn(status, plain.exit_statuses(0))
                self.assertEqual(output, linux_output)
                self.assertEqual(len(log), len(linux_log))
                self.assertEqual(log_lines(log), log_lines(linux_log))


if __name__ == "__main__":
    WINDOWS_TOLVANE, LINUX_TOLVANE = (os.path.abspath(path) for path in sys.argv[1:3])
    plain.STOCKFISH = sys.argv[3]
    if not os.access(LINUX_TOLVANE, os.X_OK):
        print("skipped: no Linux build at %s" % LINUX_TOLVANE)
        sys.exit(77)
    try:
        unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
    finally:
        if Stockfish.judge is not None:
            Stockfish.judge.close()
