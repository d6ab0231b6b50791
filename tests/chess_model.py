"""The position and the rules of chess as tolvane keeps them, modelled for the
tests: a board that plays coordinate moves by the program's rules, its legal
moves, and Rules, which checks them against tolvane-perft and stockfish. The
models of the front ends (stress.py, stress_full.py, stress_uci.py) and the
end-to-end tests follow their games with it."""

import collections
import re
import subprocess

from judge import Stockfish

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
PIECE_LETTERS = " PNBRQKpnbrqk"
EMPTY, PAWN, KNIGHT, BISHOP, ROOK, QUEEN, KING = range(7)
WHITE, BLACK = 1, 2


class Position(collections.namedtuple("Position", "squares side castling en_passant")):
    """squares: 64 piece codes indexed file * 8 + rank; castling: KQkq flags."""

    @staticmethod
    def from_fen(fen):
        placement, side, castling, en_passant = fen.split()[:4]
        squares = [EMPTY] * 64
        for row, text in enumerate(placement.split("/")):
            file = 0
            for c in text:
                if c.isdigit():
                    file += int(c)
                else:
                    squares[file * 8 + 7 - row] = PIECE_LETTERS.index(c)
                    file += 1
        flags = tuple(int(c in castling) for c in "KQkq")
        file = -1 if en_passant == "-" else ord(en_passant[0]) - ord("a")
        return Position(tuple(squares), WHITE if side == "w" else BLACK, flags, file)

    @staticmethod
    def set_up(squares, side):
        """The position of a board set up square by square, as the program's edit
        mode takes it: each castling where the king and that rook stand on their
        first squares, and no en passant."""
        castling = tuple(int(squares[k] == king and squares[r] == rook)
                         for k, r, king, rook in ((32, 56, KING, ROOK), (32, 0, KING, ROOK),
                                                  (39, 63, KING + 6, ROOK + 6),
                                                  (39, 7, KING + 6, ROOK + 6)))
        return Position(tuple(squares), side, castling, -1)

    def fen(self):
        rows = []
        for rank in range(7, -1, -1):
            row, gap = "", 0
            for file in range(8):
                piece = self.squares[file * 8 + rank]
                if piece == EMPTY:
                    gap += 1
                    continue
                row += (str(gap) if gap else "") + PIECE_LETTERS[piece]
                gap = 0
            rows.append(row + (str(gap) if gap else ""))
        castling = "".join(c for c, flag in zip("KQkq", self.castling) if flag) or "-"
        en_passant = "-"
        if self.en_passant >= 0:
            en_passant = "abcdefgh"[self.en_passant] + ("6" if self.side == WHITE else "3")
        return f"{'/'.join(rows)} {'w' if self.side == WHITE else 'b'} {castling} {en_passant} 0 1"

    def with_side(self, side):
        """The position after "white" or "black": a turn handed over loses en passant."""
        if side == self.side:
            return self
        return self._replace(side=side, en_passant=-1)

    def make(self, text):
        """Plays a move in coordinate notation by the program's rules of making a move."""
        from_file, from_rank = ord(text[0]) - 97, ord(text[1]) - 49
        to_file, to_rank = ord(text[2]) - 97, ord(text[3]) - 49
        squares = list(self.squares)
        piece = squares[from_file * 8 + from_rank]
        kind = (piece - 1) % 6 + 1
        en_passant = to_file if kind == PAWN and abs(to_rank - from_rank) == 2 else -1
        if kind == PAWN and to_file != from_file and squares[to_file * 8 + to_rank] == EMPTY:
            squares[to_file * 8 + from_rank] = EMPTY
        if len(text) == 5:
            piece = "nbrq".index(text[4]) + KNIGHT + (0 if self.side == WHITE else 6)
        squares[to_file * 8 + to_rank] = piece
        squares[from_file * 8 + from_rank] = EMPTY
        if kind == KING and abs(to_file - from_file) == 2:
            rook_from, rook_to = (7, to_file - 1) if to_file > from_file else (0, to_file + 1)
            squares[rook_to * 8 + to_rank] = squares[rook_from * 8 + to_rank]
            squares[rook_from * 8 + to_rank] = EMPTY
        castling = list(self.castling)
        if kind == KING:
            for i in (0, 1) if self.side == WHITE else (2, 3):
                castling[i] = 0
        # A rook leaving its corner, or anything landing there, ends that castling.
        corners = {(7, 0): 0, (0, 0): 1, (7, 7): 2, (0, 7): 3}
        for square in ((from_file, from_rank) if kind == ROOK else None, (to_file, to_rank)):
            if square in corners:
                castling[corners[square]] = 0
        return Position(tuple(squares), BLACK if self.side == WHITE else WHITE, tuple(castling),
                        en_passant)

    def pseudo_legal_moves(self):
        """The moves of the side to move by the pieces' own rules, as the program lists
        them: kings may be captured, and castling looks only at the squares it crosses."""
        squares, side = self.squares, self.side
        forward = 1 if side == WHITE else -1
        moves = []

        def colour(piece):
            return 0 if piece == EMPTY else WHITE if piece <= 6 else BLACK

        def add(f, r, tf, tr):
            text = "abcdefgh"[f] + str(r + 1) + "abcdefgh"[tf] + str(tr + 1)
            if squares[f * 8 + r] in (PAWN, PAWN + 6) and tr in (0, 7):
                moves.extend(text + letter for letter in "nbrq")
            else:
                moves.append(text)

        for square, piece in enumerate(squares):
            if colour(piece) != side:
                continue
            kind = (piece - 1) % 6 + 1
            f, r = divmod(square, 8)
            if kind == PAWN:
                if squares[f * 8 + r + forward] == EMPTY:
                    add(f, r, f, r + forward)
                    if r == (1 if side == WHITE else 6) and \
                            squares[f * 8 + r + 2 * forward] == EMPTY:
                        add(f, r, f, r + 2 * forward)
                for tf in (f - 1, f + 1):
                    if not 0 <= tf < 8:
                        continue
                    if tf == self.en_passant and r == (4 if side == WHITE else 3):
                        add(f, r, tf, r + forward)
                    elif colour(squares[tf * 8 + r + forward]) not in (0, side):
                        add(f, r, tf, r + forward)
                continue
            for df, dr in STEPS[kind]:
                tf, tr = f, r
                for _ in range(1 if kind in (KNIGHT, KING) else 7):
                    tf, tr = tf + df, tr + dr
                    if not (0 <= tf < 8 and 0 <= tr < 8):
                        break
                    target = colour(squares[tf * 8 + tr])
                    if target != side:
                        add(f, r, tf, tr)
                    if target != 0:
                        break
            if kind == KING:
                other = BLACK if side == WHITE else WHITE
                kingside, queenside = self.castling[0:2] if side == WHITE else self.castling[2:4]
                if kingside and all(squares[(f + i) * 8 + r] == EMPTY for i in (1, 2)) and \
                        not any(self.is_attacked(f + i, r, other) for i in (0, 1, 2)):
                    add(f, r, f + 2, r)
                if queenside and all(squares[(f - i) * 8 + r] == EMPTY for i in (1, 2, 3)) and \
                        not any(self.is_attacked(f - i, r, other) for i in (0, 1, 2)):
                    add(f, r, f - 2, r)
        return moves

    def is_attacked(self, file, rank, colour):
        """Whether a pawn, knight, bishop, rook or queen of the colour attacks the square;
        kings are not counted."""
        squares = self.squares
        base = 0 if colour == WHITE else 6
        behind = -1 if colour == WHITE else 1
        for f in (file - 1, file + 1):
            if 0 <= f < 8 and 0 <= rank + behind < 8 and \
                    squares[f * 8 + rank + behind] == PAWN + base:
                return True
        for kind, reach, attackers in ((KNIGHT, 1, (KNIGHT,)), (BISHOP, 7, (BISHOP, QUEEN)),
                                       (ROOK, 7, (ROOK, QUEEN))):
            for df, dr in STEPS[kind]:
                f, r = file, rank
                for _ in range(reach):
                    f, r = f + df, r + dr
                    if not (0 <= f < 8 and 0 <= r < 8):
                        break
                    piece = squares[f * 8 + r]
                    if piece != EMPTY:
                        if piece - base in attackers:
                            return True
                        break
        return False

    def can_take_a_king(self):
        return any(self.squares[(ord(m[2]) - 97) * 8 + ord(m[3]) - 49] in (KING, KING + 6)
                   for m in self.pseudo_legal_moves())

    def legal_moves(self):
        """The moves after which the opponent cannot take a king."""
        return frozenset(m for m in self.pseudo_legal_moves() if not self.make(m).can_take_a_king())

    def kings(self):
        return self.squares.count(KING), self.squares.count(KING + 6)

    def is_in_check(self):
        return self.with_side(BLACK if self.side == WHITE else WHITE).can_take_a_king()

    def is_ordinary(self):
        """Whether stockfish can judge the position: one king each, the side not to
        move not in check, and no check beside an en-passant square. A side given
        two moves in a row by "white" or "black" can advance a pawn two squares
        while the other side is in check from elsewhere, which no game can reach,
        and stockfish then offers en passant as a way out of the check."""
        return (self.kings() == (1, 1) and not self.can_take_a_king()
                and not (self.en_passant >= 0 and self.is_in_check()))


STRAIGHT = [(0, 1), (1, 0), (0, -1), (-1, 0)]
DIAGONAL = [(1, 1), (1, -1), (-1, -1), (-1, 1)]
STEPS = {KNIGHT: [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)],
         BISHOP: DIAGONAL, ROOK: STRAIGHT, QUEEN: STRAIGHT + DIAGONAL, KING: STRAIGHT + DIAGONAL}


START = Position.from_fen(START_FEN)

# Why the program refuses a FEN, in its words.
FEN_REFUSALS = {
    "placement": b"the placement is not eight ranks of eight squares",
    "side": b"the side to move is not w or b",
    "castling": b"the castling field is not - or K, Q, k and q at most once each",
    "en passant": b"the en-passant field is not - or a square",
    "counters": b"the text after the en-passant field is not the move counters",
    "pawn": b"a pawn stands on the first or eighth rank",
    "kings": b"each side needs one king",
    "check": b"the side not to move is in check",
}


def read_fen(fen):
    """What the program makes of a FEN (bytes): (position, what was dropped in
    words, b"" for nothing) once the castling rights and the en-passant square
    that the placement cannot have are dropped; (None, the reason) when it
    refuses the FEN."""
    placement = fen.split(b" ", 1)[0]
    ranks = placement.split(b"/")
    if len(ranks) != 8 or not all(
            re.fullmatch(rb"[1-8PNBRQKpnbrqk]+", rank) and
            sum(int(c) if c.isdigit() else 1 for c in rank.decode()) == 8 for rank in ranks):
        return None, FEN_REFUSALS["placement"]
    rest = fen[len(placement):]
    if not re.match(rb" [wb] ", rest):
        return None, FEN_REFUSALS["side"]
    side, rest = (WHITE if rest[1:2] == b"w" else BLACK), rest[3:]
    castling = re.match(rb"(-|[KQkq]+) ", rest)
    if not castling or len(set(castling.group(1))) != len(castling.group(1)):
        return None, FEN_REFUSALS["castling"]
    rest = rest[castling.end():]
    en_passant = re.match(rb"(-|[a-h][1-8])(?= |\Z)", rest)
    if not en_passant:
        return None, FEN_REFUSALS["en passant"]
    if not re.fullmatch(rb"( [0-9]+){0,2}", rest[en_passant.end():]):
        return None, FEN_REFUSALS["counters"]
    squares = Position.from_fen(fen.split(b" ", 1)[0].decode() + " w - -").squares
    if any(squares[s] in (PAWN, PAWN + 6) and s % 8 in (0, 7) for s in range(64)):
        return None, FEN_REFUSALS["pawn"]
    if (squares.count(KING), squares.count(KING + 6)) != (1, 1):
        return None, FEN_REFUSALS["kings"]
    said = []
    flags = [int(c in castling.group(1).decode()) for c in "KQkq"]
    dropped = ""
    for i, (king, rook) in enumerate(((32, 56), (32, 0), (39, 63), (39, 7))):
        colour = 0 if i < 2 else 6
        if flags[i] and (squares[king] != KING + colour or squares[rook] != ROOK + colour):
            flags[i] = 0
            dropped += "KQkq"[i]
    if dropped:
        said.append(b"castling rights %s dropped: the king or rook is not on its start square"
                    % dropped.encode())
    file = -1
    if en_passant.group(1) != b"-":
        square = en_passant.group(1)
        file, rank = square[0] - 97, square[1] - 49
        forward = 1 if side == WHITE else -1
        pawn_rank = 4 if side == WHITE else 3
        mover = PAWN + 6 if side == WHITE else PAWN
        if rank != pawn_rank + forward or squares[file * 8 + pawn_rank] != mover or \
                squares[file * 8 + pawn_rank + forward] != EMPTY or \
                squares[file * 8 + pawn_rank + 2 * forward] != EMPTY:
            file = -1
            said.append(b"en-passant square %s dropped: no pawn has just advanced two squares "
                        b"past it" % square)
    position = Position(squares, side, tuple(flags), file)
    if position.can_take_a_king():
        return None, FEN_REFUSALS["check"]
    return position, b"; ".join(said)


class Rules:
    """Legal moves by tolvane-perft, checked against stockfish where it can judge."""

    def __init__(self, perft, stockfish):
        self.perft = perft
        self.stockfish_path = stockfish
        self.stockfish = None
        self.cache = {}
        self.queries = 0
        self.cross_checks = 0

    def legal_moves(self, position):
        fen = position.fen()
        if fen in self.cache:
            return self.cache[fen]
        self.queries += 1
        ours = position.legal_moves()
        run = subprocess.run([self.perft, fen, "1", "--divide"], capture_output=True, text=True,
                             timeout=60)
        if run.returncode == 0:
            moves = frozenset(line.split(":")[0] for line in run.stdout.splitlines()
                              if re.fullmatch(r"[a-h][1-8][a-h][1-8][nbrq]?: \d+", line))
            self.compare("tolvane-perft", moves, ours, fen)
        elif run.returncode != 2 or position.kings() == (1, 1):
            # It may refuse only a position without one king of each colour, which
            # the game reaches when "white" or "black" lets a side take a king.
            raise AssertionError(f"tolvane-perft failed on {fen}: {run.stderr.strip()}")
        if self.stockfish_path and position.is_ordinary():
            self.cross_checks += 1
            self.compare("stockfish", self.stockfish_moves(fen), ours, fen)
        self.cache[fen] = ours
        return ours

    @staticmethod
    def compare(whose, theirs, ours, fen):
        if theirs != ours:
            raise AssertionError(
                f"{whose} and the model disagree in {fen}: {whose} alone "
                f"{sorted(theirs - ours)}, the model alone {sorted(ours - theirs)}")

    def stockfish_moves(self, fen):
        if self.stockfish is None:
            self.stockfish = Stockfish(self.stockfish_path)
        return frozenset(self.stockfish.legal_moves(fen))


def has_move_shape(text):
    return (len(text) >= 4 and 97 <= text[0] <= 104 and 49 <= text[1] <= 56
            and 97 <= text[2] <= 104 and 49 <= text[3] <= 56)


def is_move_text(text):
    """Whether the text is four coordinates and perhaps a promotion letter in
    either case, as the full protocol and UCI read a move."""
    return has_move_shape(text) and (len(text) == 4 or len(text) == 5 and text[4:] in b"qrbnQRBN")


def to_move_text(text):
    """The coordinate text of the move a move-shaped command of the plain engine
    names; None when its fifth character names a pawn or king, which no move
    promotes to."""
    letter = chr(text[4]).lower() if len(text) > 4 else ""
    if letter in ("p", "k"):
        return None
    return text[:4].decode() + (letter if letter in ("n", "b", "r", "q") else "")
