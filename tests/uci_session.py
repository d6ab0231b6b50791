"""What tolvane.log shows of a session of the universal chess interface (UCI),
and how the chess programs' tests judge it: every search answered by exactly
one bestmove, in order, with a move that is legal in the position it was
given; thinking lines for each search, one at its end or one for each depth
completed, 1, 2, 3, ..., each a line of legal moves, the last one's first move
the bestmove; no reply that tells of a fault."""

import re
from dataclasses import dataclass, field

from chess_model import START, Position

POSITION = re.compile(r"position (?:startpos|fen (.+?))(?: moves((?: \S+)*))?\s*$")
MOVE = r"[a-h][1-8][a-h][1-8][nbrq]?"
INFO = re.compile(rf"info depth (\d+) .* pv ({MOVE}(?: {MOVE})*)$")
# What tolvane says in an info string when a command was wrong: a fault of
# the program or of the engine, never of a working session. Its notes on what
# it does not honour (go mate, an option it does not have) and on a
# game's end (no legal move: ...) are only reported.
FAULT = re.compile(r"info string (.*(unknown command|unknown argument|illegal|needs |"
                   r"must be|takes |is no legal move|names no legal move))")


@dataclass
class Search:
    """One go: the position it was given, and what the engine answered."""
    fen: str
    moves: list
    go: str
    bestmove: str = None
    # The first moves of the engine's thinking lines, their depths and their
    # whole lines.
    thinking: list = field(default_factory=list)
    depths: list = field(default_factory=list)
    lines: list = field(default_factory=list)
    # The commands that may end it: stop, ponderhit, quit.
    ended_by: list = field(default_factory=list)

    @property
    def waits_for_stop(self):
        words = self.go.split()
        return "infinite" in words or "ponder" in words


@dataclass
class Session:
    commands: list = field(default_factory=list)
    replies: list = field(default_factory=list)
    searches: list = field(default_factory=list)
    faults: list = field(default_factory=list)
    notes: list = field(default_factory=list)

    def game(self):
        """The game that the program plays with the engine, as (sender, move)
        pairs, sender "gui" or "engine": each search's position continues the
        game, and each bestmove of a search on the clock is the engine's move.
        A program may send the game as the moves after one position, or each
        position as a FEN of its own (scid): the moves of the other side are
        then the one legal move that leads there. Ponder searches play no
        move. Sets a fault when a position does not continue the game."""
        moves = []
        last = None
        # A game from the start position, unless the first search is given
        # one that no first move reaches (a game begun elsewhere).
        position = START
        for search in self.searches:
            if "ponder" in search.go.split():
                continue
            target = search_position(search)
            if last is None and not any(same_board(START.make(move), target)
                                        for move in START.legal_moves()):
                moves += [("gui", move) for move in search.moves]
            elif last is not None and search.fen == last.fen and \
                    search.moves[:len(last.moves) + 1] == last.moves + [last.bestmove]:
                moves += [("gui", move) for move in search.moves[len(last.moves) + 1:]]
            elif same_board(position, target):
                pass
            else:
                leading = [move for move in position.legal_moves()
                           if same_board(position.make(move), target)]
                if len(leading) != 1:
                    self.faults.append(f"the position before {search.go!r}, "
                                       f"{target.fen()}, does not continue the game "
                                       f"{' '.join(move for _, move in moves)}")
                    return moves
                moves.append(("gui", leading[0]))
            position = target
            if search.bestmove is None or search.bestmove == "0000":
                break
            moves.append(("engine", search.bestmove))
            position = position.make(search.bestmove)
            last = search
        return moves


def search_position(search):
    """The position that a search was given: its FEN, or the start, after its moves."""
    position = Position.from_fen(search.fen) if search.fen else START
    for move in search.moves:
        position = position.make(move)
    return position


def same_board(one, other):
    """Whether two positions agree but for en passant, which programs write
    whether or not a capture is possible."""
    return (one.squares, one.side, one.castling) == (other.squares, other.side, other.castling)


def read_session(log_file):
    """The session in LOG_FILE; an empty one when there is no log yet."""
    session = Session()
    try:
        lines = log_file.read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return session
    fen, moves = None, []
    # Searches that have had no bestmove yet, oldest first: after stop and a
    # new go, the first search's bestmove comes before the second's.
    pending = []
    for line in lines:
        if line.startswith("> "):
            command = line[2:].strip()
            session.commands.append(command)
            position = POSITION.match(command)
            if position:
                fen, moves = position.group(1), (position.group(2) or "").split()
            elif command == "go" or command.startswith("go "):
                search = Search(fen, list(moves), command)
                session.searches.append(search)
                pending.append(search)
            elif command in ("stop", "ponderhit") and pending:
                pending[-1].ended_by.append(command)
            elif command == "quit":
                # Ends the engine: a search still running owes no bestmove.
                for search in pending:
                    search.ended_by.append(command)
        elif line.startswith("< "):
            reply = line[2:]
            session.replies.append(reply)
            words = reply.split()
            if words[:1] == ["bestmove"]:
                if not pending:
                    session.faults.append(f"{reply!r} with no search running")
                    continue
                search = pending.pop(0)
                search.bestmove = words[1] if len(words) > 1 else ""
                if search.waits_for_stop and not search.ended_by:
                    session.faults.append(f"{reply!r} before stop or ponderhit "
                                          f"ended {search.go!r}")
            elif FAULT.match(reply):
                session.faults.append(reply)
            elif reply.startswith("info string "):
                session.notes.append(reply[len("info string "):])
            elif pending and (info := INFO.match(reply)):
                line = info.group(2).split()
                pending[0].thinking.append(line[0])
                pending[0].depths.append(int(info.group(1)))
                pending[0].lines.append(line)
    return session


def judge_session(session, judge, finished=True):
    """The faults of a session: those of its replies; every bestmove and
    move of a thinking line that is illegal where it is played, from its
    search's position (judged by Stockfish); thinking lines of other depths
    than one search's or a deepening search's, and a bestmove that is not the
    last one's first move. FINISHED: the session has ended, so every search
    must have been answered, with thinking lines, unless quit ended it (or
    stop, before it showed one)."""
    faults = list(session.faults)
    # The searches of a game share positions, and the lines of one search
    # their first moves.
    known = {}

    def legal_after(search, moves):
        key = (search.fen, tuple(search.moves + moves))
        if key not in known:
            known[key] = judge.legal_moves(search.fen, list(key[1]))
        return known[key]

    def illegal_part(search, line):
        """The line up to its first illegal move; None when all are legal."""
        for ply, move in enumerate(line):
            if move not in legal_after(search, line[:ply]):
                return " ".join(line[:ply + 1])
        return None

    for number, search in enumerate(session.searches, 1):
        where = (f"search {number} ({search.go!r} after position "
                 f"{search.fen or 'startpos'} moves {' '.join(search.moves)})")
        legal = legal_after(search, [])
        if search.bestmove is None:
            if finished and "quit" not in search.ended_by:
                faults.append(f"{where}: no bestmove")
            continue
        if (search.bestmove not in legal) if legal else (search.bestmove != "0000"):
            faults.append(f"{where}: bestmove {search.bestmove!r} is illegal")
        illegal = sorted({part for line in search.lines if (part := illegal_part(search, line))})
        if illegal:
            faults.append(f"{where}: thinking lines with illegal moves, at the end of {illegal}")
        # A search to its depth alone that stop cut short completed no depth to show.
        if legal and not search.thinking and "stop" not in search.ended_by:
            faults.append(f"{where}: no thinking line")
        if len(search.depths) > 1 and search.depths != list(range(1, len(search.depths) + 1)):
            faults.append(f"{where}: thinking lines of the depths {search.depths}")
        if search.thinking and search.bestmove != search.thinking[-1]:
            faults.append(f"{where}: bestmove {search.bestmove!r}, the last thinking line's "
                          f"move {search.thinking[-1]!r}")
    return faults
