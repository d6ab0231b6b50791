#!/usr/bin/env python3
"""Runs tolvane-perft as its users do: bad arguments get one line on stderr and
exit status 2; good ones get the counts on stdout; --help and --version their
texts on stdout and status 0.

Usage: perft_cli_test.py TOLVANE_PERFT VERSION
"""

import os
import signal
import subprocess
import sys
import unittest

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
PERFT = None
VERSION = None
# Now and then Wine's server ends an exiting process with SIGKILL; what it
# printed is checked all the same.
UNDER_WINE = os.environ.get("TOLVANE_UNDER_WINE") == "1"


class Result:
    """A run's output, its line ends as Linux prints them, and its status,
    with Wine's SIGKILL at exit taken for the status expected."""

    def __init__(self, completed, expected):
        self.stdout = completed.stdout
        self.stderr = completed.stderr
        self.returncode = completed.returncode
        if UNDER_WINE and self.returncode == -signal.SIGKILL:
            self.returncode = expected


def run(*args, expected=0):
    # Text mode reads the Windows build's CRLF line ends as Linux's.
    return Result(subprocess.run([PERFT, *args], capture_output=True, text=True, timeout=60,
                                 stdin=subprocess.DEVNULL), expected)


class BadArguments(unittest.TestCase):
    CASES = {
        "no arguments": [],
        "no depth": [START],
        "negative depth": [START, "-1"],
        "depth not a number": [START, "x"],
        "depth too deep": [START, "11"],
        "depth with a sign": [START, "+3"],
        "empty depth": [START, ""],
        "unknown option": [START, "1", "--divid"],
        "too many arguments": [START, "1", "--divide", "extra"],
        "nine squares on a rank": ["rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "1"],
        "digit 9": ["rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "1"],
        "cut short": ["rnbqkbnr/pppppppp/8/8", "1"],
        "no side to move": ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "1"],
        "empty string": ["", "1"],
        "line break in the text": ["8/8\n/8", "1"],
        "a second king with a castling right": ["4k3/8/8/8/8/8/1K6/R3K3 w Q - 0 1", "2"],
        "pawn on the eighth rank": ["P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "2"],
        "castling without the rook": ["4k3/8/8/8/8/8/8/4K3 w K - 0 1", "2"],
        "en passant with no pawn": ["4k3/8/8/8/8/8/8/4K3 w - e6 0 1", "2"],
    }

    def test_each_gets_one_line_and_status_2(self):
        for name, args in self.CASES.items():
            with self.subTest(name):
                result = run(*args, expected=2)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("tolvane-perft: "), result.stderr)


class HelpAndVersion(unittest.TestCase):
    def test_help_is_the_usage_on_stdout(self):
        result = run("--help")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertTrue(result.stdout.startswith("Usage: tolvane-perft FEN DEPTH [--divide]"),
                        result.stdout)
        for option in ("--divide", "--help", "--version"):
            self.assertRegex(result.stdout, rf"\n  {option} ")

    def test_version_is_one_line(self):
        result = run("--version")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(result.stdout, f"tolvane-perft {VERSION}\n")

    def test_an_option_after_them_is_no_option(self):
        for args in (["--help", "1"], ["--version", "--help"], ["--Help"]):
            with self.subTest(args):
                result = run(*args, expected=2)
                self.assertEqual((result.returncode, result.stdout), (2, ""))


def fields(stdout):
    return dict(line.split(": ", 1) for line in stdout.splitlines() if ": " in line)


class Counts(unittest.TestCase):
    def test_plain_count(self):
        result = run(START, "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        out = fields(result.stdout)
        self.assertEqual(out["nodes"], "8902")
        self.assertRegex(out["time"], r"^\d+\.\d{3} s$")
        self.assertRegex(out["nps"], r"^\d+$")

    def test_depth_zero_is_the_position_itself(self):
        self.assertEqual(fields(run(START, "0").stdout)["nodes"], "1")

    def test_move_counters_may_be_left_out(self):
        self.assertEqual(fields(run(START.rsplit(" ", 2)[0], "2").stdout)["nodes"], "400")

    def test_divide_lists_root_moves_in_list_order(self):
        result = run("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "2", "--divide")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        divide = [line.split(": ") for line in lines[: lines.index("")]]
        self.assertEqual(
            [move for move, _ in divide if move.startswith("e1")],
            ["e1c1", "e1g1", "e1d2", "e1f2", "e1d1", "e1f1", "e1e2"],
        )
        self.assertEqual(dict(divide)["e1g1"], "23")
        total = sum(int(count) for _, count in divide)
        self.assertEqual(total, 568)
        self.assertEqual(fields(result.stdout)["nodes"], str(total))

    def test_checkmate_has_no_moves(self):
        mated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
        self.assertEqual(fields(run(mated, "1").stdout)["nodes"], "0")
        self.assertEqual(run(mated, "3", "--divide").stdout.splitlines()[0], "")


if __name__ == "__main__":
    PERFT = sys.argv.pop(1)
    VERSION = sys.argv.pop(1)
    unittest.main()
