"""UCI (tolvane --uci) for the stress test: a model of the program that the log
must agree with, and a generator of sessions that mix every command of UCI,
every argument of go and junk. stress.py --uci runs them."""

import collections
import re

from chess_model import START, WHITE, is_move_text
from reply_forms import VERSION, Replies
from stress import Optional
from stress_full import (BAD_FENS, CLEANED_FENS, GOOD_FENS, INT32_MAX, INT32_MIN, MAX_DEPTH,
                         NUMBERS, FullModel, History, draw_rule, halfmove_clock_of)

# The deepest that a search goes, until stopped.
MAX_LINE = 63
# Whole lines, however long, up to this many bytes.
LINE_SIZE = 64 << 20
REPLIES = Replies("uci")
INFO = REPLIES["info"]
BESTMOVE = REPLIES["bestmove"]
MAX_LINE_COUNT = 218

# What go says in a position that the rules draw, before it searches.
DRAWN = {"repetition": b"the game is drawn: the position stands for the third time",
         "fifty": b"the game is drawn: fifty moves without a capture or a pawn's move",
         "material": b"the game is drawn: neither side can mate"}
GO_WORDS = [b"wtime", b"btime", b"winc", b"binc", b"movestogo", b"movetime", b"depth", b"nodes",
            b"mate", b"infinite", b"ponder", b"searchmoves"]


def info_string(text):
    return b"info string " + text


def best_text(move, rest):
    """What follows bestmove after a search whose line is the move, then rest:
    the move, and the reply that the line expects."""
    replies = rest.split()
    return move + (b" ponder " + replies[0] if replies else b"")


def mate_depth(moves):
    """How deep a search for a mate in that many moves goes."""
    return min(2 * moves + 1, MAX_LINE)


def arguments_of(text, word):
    """As the program's get_arguments: the rest after the word alone or a blank."""
    if not text.startswith(word):
        return None
    rest = text[len(word):]
    if rest == b"":
        return b""
    return rest[1:] if rest[:1] == b" " else None


def words(text):
    return [word for word in re.split(rb"[ \t]+", text) if word]


def read_clamped(word):
    if not re.fullmatch(rb"[+-]?[0-9]+", word):
        return None
    return max(INT32_MIN, min(INT32_MAX, int(word)))


def move_of(word):
    return (word[:4] + word[4:].lower()).decode("latin-1")


class UciGame(History, collections.namedtuple(
        "UciGame", "positions search searched depth roots waiting pondering finished found "
                   "missing deepens goes_on reported mate mated clock")):
    """positions: the position of the last good "position" and how it was
    reached; search: the index of the go whose search thread runs, or -1;
    searched: the position it searches; finished: its search has ended and found
    holds what its bestmove says (b"0000" for no move) while the bestmove
    waits for stop or ponderhit; missing: why the last "position" left none, or b"". deepens: the
    search goes depth by depth, an info line for each as it completes it, the
    last reported the depth of the last, whose move found holds; goes_on: and
    past its depth until stopped. mate: the moves of the mate that go mate
    seeks, or 0; mated: those of the mate that the last depth reported found;
    clock: the halfmove clock of the first position."""

    @property
    def busy(self):
        """Between go and its bestmove."""
        return self.searching or self.finished

    @property
    def is_due(self):
        """A search that goes on until stopped owes no answer of its own."""
        return self.searching and not self.goes_on


NEW_UCI_GAME = UciGame((START,), -1, START, MAX_DEPTH, (), 0, 0, 0, b"", b"", 0, 0, 0, 0, 0, 0)


class UciModel:
    """What the UCI front end replies and logs, command by command."""

    START = NEW_UCI_GAME

    def __init__(self, rules):
        self.rules = rules
        self.full = FullModel(rules)

    def idle(self, game):
        return game._replace(search=-1, waiting=0, pondering=0, finished=0, found=b"", deepens=0,
                             goes_on=0, reported=0, mate=0, mated=0)

    @staticmethod
    def verdict(game):
        """What a search for a mate says before its bestmove, once it has ended."""
        if not game.mate:
            return []
        if 0 < game.mated <= game.mate:
            return [info_string(b"mate in %d found" % game.mated)]
        return [info_string(b"no mate in %d found, %d plies searched" % (game.mate, game.reported))]

    def ended(self, game):
        """The replies of a search that has ended, its bestmove last."""
        return self.verdict(game) + [b"bestmove " + game.found]

    def stop(self, game):
        """stop, and go or quit during a search: its move at once."""
        if game.finished:
            return self.idle(game), self.ended(game)
        if not game.searching:
            return game, []
        roots = self.legal_roots(game)

        def is_bestmove(line):
            best = BESTMOVE.fullmatch(line)
            return best is not None and best.group(1).decode() in roots and \
                (best.group(2) is None or self.is_legal_line(game.searched, best.groups()))

        # The search has shown the depths it completed but perhaps the last,
        # whose line then comes first; it plays the move of that depth. A
        # search to its depth alone shows nothing unless it completed it.
        if game.deepens:
            show_last = lambda line: bool(self.deepening_answers(game, [line])) and \
                INFO.fullmatch(line) is not None
        else:
            show_last = lambda line: INFO.fullmatch(line) is not None and \
                self.info_move(game, line) is not None
        verdict = []
        if game.mate:
            form = rb"info string (mate in [0-9]+ found|no mate in %d found, [0-9]+ plies searched)"
            verdict = [lambda line: re.fullmatch(form % game.mate, line) is not None]
        return self.idle(game), [Optional(show_last)] + verdict + [is_bestmove]

    def legal_roots(self, game):
        legal = self.rules.legal_moves(game.searched)
        return [m for m in legal if not game.roots or m in game.roots]

    def position(self, game, arguments):
        logged = []
        clock = 0
        if (rest := arguments_of(arguments, b"startpos")) is not None:
            start = START
        elif (rest := arguments_of(arguments, b"fen")) is not None:
            at = 0
            while (at := rest.find(b" moves", at)) >= 0 and rest[at + 6:at + 7] not in (b"", b" ",
                                                                                        b"\t"):
                at += 1
            fen = rest[:at] if at >= 0 else rest
            start, said = self.full.read_fen(fen)
            if start is None:
                return self.refuse(game, b"illegal FEN (" + said + b")", fen)
            clock = halfmove_clock_of(fen)
            if said:
                logged.append(info_string(b"FEN cleaned, " + said))
            rest = rest[at + 1:] if at >= 0 else b""
        else:
            return self.refuse(game, b"position needs startpos or fen", arguments)
        game = game._replace(missing=b"")
        positions = [start]
        listed = words(rest)
        if listed and listed[0] == b"moves":
            for word in listed[1:]:
                move = move_of(word) if len(word) < 6 and is_move_text(word) else None
                if move is None or move not in self.rules.legal_moves(positions[-1]):
                    logged.append(info_string(b"illegal move " + word +
                                              b", the position stops before it"))
                    break
                positions.append(positions[-1].make(move))
        elif listed:
            logged.append(info_string(b"position takes moves after the position, not: " +
                                      listed[0]))
        same = 0
        while same < min(len(positions), len(game.positions)) and \
                positions[same] == game.positions[same]:
            same += 1
        logged += [p.squares for p in positions[min(same, len(positions) - 1):]]
        return game._replace(positions=tuple(positions), clock=clock), logged

    @staticmethod
    def refuse(game, reason, text):
        """A position refused: none until a good one."""
        return game._replace(missing=reason), [
            info_string(reason + b", no position until a good one: " + text)]

    def go(self, game, arguments, index):
        game, logged = self.stop(game)
        if game.missing:
            listed = words(arguments)
            logged.append(info_string(b"no position to search: " + game.missing))
            if b"infinite" in listed or b"ponder" in listed:
                return game._replace(waiting=1, pondering=int(b"ponder" in listed), finished=1,
                                     found=b"0000"), logged
            return game, logged + [b"bestmove 0000"]
        position = game.position
        legal = self.rules.legal_moves(position)
        depth, infinite, ponder, roots, mate = MAX_DEPTH, 0, 0, [], 0
        # Whether something may end the search before its depth: the clock of
        # the side to move, a move time or a node count.
        limited = 0
        own_clock = b"wtime" if position.side == WHITE else b"btime"
        listed = words(arguments)
        i = 0
        while i < len(listed):
            word = listed[i]
            i += 1
            if word == b"infinite":
                infinite = 1
            elif word == b"ponder":
                ponder = 1
            elif word == b"searchmoves":
                while i < len(listed) and is_move_text(listed[i]):
                    text = listed[i]
                    i += 1
                    if len(text) < 6 and move_of(text) in legal:
                        roots.append(move_of(text))
                    else:
                        logged.append(info_string(b"searchmoves: " + text +
                                                  b" is no legal move, left out"))
                if not roots:
                    logged.append(info_string(b"searchmoves names no legal move: every move is "
                                              b"searched"))
            elif word in GO_WORDS:
                if i == len(listed) or listed[i] in GO_WORDS:
                    logged.append(info_string(b"go " + word + b" needs a number, ignored"))
                    continue
                value = read_clamped(listed[i])
                i += 1
                if value is None:
                    logged.append(info_string(b"go " + word + b" needs a number, not " +
                                              listed[i - 1] + b", ignored"))
                elif word == b"movestogo" and value <= 0:
                    logged.append(info_string(b"go movestogo must be 1 or more, ignored"))
                elif word == b"depth":
                    if value > 0:
                        depth = min(value, MAX_DEPTH)
                    else:
                        logged.append(info_string(b"go depth must be 1 or more, ignored"))
                elif word == b"mate":
                    if value > 0:
                        mate = value
                    else:
                        logged.append(info_string(b"go mate must be 1 or more, ignored"))
                elif word in (b"nodes", b"movetime", own_clock):
                    limited = 1
            else:
                logged.append(info_string(b"go: unknown argument " + word + b", ignored"))
        waiting = int(infinite or ponder)
        if not legal:
            if position.is_in_check():
                logged += [b"info depth 0 score mate 0",
                           info_string(b"no legal move: the side to move is checkmated")]
            else:
                logged += [b"info depth 0 score cp 0",
                           info_string(b"no legal move: the side to move is stalemated")]
            if waiting:
                return game._replace(waiting=1, pondering=ponder, finished=1, found=b"0000"), logged
            return game, logged + [b"bestmove 0000"]
        rule = draw_rule(game.positions, game.clock)
        if rule:
            logged.append(info_string(DRAWN[rule]))
        return game._replace(search=index, searched=position, depth=depth, roots=tuple(roots),
                             waiting=waiting, pondering=ponder, finished=0,
                             deepens=int(waiting or limited or mate > 0), goes_on=infinite,
                             reported=0, mate=mate, mated=0), logged

    def dispatch(self, game, received, index):
        text = b" ".join(words(received))
        if text == b"uci":
            return game, [b"id name tolvane " + VERSION.encode(),
                          b"id author the tolvane developers", REPLIES.text("option-multipv"),
                          REPLIES.text("option-ponder"), REPLIES.text("option-random-games"),
                          REPLIES.text("option-random-seed"), REPLIES.text("option-limit-strength"),
                          REPLIES.text("option-elo"), b"uciok"]
        if text == b"isready":
            return game, [b"readyok"]
        if text == b"ucinewgame":
            return game, []
        if (arguments := arguments_of(text, b"debug")) is not None:
            return game, [] if arguments in (b"on", b"off") else \
                [info_string(b"debug takes on or off: " + text)]
        if arguments_of(text, b"register") is not None:
            return game, []
        if (arguments := arguments_of(text, b"setoption")) is not None:
            name = arguments_of(arguments, b"name")
            if not name:
                return game, [info_string(b"setoption needs a name: " + arguments)]
            at = name.find(b" value")
            option = name[:at] if at >= 0 else name
            value = name[at + 7:] if at >= 0 and name[at + 6:at + 7] == b" " else b""
            if option.lower() == b"multipv":
                count = read_clamped(value) if value else None
                if count is None or not 1 <= count <= MAX_LINE_COUNT:
                    return game, [info_string(b"MultiPV takes 1 to %d, not " % MAX_LINE_COUNT +
                                              value)]
                if count != 1:
                    raise ValueError("the model knows one line a depth only")
                return game, []
            if option.lower() == b"ponder":
                return game, [] if value in (b"true", b"false") else \
                    [info_string(b"Ponder takes true or false, not " + value)]
            if option.lower() == b"random games":
                if value == b"true":
                    raise ValueError("the model knows the numbers of one sequence only")
                return game, [] if value == b"false" else \
                    [info_string(b"Random games takes true or false, not " + value)]
            if option.lower() == b"random seed":
                seed = read_clamped(value) if value else None
                return game, [] if seed is not None and 0 <= seed <= 2147483646 else \
                    [info_string(b"Random seed takes 0 to 2147483646, not " + value)]
            if option.lower() == b"uci_limitstrength":
                if value == b"true":
                    raise ValueError("the model knows the engine's own moves only")
                return game, [] if value == b"false" else \
                    [info_string(b"UCI_LimitStrength takes true or false, not " + value)]
            if option.lower() == b"uci_elo":
                rating = read_clamped(value) if value else None
                return game, [] if rating is not None and 500 <= rating <= 1300 else \
                    [info_string(b"UCI_Elo takes 500 to 1300, not " + value)]
            return game, [info_string(b"no such option: " + option)]
        if (arguments := arguments_of(text, b"position")) is not None:
            return self.position(game, arguments)
        if (arguments := arguments_of(text, b"go")) is not None:
            return self.go(game, arguments, index)
        if text == b"stop":
            return self.stop(game)
        if text == b"ponderhit":
            if not game.pondering:
                return game, []
            if game.finished:
                return self.idle(game), self.ended(game)
            return game._replace(pondering=0, waiting=0), []
        if text == b"quit":
            return self.idle(game), []
        if text == b"":
            return game, []
        return game, [info_string(b"unknown command: " + received)]

    def finish(self, game, is_end_of_input):
        """What the program logs as it ends: quit abandons the search; the end of
        input ends a search that waits for stop as stop does, and owes the
        answer of any other (None)."""
        if not is_end_of_input:
            return ()
        if game.waiting:
            return self.stop(game)[1]
        return None if game.searching else ()

    def answers(self, game, upcoming):
        """The ways the running search's end may begin the upcoming replies."""
        if game.deepens:
            return self.deepening_answers(game, upcoming)
        if not upcoming or not INFO.fullmatch(upcoming[0]):
            return []
        move = self.info_move(game, upcoming[0])
        if move is None:
            return []
        found = best_text(move, INFO.fullmatch(upcoming[0]).groups()[-1])
        if game.waiting:
            return [(game._replace(search=-1, finished=1, found=found), (upcoming[0],))]
        if len(upcoming) < 2 or upcoming[1] != b"bestmove " + found:
            return []
        return [(self.idle(game), (upcoming[0], upcoming[1]))]

    def deepening_answers(self, game, upcoming):
        """A deepening search's next step: the info line of the next depth,
        which ends a search waiting for stop once it reaches its depth, or,
        when the clock or the nodes end it, the bestmove of the last depth."""
        if not upcoming:
            return []
        line = upcoming[0]
        if INFO.fullmatch(line):
            depth, kind, score, _, nodes, _, move, rest = INFO.fullmatch(line).groups()
            limit = mate_depth(game.mate) if game.mate else MAX_LINE if game.goes_on else game.depth
            if int(depth) != game.reported + 1 or int(depth) > limit or int(nodes) < 1 or \
                    move.decode() not in self.legal_roots(game) or \
                    not self.is_legal_line(game.searched, [move] + rest.split()) or \
                    kind == b"mate" and not 1 <= abs(int(score)) <= int(depth):
                return []
            mated = int(score) if kind == b"mate" and int(score) > 0 else 0
            after = game._replace(reported=int(depth), found=best_text(move, rest), mated=mated)
            is_mate_found = game.mate and 0 < mated <= game.mate
            if game.waiting and (is_mate_found or not game.goes_on and int(depth) == limit):
                after = after._replace(search=-1, finished=1)
            return [(after, (line,))]
        ended = tuple(self.ended(game))
        if not game.waiting and game.reported and tuple(upcoming[:len(ended)]) == ended:
            return [(self.idle(game), ended)]
        return []

    def is_legal_line(self, position, moves):
        for move in moves:
            text = move.decode()
            if text not in self.rules.legal_moves(position):
                return False
            position = position.make(text)
        return True

    def info_move(self, game, line):
        """The move of an info line of the running search, or None."""
        depth, kind, score, _, nodes, _, move, rest = INFO.fullmatch(line).groups()
        if int(depth) != game.depth or int(nodes) < 1 or \
                move.decode() not in self.legal_roots(game) or \
                not self.is_legal_line(game.searched, [move] + rest.split()) or \
                kind == b"mate" and not 1 <= abs(int(score)) <= MAX_DEPTH:
            return None
        return move

    @staticmethod
    def is_answer(line):
        return line.startswith(b"bestmove ") or line.startswith(b"info depth ")


# Sessions ------------------------------------------------------------------

GO_ARGUMENTS = [b"depth 1", b"depth 2", b"depth 4", b"depth 9", b"movetime 20", b"movetime 0",
                b"movetime -5", b"wtime 500 btime 500", b"wtime 0 btime 0", b"wtime -1 btime -1",
                b"winc 100 binc 100", b"movestogo 5", b"nodes 1000", b"mate 2", b"mate 1", b"mate 0",
                b"infinite",
                b"ponder", b"searchmoves", b"movetime abc", b"depth", b"wtime", b"junk",
                b"movetime 99999999999999999999"]
UNKNOWN = [b"UCI", b"Isready", b"u ci", b"go2", b"stop now", b"xboard", b"new", b"e2e4",
           b"ponder", b"positionstartpos", b"QUIT", b"isready 1"]
# Commands with blanks of their own between and around their words.
BLANKS = [b" uci", b"isready\t", b"  debug \t on ", b"\t", b"position  startpos \t moves  e2e4",
          b" stop ", b"go  depth\t1", b"ponderhit  ", b"setoption  name x   value  y"]


class UciSession:
    """The session generator's steps for UCI; mixed into stress.Session."""

    OPTIONS = ["--uci"]
    REPLIES = REPLIES
    LINE_LIMIT = LINE_SIZE
    MODEL = UciModel
    MARKER = (b"sync", b"info string unknown command: sync")
    GREETING = (0.8, [b"uci"])
    CR_LINE_ENDS = True
    LINE_ENDS = ([b"\n", b"\r\n", b"\r", b"\r\r\n", b"\r\r"], [60, 15, 10, 10, 5])
    ENDINGS = (["quit", "end of input", "quit and more", "end of input at once"], [35, 30, 10, 25])

    def set_up(self):
        if self.random.random() < 0.6:
            self.add_line(b"ucinewgame")
            self.add_line(b"isready")

    def game_moves(self):
        """The moves from the start position to the current one, when there are any."""
        positions = self.guess.positions
        if positions[0] != START:
            return None
        moves = []
        for before, after in zip(positions, positions[1:]):
            found = [m for m in self.rules.legal_moves(before) if before.make(m) == after]
            if not found:
                return None
            moves.append(found[0])
        return moves

    def position_line(self):
        r = self.random
        kind = r.choices(["extend", "startpos", "fen", "bad fen", "illegal"], [6, 2, 3, 1, 2])[0]
        moves = self.game_moves()
        if kind == "extend" and moves is not None:
            position = self.guess.position
            for _ in range(r.randint(1, 3)):
                legal = sorted(self.rules.legal_moves(position))
                if not legal:
                    break
                moves.append(r.choice(legal))
                position = position.make(moves[-1])
            return b"position startpos moves " + " ".join(moves).encode()
        if kind == "fen" or kind == "extend":
            fens = GOOD_FENS + CLEANED_FENS + [self.guess.position.fen().encode()]
            return b"position fen " + r.choice(fens) + r.choice([b"", b" moves", b" moves e2e4"])
        if kind == "bad fen":
            return b"position fen " + r.choice(BAD_FENS)
        if kind == "illegal":
            return b"position startpos moves " + r.choice([b"e2e4 e2e4", b"e2e5", b"xx", b"e2e4 e7e5q",
                                                           b"a1a1", b"e2e4\0e7e5", b"E2E4"])
        return b"position startpos"

    def go_line(self):
        r = self.random
        arguments = [r.choice(GO_ARGUMENTS) for _ in range(r.choice([0, 1, 1, 2, 3]))]
        if r.random() < 0.2:
            legal = sorted(self.rules.legal_moves(self.guess.position))
            arguments.append(b"searchmoves " + b" ".join(
                m.encode() for m in r.sample(legal, min(len(legal), r.randint(1, 3)))))
        return b" ".join([b"go"] + arguments)

    def ask_for_search(self):
        # At the end of input, a search that waits for stop is owed its bestmove too.
        if self.ending == "end of input at once" and self.random.random() < 0.4:
            self.add_line(self.random.choice([b"go infinite", b"go ponder"]))
        else:
            self.add_line(b"go depth " + self.random.choice([b"1", b"2", b"4"]))

    def junk(self, kind):
        """The plain engine's junk, but a flood of UCI's own quick commands."""
        if kind != "flood":
            super().junk(kind)
            return
        r = self.random
        for _ in range(r.randint(50, 300)):
            self.add_line(r.choice([b"isready", b"stop", b"", b"go depth 1", b"ponderhit",
                                    r.choice(UNKNOWN)]))

    def step(self):
        r = self.random
        kind = r.choices(
            ["position", "go", "stop", "ponderhit", "isready", "uci", "ucinewgame", "setoption",
             "debug", "register", "unknown", "blanks", "number", "empty", "long", "bytes",
             "flood", "interrupt"],
            [24, 16, 8, 4, 6, 2, 2, 2, 2, 1, 4, 2, 2, 1, 1, 2, 1, 1])[0]
        if kind == "position":
            self.add_line(self.position_line())
        elif kind == "go":
            self.add_line(self.go_line())
        elif kind in ("stop", "ponderhit", "isready", "uci", "ucinewgame"):
            self.add_line(kind.encode())
        elif kind == "setoption":
            self.add_line(r.choice([b"setoption name Hash value 16", b"setoption name Ponder",
                                    b"setoption name Ponder value true", b"setoption name multipv "
                                    b"value 1", b"setoption name MultiPV value 0",
                                    b"setoption name MultiPV value x",
                                    b"setoption name Random games value false",
                                    b"setoption name Random games value 1",
                                    b"setoption name random seed value 7",
                                    b"setoption name Random seed value -1",
                                    b"setoption name UCI_LimitStrength value false",
                                    b"setoption name uci_limitstrength value yes",
                                    b"setoption name UCI_Elo value 700",
                                    b"setoption name UCI_Elo value 1301", b"setoption",
                                    b"setoption name",
                                    b"setoption x"]))
        elif kind == "debug":
            self.add_line(r.choice([b"debug on", b"debug off", b"debug", b"debug 1"]))
        elif kind == "register":
            self.add_line(r.choice([b"register later", b"register name x code 1"]))
        elif kind == "number":
            self.add_line(b"go " + r.choice(GO_WORDS) + b" " + r.choice(NUMBERS))
        elif kind == "unknown":
            self.add_line(r.choice(UNKNOWN))
        elif kind == "blanks":
            self.add_line(r.choice(BLANKS))
        else:
            self.junk(kind)
        self.pause()
