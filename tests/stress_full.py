"""The full protocol (tolvane --full-protocol) for the stress test: a model of the
program that the log must agree with, and a generator of sessions that mix every
command of the protocol with junk. stress.py --full runs them."""

import collections
import re
import subprocess

from chess_model import (BISHOP, BLACK, EMPTY, FEN_REFUSALS, KNIGHT, PAWN, PIECE_LETTERS, QUEEN,
                         ROOK, START, WHITE, Position, has_move_shape, is_move_text, read_fen)
from reply_forms import Replies
from stress import Optional

REPLIES = Replies("full")
FEATURES = REPLIES.text("features")
THINKING = REPLIES["thinking"]
MAX_DEPTH = 4
INT32_MIN, INT32_MAX = -2 ** 31, 2 ** 31 - 1
MATE = 100000

# Understood, and nothing here depends on them: the word alone or with arguments.
IGNORED = [b"xboard", b"accepted", b"rejected", b"hard", b"easy", b"random",
           b"computer", b"name", b"rating", b"ics", b"memory", b"cores", b"egtpath", b"option",
           b"pause", b"resume", b"bk", b"nps", b"lift", b"put", b"hover", b"."]


# Reading numbers as the protocol gives them --------------------------------


def read_integer(text):
    """A decimal integer that fits 32 bits, perhaps signed; None otherwise. As
    strtoll, blanks other than a space may come before it."""
    if not text or text[:1] == b" ":
        return None
    match = re.fullmatch(rb"[\t\n\v\f\r ]*([+-]?[0-9]+)", text)
    if not match:
        return None
    value = int(match.group(1))
    return value if INT32_MIN <= value <= INT32_MAX else None


def read_thousandths(text, stop, largest):
    """A number such as 12, 12.5 or .5 in thousandths, and the rest of the text
    from the first character of stop; None when it is none or above largest."""
    match = re.match(rb"([0-9]*)(?:\.([0-9]*))?", text)
    whole, fraction = match.group(1), match.group(2) or b""
    rest = text[match.end():]
    if not whole + fraction or (rest and rest[:1] not in [bytes([c]) for c in stop]):
        return None
    value = int(whole or b"0") * 1000 + int((fraction + b"000")[:3])
    return (value, rest) if value <= largest else None


def read_seconds(text):
    read = read_thousandths(text, b"", INT32_MAX)
    return read[0] if read and read[0] > 0 else None


def is_level(arguments):
    fields = arguments.split(b" ", 2)
    if len(fields) != 3:
        return False
    moves = read_thousandths(fields[0], b" ", 1000000 * 1000)
    if not moves or moves[0] % 1000:
        return False
    minutes = read_thousandths(fields[1] + b" ", b": ", INT32_MAX // 60)
    if not minutes:
        return False
    base = minutes[0] * 60
    if minutes[1][:1] == b":":
        seconds = read_thousandths(minutes[1][1:], b" ", 59999)
        if not seconds or seconds[1] != b" ":
            return False
        base += seconds[0]
    elif minutes[1] != b" ":
        return False
    increment = read_thousandths(fields[2], b"", INT32_MAX)
    return bool(increment) and base <= INT32_MAX


def arguments_of(text, word):
    """The arguments when the text is the word alone or followed by a blank."""
    if text == word:
        return b""
    if text.startswith(word + b" "):
        return text[len(word) + 1:]
    return None


# The program, as a model ----------------------------------------------------


def halfmove_clock_of(fen):
    """The halfmove clock of a FEN that may be played, 0 when it has none."""
    counters = fen.split()[4:5]
    return min(int(counters[0]), 1000000) if counters else 0


def is_dead(position):
    """Neither side can mate: kings alone, but for one knight or bishop, or for
    bishops all on squares of one colour."""
    pieces = [(square, code if code <= 6 else code - 6)
              for square, code in enumerate(position.squares) if code != EMPTY]
    if any(kind in (PAWN, ROOK, QUEEN) for _, kind in pieces):
        return False
    knights = sum(1 for _, kind in pieces if kind == KNIGHT)
    colours = {(square // 8 + square % 8) % 2 for square, kind in pieces if kind == BISHOP}
    bishops = sum(1 for _, kind in pieces if kind == BISHOP)
    return len(colours) <= 1 if knights == 0 else knights + bishops == 1


def is_irreversible(before, after):
    """The move between the positions took a piece or moved a pawn."""
    count = lambda position: sum(1 for code in position.squares if code != EMPTY)
    return count(after) < count(before) or any(
        code in (PAWN, PAWN + 6) and after.squares[square] != code
        for square, code in enumerate(before.squares))


def draw_rule(positions, clock):
    """The rule that draws the game at its last position, which has a legal
    move: 'material', 'repetition' or 'fifty'; None when none does."""
    if is_dead(positions[-1]):
        return "material"
    if positions.count(positions[-1]) >= 3:
        return "repetition"
    for before, after in zip(positions, positions[1:]):
        clock = 0 if is_irreversible(before, after) else clock + 1
    return "fifty" if clock >= 100 else None


DRAW_LINES = {"material": b"1/2-1/2 {Insufficient material}",
              "repetition": b"1/2-1/2 {Draw by repetition}",
              "fifty": b"1/2-1/2 {50 move rule}"}


class History:
    """A game kept as its positions, the current one last, and search, the index
    of the command that started the running search, or -1; the full protocol's
    and UCI's games are kept so."""

    @property
    def searching(self):
        return self.search >= 0

    @property
    def position(self):
        return self.positions[-1]


class FullGame(History, collections.namedtuple(
        "FullGame", "positions white_is_human black_is_human analysing over posting depth "
                    "editing edit_colour edit_board pongs search analysis search_depth "
                    "shows reported found hurried clock")):
    """pongs: the pongs held while the engine thinks of its move; analysis: whether
    the running search is analysis, which goes depth by depth until stopped;
    shows: whether a search that goes depth by depth (as one under a clock does)
    shows each depth, as analysis does and as posting did when it began;
    reported: the last depth shown, whose move found holds; hurried: "?" came
    during the search, which a search to its depth alone, cut short, ends
    without a thinking line; clock: the halfmove clock of the first position."""

    def is_engine_side(self, side):
        return (self.white_is_human if side == WHITE else self.black_is_human) == 0

    def thinks_of_own_move(self):
        return self.searching and not self.analysis

    @property
    def is_due(self):
        """An analysis owes no answer of its own."""
        return self.thinks_of_own_move()


NEW_FULL_GAME = FullGame((START,), 1, 0, 0, 0, 0, MAX_DEPTH, 0, WHITE, START, (), -1, 0, 0, 0, 0,
                         "", 0, 0)


class FullModel:
    """What the full front end replies and logs, command by command."""

    START = NEW_FULL_GAME

    def __init__(self, rules):
        self.rules = rules
        self.fens = {}

    # What the rules say.

    def has_legal_move(self, position):
        return bool(self.rules.legal_moves(position))

    def result_line(self, position):
        if position.is_in_check():
            return b"0-1 {Black mates}" if position.side == WHITE else b"1-0 {White mates}"
        return b"1/2-1/2 {Stalemate}"

    def is_well_formed(self, fen):
        """The project's FEN check, as tolvane-perft applies it."""
        if fen not in self.fens:
            run = subprocess.run([self.rules.perft, fen, "0"], capture_output=True, timeout=60)
            self.fens[fen] = run.returncode == 0
        return self.fens[fen]

    def read_fen(self, fen):
        """As chess_model.read_fen, held to the project's own FEN check: a FEN
        taken as it is is one that tolvane-perft accepts, one cleaned or refused
        (but for a check) one that it refuses, and a cleaned position's FEN one
        that it accepts."""
        position, said = read_fen(fen)
        if b"\0" in fen:
            return position, said
        if position is None:
            agrees = said == FEN_REFUSALS["check"] or not self.is_well_formed(fen)
        else:
            agrees = self.is_well_formed(fen) == (said == b"") and \
                self.is_well_formed(position.fen().encode())
        if not agrees:
            raise AssertionError("tolvane-perft and the model differ on %r" % fen)
        return position, said

    def playable(self, fen):
        """The position of a FEN that setboard takes, cleaned, or None."""
        return self.read_fen(fen)[0]

    # The steps the commands share; each gives the game and what is logged.

    @staticmethod
    def abandon(game):
        return game._replace(search=-1, pongs=(), reported=0, found="", hurried=0), \
            [b"pong " + p for p in game.pongs]

    def start_search(self, game, analysis, index):
        game, logged = self.abandon(game)
        return game._replace(search=index, analysis=analysis, search_depth=game.depth,
                             shows=int(analysis or game.posting)), logged

    def restart_analysis(self, game, index):
        if game.analysing and self.has_legal_move(game.position):
            return self.start_search(game, 1, index)
        return game, []

    def start_turn(self, game, index):
        if game.analysing:
            return self.restart_analysis(game, index)
        if not game.over and game.is_engine_side(game.position.side):
            return self.start_search(game, 0, index)
        return game, []

    def report_game_end(self, game):
        if game.analysing:
            return game, []
        if self.has_legal_move(game.position):
            rule = draw_rule(game.positions, game.clock)
            return (game._replace(over=1), [DRAW_LINES[rule]]) if rule else (game, [])
        return game._replace(over=1), [self.result_line(game.position)]

    def set_position(self, game, position, index, clock=0):
        game, logged = self.abandon(game)
        game = game._replace(positions=(position,), over=0, editing=0, clock=clock)
        game, more = self.restart_analysis(game, index)
        return game, logged + [position.squares] + more

    def user_move(self, game, text, index):
        move = None
        if is_move_text(text):
            move = text[:4].decode() + text[4:].decode().lower()
        if move is None or move not in self.rules.legal_moves(game.position):
            return game, [b"Illegal move: " + text]
        game, logged = self.abandon(game)
        game = game._replace(positions=game.positions + (game.position.make(move),))
        logged.append(game.position.squares)
        game, more = self.report_game_end(game)
        logged += more
        game, more = self.start_turn(game, index)
        return game, logged + more

    def edit_line(self, game, text, index):
        """The game and the log after a line of edit mode, or None when it is none."""
        board = game.edit_board
        if text == b"c":
            return game._replace(edit_colour=BLACK if game.edit_colour == WHITE else WHITE), []
        if text == b"#":
            return game._replace(edit_board=board._replace(squares=(EMPTY,) * 64)), []
        if text == b".":
            edited = Position.set_up(board.squares, board.side)
            game = game._replace(editing=0)
            if self.playable(edited.fen().encode()) is None:
                return game, [b"tellusererror Illegal position"]
            return self.set_position(game, edited, index)
        if len(text) == 3 and text[:1] in b"PNBRQKx" and 97 <= text[1] <= 104 and \
                49 <= text[2] <= 56:
            square = (text[1] - 97) * 8 + text[2] - 49
            piece = EMPTY if text[:1] == b"x" else \
                PIECE_LETTERS.index(chr(text[0])) + (0 if game.edit_colour == WHITE else 6)
            squares = list(board.squares)
            squares[square] = piece
            return game._replace(edit_board=board._replace(squares=tuple(squares))), []
        return None

    def dispatch(self, game, text, index):
        """Returns the game after command number index and what the main loop logs
        for it: the replies (bytes) and the board drawings (the squares drawn)."""
        if game.editing:
            edited = self.edit_line(game, text, index)
            if edited is not None:
                return edited
        invalid = [b"Error (invalid argument): " + text]
        if (arguments := arguments_of(text, b"protover")) is not None:
            return game, [FEATURES] if read_integer(arguments) is not None else invalid
        if text == b"new":
            game, logged = self.abandon(game)
            game = game._replace(positions=(START,), white_is_human=1, black_is_human=0, over=0,
                                 editing=0, depth=MAX_DEPTH, clock=0)
            game, more = self.restart_analysis(game, index)
            return game, logged + [START.squares] + more
        if text == b"force":
            logged = []
            if game.thinks_of_own_move():
                game, logged = self.abandon(game)
            return game._replace(white_is_human=1, black_is_human=1), logged
        if text in (b"go", b"playother"):
            if game.analysing:
                return game, [b"Error (command not legal now): " + text]
            side = game.position.side
            engine = side if text == b"go" else BLACK if side == WHITE else WHITE
            logged = []
            if game.thinks_of_own_move() and engine != side:
                game, logged = self.abandon(game)
            game = game._replace(white_is_human=int(engine != WHITE),
                                 black_is_human=int(engine != BLACK))
            if not game.thinks_of_own_move():
                game, more = self.start_turn(game, index)
                logged += more
            return game, logged
        if text in (b"white", b"black"):
            side = WHITE if text == b"white" else BLACK
            game = game._replace(white_is_human=int(side == BLACK),
                                 black_is_human=int(side == WHITE))
            if game.position.side == side:
                return game, []
            game, logged = self.abandon(game)
            game = game._replace(positions=game.positions[:-1] + (game.position.with_side(side),))
            game, more = self.restart_analysis(game, index)
            return game, logged + more
        if (arguments := arguments_of(text, b"usermove")) is not None:
            return self.user_move(game, arguments, index)
        if has_move_shape(text):
            return self.user_move(game, text, index)
        if (arguments := arguments_of(text, b"setboard")) is not None:
            position = self.playable(arguments)
            if position is None:
                return game, [b"tellusererror Illegal position"]
            return self.set_position(game, position, index, halfmove_clock_of(arguments))
        if text == b"edit":
            return game._replace(editing=1, edit_colour=WHITE, edit_board=game.position), []
        if text in (b"undo", b"remove"):
            plies = 1 if text == b"undo" else 2
            if len(game.positions) <= plies:
                return game, [b"Error (command not legal now): " + text]
            game, logged = self.abandon(game)
            game = game._replace(positions=game.positions[:-plies], over=0)
            game, more = self.restart_analysis(game, index)
            return game, logged + [game.position.squares] + more
        if (arguments := arguments_of(text, b"ping")) is not None:
            number = read_integer(arguments)
            if number is None:
                return game, invalid
            pong = str(number).encode()
            if game.thinks_of_own_move():
                return game._replace(pongs=game.pongs + (pong,)), []
            return game, [b"pong " + pong]
        if (arguments := arguments_of(text, b"level")) is not None:
            return game, [] if is_level(arguments) else invalid
        if (arguments := arguments_of(text, b"st")) is not None:
            return game, [] if read_seconds(arguments) is not None else invalid
        if (arguments := arguments_of(text, b"sd")) is not None:
            depth = read_integer(arguments)
            if depth is None or depth < 1:
                return game, invalid
            return game._replace(depth=min(depth, MAX_DEPTH)), []
        for word in (b"time", b"otim"):
            if (arguments := arguments_of(text, word)) is not None:
                return game, [] if read_integer(arguments) is not None else invalid
        if (arguments := arguments_of(text, b"variant")) is not None:
            return game, [] if arguments == b"normal" else invalid
        if text in (b"post", b"nopost"):
            return game._replace(posting=int(text == b"post")), []
        if text == b"analyze":
            logged = []
            if game.thinks_of_own_move():
                game, logged = self.abandon(game)
            game = game._replace(white_is_human=1, black_is_human=1, analysing=1)
            game, more = self.restart_analysis(game, index)
            return game, logged + more
        if text == b"exit":
            if game.analysing:
                game, logged = self.abandon(game)
                return game._replace(analysing=0), logged
            return game, []
        if text == b"hint":
            if game.searching or game.over or game.is_engine_side(game.position.side) or \
                    not self.has_legal_move(game.position):
                return game, []
            return game, [frozenset(b"Hint: " + move.encode()
                                    for move in self.rules.legal_moves(game.position))]
        if text == b"?":
            return game._replace(hurried=int(game.thinks_of_own_move())), []
        if arguments_of(text, b"result") is not None:
            game, logged = self.abandon(game)
            return game._replace(over=1), logged
        if (arguments := arguments_of(text, b"option")) is not None:
            for name, lowest, highest, known in [(b"MultiPV=", 1, 218, 1),
                                                 (b"Random games=", 0, 1, 0),
                                                 (b"Random seed=", 0, 2147483646, None),
                                                 (b"Resign=", 0, 1, 0),
                                                 (b"Resign Threshold=", 100, 100000, None),
                                                 (b"UCI_LimitStrength=", 0, 1, 0),
                                                 (b"UCI_Elo=", 500, 1300, None)]:
                if arguments.startswith(name):
                    value = arguments[len(name):]
                    if not re.fullmatch(rb"[+-]?[0-9]+", value) or \
                            not lowest <= int(value) <= highest:
                        return game, [b"Error (invalid argument): " + text]
                    if known is not None and int(value) != known:
                        raise ValueError("the model knows one line a depth, of one sequence")
                    return game, []
        if text == b"draw":
            # Taken when the engine's last search saw its game lost, which the
            # model does not follow.
            return game, [] if game.over else [Optional(lambda line: line == b"offer draw")]
        if any(arguments_of(text, word) is not None for word in IGNORED):
            return game, []
        if text == b"quit":
            return self.abandon(game)
        return game, [b"Error (unknown command): " + text]

    def finish(self, game, is_end_of_input):
        """What the program logs as it ends: quit abandons the search; the end of
        input abandons an analysis, but owes the engine's own move (None)."""
        if is_end_of_input and game.thinks_of_own_move():
            return None
        return self.abandon(game)[1]

    def answers(self, game, upcoming):
        """The ways the running search's answer may begin the upcoming replies."""
        position = game.position
        legal = self.rules.legal_moves(position)
        lines = list(upcoming)
        ways = []
        # The next depth of a search that shows its depths, and goes on.
        if lines and game.shows and THINKING.fullmatch(lines[0]):
            shown = self.thinking_move(game, lines[0], legal, game.reported + 1)
            if shown is not None and (game.analysis or game.reported < game.search_depth):
                ways.append((game._replace(reported=game.reported + 1, found=shown), (lines[0],)))
        if game.analysis:
            return ways
        thinking = None
        if lines and THINKING.fullmatch(lines[0]):
            thinking = self.thinking_move(game, lines[0], legal, game.search_depth)
            if thinking is None:
                return ways
        # Posting, a search that has shown no depth shows the one that found its move.
        if game.posting and legal and not thinking and not game.reported and game.shows and \
                not game.hurried:
            return ways
        # After the depths it showed, the move is that of the last.
        if not thinking and game.reported and lines and lines[0] != b"move " + game.found.encode():
            return ways
        prefix = (lines[0],) if thinking else ()
        rest = lines[len(prefix):]
        after, pongs = self.abandon(game)
        if not legal:
            if thinking:
                return ways
            return ways + [(after._replace(over=1), (self.result_line(position), *pongs))]
        if not rest or not rest[0].startswith(b"move "):
            return ways
        move = rest[0][5:].decode("latin-1")
        if move not in legal or (thinking and thinking != move):
            return ways
        after = after._replace(positions=game.positions + (position.make(move),))
        expected = prefix + (rest[0], after.position.squares)
        after, end = self.report_game_end(after)
        return ways + [(after, expected + tuple(end) + tuple(pongs))]

    def thinking_move(self, game, line, legal, depth):
        """The move of a thinking line in the protocol's form for the running
        search at that depth, its line legal, or None."""
        ply, score, _, nodes, move, rest = THINKING.fullmatch(line).groups()
        score = abs(int(score))
        if int(ply) != depth or int(nodes) < 1 or move.decode() not in legal or \
                (score >= MATE and not MATE < score <= MATE + depth):
            return None
        position = game.position
        for text in [move] + rest.split():
            if text.decode() not in self.rules.legal_moves(position):
                return None
            position = position.make(text.decode())
        return move.decode()

    @staticmethod
    def is_answer(line):
        return line.startswith(b"move ") or b"{" in line or bool(THINKING.fullmatch(line))


# Sessions ------------------------------------------------------------------

# Positions for setboard, toward the cases where the rules and the end of a game
# are easy to get wrong.
GOOD_FENS = [
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    b"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    b"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    b"8/2P5/8/8/8/8/5p2/K1k5 w - - 0 1",
    b"7k/5Q2/6K1/8/8/8/8/8 w - - 0 1",          # White mates in one or stalemates
    b"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",          # Black is stalemated
    b"R6k/6pp/8/8/8/8/8/6K1 b - - 0 1",         # Black is mated
    b"6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1",       # White is mated
    b"k7/8/1K6/8/8/8/8/7R w - - 0 1",
    b"4k3/8/8/8/8/8/8/4K2R w K - 12 40",
    b"r3k3/8/8/8/8/8/8/4K3 b q - 0 1",
    b"8/8/8/3k4/8/8/8/3K4 w - -",
    b"8/8/8/4k3/8/8/3BK3/8 w - - 0 1",          # drawn: neither side can mate
    b"4k3/8/8/8/8/8/8/R3K3 w Q - 99 80",        # a quiet move draws by fifty moves
    b"4k3/8/8/2n5/8/8/8/R3K3 b Q - 98 80",      # two quiet plies do
    b"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
]
BAD_FENS = [
    b"", b"garbage", b"8/8/8/8/8/8/8/8 w - - 0 1",
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
    b"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",
    b"Pnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    b"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1",          # the side not to move is in check
    b"4k3/4R3/8/8/8/8/8/4K3 w KQkq - 0 1",       # and rights to drop
    b"4k3/8/8/8/8/8/8/4KK2 w - - 0 1",
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 extra",
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR  w KQkq - 0 1",
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -3 1",
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1",
    b"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1",
    b"4k3/8/8/8/8/8/8/4K2R w KK - 0 1",
    b"4k3/8/8/8/8/8/8/4K3 w - i6 0 1",
    b"4k3/8/8/8/8/8/8/4K3 w - - 0 1 2",
    b"4k3/8/8/8/8/8/8/P3K3 w KQkq - 0 1",
]
# Positions whose castling rights or en-passant square the placement cannot
# have: they are dropped, and the position is played.
CLEANED_FENS = [
    b"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1",
    b"4k3/8/8/8/8/8/8/4K3 w K - 0 1",
    b"4k3/8/8/8/8/8/8/4K3 w - e6 0 1",
    b"r3k3/8/8/8/8/8/8/4K2R b KQkq e3 0 1",
    b"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6 0 1",
    b"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBN1 w KQkq d6 0 3",
]
NUMBERS = [b"0", b"1", b"7", b"007", b"-5", b"+3", b"2147483647", b"-2147483648", b"2147483648",
           b"99999999999999999999", b"abc", b"", b"1 2", b" 4", b"1.5", b"0x10"]
SECONDS = [b"0.05", b"0.01", b"0.2", b"1", b".5", b"0", b"-1", b"abc", b"", b"0.0001",
           b"2147483.647", b"2147483.648", b"1e3", b"5 s"]
LEVELS = [b"40 5 0", b"0 2 12", b"40 0:30 0", b"1 0.5 0.1", b"0 0:05 0", b"0 0 0", b"0 0:00 0", b"40 5",
          b"a b c", b"40 5:60 0", b"-1 5 0", b"99999999 5 0", b"40 5 0 7", b"40.0 5 0",
          b"40 99999999 0", b"0 0 0.02", b""]
SILENT = [b"xboard", b"accepted ping", b"rejected analyze", b"draw", b"hard", b"easy", b"random",
          b"computer", b"name someone", b"rating 2000 1800", b"ics -", b"variant normal",
          b"memory 64", b"cores 2", b"egtpath syzygy /tmp", b"option Foo=1", b"option MultiPV=1",
          b"option Random games=0", b"option Random seed=5", b"option Resign=0",
          b"option Resign Threshold=500", b"option UCI_LimitStrength=0", b"option UCI_Elo=800",
          b"pause", b"resume", b"bk",
          b"nps 100000", b"lift e2", b"put e4", b"hover e4", b"."]
# The options' bad values.
BAD_OPTIONS = [b"option MultiPV=0", b"option MultiPV=x", b"option Random games=2",
               b"option Random seed=-1", b"option Random seed=", b"option Resign=x",
               b"option Resign Threshold=99", b"option UCI_LimitStrength=2",
               b"option UCI_Elo=499", b"option UCI_Elo=1301"]
UNKNOWN = [b"Protover 2", b"NEW", b"new ", b" new", b"go ", b"quit ", b"QUIT", b"usermove",
           b"usermove e2e4 e7e5", b"e2e", b"e9e8", b"i2i4", b"a0a1", b"st", b"sdx 3", b"ping",
           b"variant crazyhouse", b"variant", b"time", b"otim -", b"level", b"setboard",
           b"edit now", b"undo 2", b"analyze now", b"?? ", b"exit 1", b"pingpong 3"]
EDIT_LINES = [b"#", b"c", b"Ke1", b"Ke8", b"Qd1", b"Ra1", b"Rh8", b"Pa2", b"Pe7", b"Nb8",
              b"Ba3", b"xe1", b"xa1", b"Pa1", b"Kh4", b"Zz9", b"Ki9", b"Pe"]


class FullSession:
    """The session generator's steps for the full protocol; mixed into stress.Session."""

    OPTIONS = ["--full-protocol"]
    REPLIES = REPLIES
    MODEL = FullModel
    MARKER = (b"ping 424242", b"pong 424242")
    GREETING = (0.8, [b"xboard", b"protover 2"])
    CR_LINE_ENDS = True
    LINE_ENDS = ([b"\n", b"\r\n", b"\r", b"\r\r\n", b"\r\r"], [60, 15, 10, 10, 5])
    ENDINGS = (["quit", "end of input", "quit and more", "end of input at once"], [35, 30, 10, 25])

    def set_up(self):
        r = self.random
        if r.random() < 0.5:
            self.add_line(r.choice([b"post", b"nopost", b"st 0.05", b"sd 2", b"level 40 5 0",
                                    b"time 500", b"sd 4"]))
        if r.random() < 0.3:
            self.play_opening()

    def ask_for_search(self):
        if self.guess.analysing or self.random.random() < 0.5:
            move = self.legal_move_text()
            if move:
                self.add_line(move)
        else:
            self.add_line(b"go")

    def step(self):
        r = self.random
        kind = r.choices(
            ["move", "usermove", "illegal", "decorated", "force", "go", "playother", "white",
             "black", "new", "setboard", "bad setboard", "undo", "remove", "ping", "sd", "st",
             "level", "clock", "post", "analyze", "exit", "hint", "?", "result", "edit",
             "silent", "protover", "unknown", "empty", "long", "bytes", "flood", "interrupt"],
            [22, 8, 6, 2, 3, 6, 2, 1, 1, 2, 3, 2, 4, 2, 6, 2, 2, 2, 3, 2, 2, 2, 2, 2, 1, 2,
             3, 1, 3, 1, 1, 1, 1, 1])[0]
        if kind in ("move", "usermove"):
            move = self.legal_move_text() or b"e2e4"
            self.add_line(move if kind == "move" else b"usermove " + move)
        elif kind == "illegal":
            self.add_line(r.choice([b"", b"usermove "]) + self.illegal_move())
        elif kind == "decorated":
            move = self.legal_move_text() or b"e2e4"
            self.add_line(r.choice([b"", b"usermove "]) + move +
                          r.choice([b" ", b"x", b"Q", b"qq", b"+"]))
        elif kind in ("force", "go", "playother", "white", "black", "new", "undo", "remove",
                      "exit", "hint", "?"):
            self.add_line(kind.encode())
        elif kind == "setboard":
            fens = GOOD_FENS + CLEANED_FENS + [p.fen().encode()
                                               for p in self.guess.positions[-3:]]
            self.add_line(b"setboard " + r.choice(fens))
        elif kind == "bad setboard":
            self.add_line(b"setboard " + r.choice(BAD_FENS))
        elif kind == "ping":
            number = str(r.randint(1, 1000)).encode() if r.random() < 0.7 else r.choice(NUMBERS)
            self.add_line(b"ping " + number)
        elif kind == "sd":
            self.add_line(b"sd " + r.choice([b"1", b"2", b"3", b"4", b"8"] + NUMBERS))
        elif kind == "st":
            self.add_line(b"st " + r.choice(SECONDS))
        elif kind == "level":
            self.add_line(b"level " + r.choice(LEVELS))
        elif kind == "clock":
            self.add_line(r.choice([b"time ", b"otim "]) +
                          r.choice([b"30000", b"500", b"100", b"-500"] + NUMBERS))
        elif kind == "post":
            self.add_line(r.choice([b"post", b"nopost"]))
        elif kind == "analyze":
            self.add_line(b"analyze")
            for _ in range(r.randint(0, 4)):
                self.add_line(r.choice([self.legal_move_text() or b"undo", b"undo", b".",
                                        b"go", b"playother", b"ping 5", b"new", b"hint"]))
            if r.random() < 0.6:
                self.add_line(b"exit")
        elif kind == "result":
            self.add_line(r.choice([b"result 1-0 {White mates}", b"result 1/2-1/2 {Draw}",
                                    b"result *", b"result"]))
        elif kind == "edit":
            self.add_line(b"edit")
            for _ in range(r.randint(0, 8)):
                self.add_line(r.choice(EDIT_LINES))
            if r.random() < 0.9:
                self.add_line(b".")
        elif kind == "silent":
            self.add_line(r.choice(SILENT if r.random() < 0.8 else BAD_OPTIONS))
        elif kind == "protover":
            self.add_line(b"protover " + r.choice([b"2", b"2", b"1", b"x", b""]))
        elif kind == "unknown":
            self.add_line(r.choice(UNKNOWN))
        else:
            self.junk(kind)
        self.pause()
