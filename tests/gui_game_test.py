#!/usr/bin/env python3
"""The reading of PyChess's log in gui_game.py, on lines as PyChess writes
them: a promotion (b7a8=Q) is tolvane's coordinate move (b7a8q), which the
judge finds legal; a move that is not legal still fails the game.

Usage: gui_game_test.py STOCKFISH
"""

import sys
import types
import unittest

import gui_game
from judge import Stockfish

JUDGE = None


def log_line(ply, move, source):
    """A line of PyChess's debug log for a move made."""
    return (f"20:14:42.740 Default DEBUG: GameModel.run: id=139892696539776, "
            f"players=[tolvane 1.2.0, tolvane 1.2.0], self.ply={ply}: got move={move} "
            f"from {source}")


def record(*moves):
    """PyChess's record of the moves, the first two from its book."""
    text = "\n".join(log_line(ply, move, "book" if ply < 2 else "tolvane 1.2.0")
                     for ply, move in enumerate(moves))
    program = types.SimpleNamespace(log_text=lambda: text,
                                    args=types.SimpleNamespace(colour="black"))
    return gui_game.made_moves(program)


class PyChessNotation(unittest.TestCase):
    def test_moves_in_coordinate_notation(self):
        cases = {"f7f8=Q": "f7f8q", "a2a1=N": "a2a1n", "h7h8=R": "h7h8r", "c2c1=B": "c2c1b",
                 "e1g1": "e1g1", "e7e8q": "e7e8q", "None": "None"}
        for logged, expected in cases.items():
            with self.subTest(logged):
                self.assertEqual(gui_game.coordinate_move(logged), expected)

    def test_a_promotion_is_a_legal_move(self):
        made = record("e2e4", "d7d5", "e4d5", "c7c6", "d5c6", "g8f6", "c6b7", "b8d7", "b7a8=Q")
        self.assertEqual(made[-1], ("8", "b7a8q", "tolvane-second"))
        self.assertEqual(made[0][2], "book")
        game = gui_game.judge_record(made, JUDGE)
        self.assertEqual(game[-1], "b7a8q")

    def test_an_illegal_move_fails(self):
        for moves in (["e2e4", "d7d5", "e4e5", "d5d4", "e5e6", "d4d3", "e6f7", "e8d7", "f7g8=K"],
                      ["e2e4", "e7e5", "e1g1"]):
            with self.subTest(moves[-1]), self.assertRaises(SystemExit):
                gui_game.judge_record(record(*moves), JUDGE)


if __name__ == "__main__":
    JUDGE = Stockfish(sys.argv.pop(1))
    try:
        unittest.main()
    finally:
        JUDGE.close()
