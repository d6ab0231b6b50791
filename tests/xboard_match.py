#!/usr/bin/env python3
"""Real xboard under Xvfb: matches, and scenarios of a person at the board.

A match is two games in xboard's match mode. Each engine runs in a working
directory of its own under WORKDIR; xboard's saved PGN and its debug file
(every line sent to and received from the engines, with time stamps) are the
evidence. A game passes when it ends by checkmate, stalemate, one of
xboard's draw adjudications or a draw that an engine claimed and xboard
verified (it forfeits a false claim), with no loss on time, no illegal move claimed by
anyone, no engine crash, and no tolvane process left once xboard has ended.

    xboard_match.py --tolvane BUILD/tolvane --workdir DIR [--full-protocol]
        [--tc MIN:SEC | --st MIN:SEC] [--screenshot FILE.png] [--wine EXE]
        FIRST SECOND

FIRST and SECOND are engine names: tolvane, tolvane-uci (`tolvane --uci`
through polyglot, its log judged as a UCI session), fairymax or gnuchess. The
first engine plays White in game 1 and Black in game 2, except the plain tolvane,
which plays White in both: xboard hands it Black with "force", which the plain
engine refuses, then the opponent's move, "black" and "go" within a
millisecond, and its reply, already being searched, may come before "go" and
make that "go" a search for White. A second tolvane is always the full
protocol, so that the plain engine is never Black.

With --wine, tolvane is the Windows build EXE, which the command given as
--tolvane runs under Wine in its own process.

A scenario is one xboard with tolvane as its engine, driven by xdotool as a
person would: moves by mouse, menus by their keys (Retract Move, Edit Game,
Machine Black and White, Analysis Mode, Hint, New Game), games and positions
loaded by xboard's own options. It is judged from xboard's debug file and
tolvane.log: no step that cannot be made, no command that the game depends on
refused by tolvane, every engine move legal in xboard's
game (stockfish judges), every board tolvane draws a position of that game,
no illegal move seen by xboard, no dialog but the ones the scenario expects.

    xboard_match.py --tolvane BUILD/tolvane --workdir DIR [--full-protocol]
        --scenario NAME [--expect-failure] [--stockfish PATH]

With --expect-failure it passes only when the scenario fails in one of those
ways, which the plain engine does where it needs the full protocol.
"""

import argparse
import os
import re
import secrets
import select
import shutil
import signal
import subprocess
import sys
import time
from collections import Counter
from pathlib import Path

from chess_model import BLACK, EMPTY, PIECE_LETTERS, START, WHITE, Position
from judge import Stockfish
from reply_forms import Replies
from uci_session import judge_session, read_session

GAMES_PATH = os.environ.get("PATH", "") + ":/usr/games"

GAMES = 2
# tolvane's search has a fixed depth and ignores the clock. Its slowest move
# in these matches, from xboard's sending to its reply, measured 0.22 s with
# the three matches and the rest of the suite at once on 15 cores, and 0.19 s
# on 2 cores: a 0.5 s increment on 20 s never flags a healthy tolvane, while
# the opponents, which budget their time, keep a game to under a minute.
TIME_CONTROL = ["-tc", "0:20", "-inc", "0.5"]
# Under Wine tolvane's search is some four times slower, and slower still on
# a busy machine. It gets ten times that clock, and its peer time odds of ten,
# so that the peer plays at the clock above and the match lasts no longer.
WINE_TIME_ODDS = 10
WINE_TIME_CONTROL = ["-tc", "3:20", "-inc", "5"]
# tolvane knows no repetition or fifty-move rule; xboard calls the game a
# draw after this many moves.
DRAW_AFTER_MOVES = 100
# Upper bound for a whole match: two games at the longest plus start-up. At
# a fixed time a move, each game's plies at the longest, at that time each.
MATCH_TIMEOUT_SECONDS = 420
MATCH_TIMEOUT_PER_PLY_TIME = GAMES * 2 * DRAW_AFTER_MOVES
START_TIMEOUT_SECONDS = 30
# xboard kills an engine a second after "quit"; tolvane must be gone before.
QUIT_SECONDS = 0.9
SCREENSHOT_AT_PLY = 24

# How each game may end: xboard's texts for checkmate, stalemate and its draw
# adjudications, and the engines' claims that xboard verified.
NORMAL_ENDINGS = [
    r"(White|Black) mates",
    r"Checkmate",
    r"Stalemate",
    r"Xboard adjudication: (Checkmate|Stalemate|long game|repetition|"
    r"50-move rule|Insufficient mating material|Trivial draw)",
    r"XBoard adjudication: repetition draw",
    r"Draw by repetition",
    r"Draw by (the )?fifty move rule",
    r"50 move rule",
    r"Draw by insufficient material",
    r"Insufficient material",
]

KNOWN_COMMANDS = {"protover 2", "new", "white", "black", "go", "quit"}
ERROR_PREFIX = "Error (unknown command): "
# The plain engine's replies; xboard sends it no move that it may refuse.
TOLVANE_REPLY = Replies("plain", str, leaving_out=("illegal",))
COORDINATE_MOVE = re.compile(r"[a-h][1-8][a-h][1-8]")


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def is_full_protocol(args, slot):
    """Whether the tolvane in the slot runs with --full-protocol."""
    return args.full_protocol or slot == "second"


def engine_options(name, slot, directory, args):
    """xboard's options that run engine NAME as its first or second engine."""
    prefix = "-f" if slot == "first" else "-s"
    if name == "tolvane":
        full = is_full_protocol(args, slot)
        command = str(args.tolvane) + (" --full-protocol" if full else "")
        options = [f"{prefix}cp", command]
    elif name == "tolvane-uci":
        # xboard runs a UCI engine through polyglot, which it starts itself.
        options = [f"{prefix}cp", f"{args.tolvane} --uci", f"{prefix}UCI"]
    elif name == "fairymax":
        # fairymax 5.0b crashes on "computer".
        options = [f"{prefix}cp", "fairymax", f"-{slot}ComputerString", ""]
    elif name == "gnuchess":
        # GNU Chess holds its output back in xboard mode, so it plays UCI
        # through polyglot.
        options = [f"{prefix}cp", "gnuchess -u", f"{prefix}UCI"]
    else:
        fail(f"unknown engine {name}")
    if args.wine and not name.startswith("tolvane"):
        options += [f"-{slot}TimeOdds", str(WINE_TIME_ODDS)]
    return options + [f"{prefix}d", str(directory)]


def start_display(workdir):
    """Starts Xvfb on a free display with its own cookie; returns (server, env).
    An X server resets itself whenever its last client leaves, and a client
    that connects meanwhile is refused: a program started while xdotool's
    polls come and go could not open its display. So it never resets."""
    auth = workdir / "Xauthority"
    log = open(workdir / "Xvfb.log", "w")
    first = 100 + os.getpid() % 800
    for number in range(first, first + 100):
        auth.write_bytes(b"")
        subprocess.run(["xauth", "-q", "-f", str(auth), "add", f":{number}",
                        ".", secrets.token_hex(16)], check=True)
        ready_read, ready_write = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(ready_write),
             "-auth", str(auth), "-nolisten", "tcp", "-noreset",
             "-screen", "0", "1024x768x24", "-br"],
            pass_fds=(ready_write,), stdout=log, stderr=log,
            start_new_session=True)
        os.close(ready_write)
        # Xvfb writes the display number once it accepts clients and closes
        # the pipe; it closes it unwritten when the display is taken.
        answer = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            readable, _, _ = select.select([ready_read], [], [], 1)
            if readable:
                chunk = os.read(ready_read, 64)
                if not chunk:
                    break
                answer += chunk
        os.close(ready_read)
        if answer.strip() == str(number).encode():
            env = dict(os.environ, DISPLAY=f":{number}", XAUTHORITY=str(auth))
            return server, env
        stop(server)
    fail("no free X display for Xvfb")


def stop(process):
    """Ends a process started in a session of its own, with all it started."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()


def wait_for(condition, seconds, what):
    """Polls the condition until it holds, failing after the seconds."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            fail(f"no {what} within {seconds} s")
        time.sleep(0.2)


def processes_in(directories):
    """Id, executable and directory of each process running in DIRECTORIES."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cwd = Path(os.readlink(entry / "cwd"))
            exe = os.readlink(entry / "exe")
        except OSError:
            continue
        if cwd in directories:
            found.append((int(entry.name), exe, cwd))
    return found


def is_tolvane(pid, exe, args):
    """Whether the process runs tolvane. Wine runs a Windows program in a
    process of its loader's, which puts the program first on its command line."""
    if args.wine:
        try:
            command = (Path("/proc") / str(pid) / "cmdline").read_bytes()
        except OSError:
            return False
        return os.fsdecode(command.split(b"\0")[0]) == str(args.wine)
    return exe == str(args.tolvane)


def time_control(args):
    if args.st:
        return ["-st", args.st]
    if args.tc:
        return ["-tc", args.tc]
    return WINE_TIME_CONTROL if args.wine else TIME_CONTROL


def seconds_a_move(args):
    """xboard's -st, MINUTES or MINUTES:SECONDS, in seconds."""
    minutes, _, seconds = args.st.partition(":")
    return 60 * float(minutes) + float(seconds or 0)


def match_timeout(args):
    if args.st:
        return MATCH_TIMEOUT_SECONDS + MATCH_TIMEOUT_PER_PLY_TIME * seconds_a_move(args)
    return MATCH_TIMEOUT_SECONDS


def count_moves(debug_file):
    try:
        text = debug_file.read_text(errors="replace")
    except FileNotFoundError:
        return 0
    return len(re.findall(r"^\d+ <(first|second)\s*: move ", text, re.M))


def run_match(args, workdir, directories):
    home = workdir / "home"
    home.mkdir()
    server, env = start_display(workdir)
    env["HOME"] = str(home)
    env["PATH"] = env.get("PATH", "") + ":/usr/games"
    debug_file = workdir / "xboard.debug"
    command = (
        ["xboard"]
        + engine_options(args.first, "first", directories[0], args)
        + engine_options(args.second, "second", directories[1], args)
        + ["-matchGames", str(GAMES)] + time_control(args)
        + (["-sameColorGames", str(GAMES)]
           if args.first == "tolvane" and not is_full_protocol(args, "first") else [])
        # At a fixed time a move GNU Chess through polyglot takes the whole
        # second and a little more; there tolvane's own times are checked.
        # xboard verifies every claim of a result, and forfeits a false one.
        + ["-autoCallFlag", "false" if args.st else "true", "-xponder", "-testClaims", "true",
           "-adjudicateDrawMoves", str(DRAW_AFTER_MOVES),
           "-sgf", str(workdir / "games.pgn"),
           "-debug", "-nameOfDebugFile", str(debug_file),
           "-xexit", "-saveSettingsOnExit", "false"])
    (workdir / "command").write_text(repr(command) + "\n")
    started = time.monotonic()
    with open(workdir / "xboard.log", "w") as log:
        xboard = subprocess.Popen(command, cwd=workdir, env=env, stdout=log,
                                  stderr=log, stdin=subprocess.DEVNULL,
                                  start_new_session=True)
    screenshot_due = args.screenshot is not None
    # When each tolvane process was first and last seen, to tell an engine
    # that ends on "quit" from one that xboard kills a second later.
    sightings = {}
    try:
        while xboard.poll() is None:
            now = time.monotonic()
            for pid, exe, cwd in processes_in(directories):
                if is_tolvane(pid, exe, args):
                    sightings.setdefault(pid, [cwd, now, now])[2] = now
            if time.monotonic() - started > match_timeout(args):
                stop(xboard)
                fail(f"xboard still running after {match_timeout(args)} s; "
                     f"its output: {(workdir / 'xboard.log').read_text()[-2000:]}")
            if (time.monotonic() - started > START_TIMEOUT_SECONDS
                    and not debug_file.exists()):
                # xboard waits in a dialog after an error of its own.
                fail(f"xboard started no game: "
                     f"{(workdir / 'xboard.log').read_text()[-2000:]}")
            if screenshot_due and count_moves(debug_file) >= SCREENSHOT_AT_PLY:
                subprocess.run(["import", "-window", "root", "-trim", "+repage",
                                str(args.screenshot)], env=env, check=True)
                screenshot_due = False
            time.sleep(0.05)
        elapsed = time.monotonic() - started
        # xboard's own SIGKILL follows "quit" by a second; give the engines
        # that long and a little more.
        deadline = time.monotonic() + 3
        while processes_in(directories) and time.monotonic() < deadline:
            time.sleep(0.1)
        left = processes_in(directories)
        stray = [pid for pid, exe, _ in left if is_tolvane(pid, exe, args)]
        for pid, _, _ in left:
            os.kill(pid, signal.SIGKILL)
    finally:
        stop(xboard)
        stop(server)
    if screenshot_due:
        fail("the first game ended before the screenshot was due")
    if stray:
        fail(f"tolvane processes {stray} were still running after xboard ended")
    if left:
        print(f"note: peer processes {left} outlived xboard", file=sys.stderr)
    if xboard.returncode != 0:
        fail(f"xboard exited with status {xboard.returncode}")
    return elapsed, started, sightings


def read_games(pgn_file):
    """The games of a PGN file as (tags, plies, result, termination)."""
    games = []
    text = pgn_file.read_text(errors="replace")
    for block in re.split(r"\n(?=\[Event )", text.strip()):
        tags = dict(re.findall(r'^\[(\w+) "([^"]*)"\]', block, re.M))
        movetext = re.sub(r"^\[.*\]$", "", block, flags=re.M)
        comments = re.findall(r"\{([^}]*)\}", movetext)
        bare = re.sub(r"\{[^}]*\}|\([^)]*\)", " ", movetext)
        tokens = bare.split()
        result = tokens[-1] if tokens else ""
        plies = [t for t in tokens[:-1] if not re.fullmatch(r"\d+\.+", t)]
        games.append((tags, len(plies), result,
                      comments[-1].strip() if comments else ""))
    return games


def read_conversation(debug_file):
    """xboard's traffic with each engine: lists of (ms, direction, line)."""
    entry_pattern = re.compile(r"(\d+) ([<>])(first|second)\s*: ?")
    traffic = {"first": [], "second": []}
    for line in debug_file.read_text(errors="replace").splitlines():
        # A write without a line end (fairymax's empty computer string, the
        # "usermove " before a move) runs on into the next entry.
        entries = list(entry_pattern.finditer(line))
        if not entries or entries[0].start() != 0:
            continue
        pending = ""
        for entry, after in zip(entries, entries[1:] + [None]):
            ms, direction, slot = entry.groups()
            content = line[entry.end():after.start() if after else len(line)]
            if after is not None:
                pending = content if content == "usermove " else ""
                continue
            traffic[slot].append((int(ms), direction, pending + content))
    return traffic


def think_times(traffic):
    """Seconds from the last line xboard sent to each move the engine sent."""
    times = []
    last_sent = None
    for ms, direction, line in traffic:
        if direction == ">":
            last_sent = ms
        elif line.startswith("move ") and last_sent is not None:
            times.append((ms - last_sent) / 1000)
    return times


def check_tolvane_log(directory):
    """Checks tolvane's own log; returns the commands it refused as unknown."""
    log = (directory / "tolvane.log").read_text(errors="replace").splitlines()
    received = [line[2:] for line in log if line.startswith("> ")]
    replies = [line[2:] for line in log if line.startswith("< ")]
    if not received or received[-1] != "quit":
        fail(f"{directory}/tolvane.log: the last command was not quit")
    for reply in replies:
        if not TOLVANE_REPLY.allows(reply):
            fail(f"{directory}/tolvane.log: unexpected reply {reply!r}")
    refused = Counter(reply[len(ERROR_PREFIX):] for reply in replies
                      if reply.startswith(ERROR_PREFIX))
    unknown = Counter(command for command in received
                      if command not in KNOWN_COMMANDS
                      and not COORDINATE_MOVE.match(command))
    for command in refused:
        if COORDINATE_MOVE.match(command):
            fail(f"{directory}/tolvane.log: the move {command!r} was refused")
    # "go" is refused while Black is to move; every other refusal must answer
    # an unknown command, and every unknown command must be refused.
    if unknown != refused - Counter({"go": refused["go"]}):
        fail(f"{directory}/tolvane.log: unknown commands {dict(unknown)}, "
             f"refused {dict(refused)}")
    return refused


def check_full_log(directory, traffic):
    """Checks the log of tolvane --full-protocol: every line that xboard sent
    there in xboard's order (its debug file leaves a few out), every reply one
    of tolvane's own, none an error, and the last command quit."""
    log = (directory / "tolvane.log").read_text(errors="replace").splitlines()
    received = [line[2:] for line in log if line.startswith("> ")]
    unread = iter(received)
    for ms, direction, line in traffic:
        if direction == ">" and line not in unread:
            fail(f"{directory}/tolvane.log: no {line!r}, sent at {ms} ms, after the "
                 f"commands before it")
    if not received or received[-1] != "quit":
        fail(f"{directory}/tolvane.log: the last command was not quit")
    for reply in (line[2:] for line in log if line.startswith("< ")):
        if not FULL_REPLY.allows(reply):
            fail(f"{directory}/tolvane.log: unexpected reply {reply!r}")


def check_uci_log(directory):
    """Checks the log of tolvane --uci under polyglot: every search answered
    once with a legal move, no reply that tells of a fault, and the last
    command quit; returns the number of searches."""
    session = read_session(directory / "tolvane.log")
    judge = Stockfish()
    faults = judge_session(session, judge)
    judge.close()
    if not session.commands or session.commands[-1] != "quit":
        faults.append("the last command was not quit")
    if faults:
        fail(f"{directory}/tolvane.log: {'; '.join(faults[:5])}")
    return len(session.searches)


def check_quit(slot, traffic, started, sightings, directory):
    """Checks that each tolvane process ended on "quit" before xboard's kill."""
    quits = [started + ms / 1000 for ms, direction, line in traffic
             if direction == ">" and line == "quit"]
    latest = 0
    for pid, (cwd, first_seen, last_seen) in sightings.items():
        if cwd != directory:
            continue
        sent = [moment for moment in quits if moment >= first_seen]
        if not sent:
            fail(f"tolvane ({slot}, process {pid}) was never sent quit")
        # Seen at last_seen, gone by the next look 50 ms later.
        lingered = last_seen - sent[0]
        if lingered > QUIT_SECONDS:
            fail(f"tolvane ({slot}, process {pid}) still ran {lingered:.2f} s after "
                 f"quit, until xboard killed it")
        latest = max(latest, lingered)
    return latest


def is_peer_flagged(tags, termination):
    """Whether the game ended on the clock of the peer, not tolvane's: on a
    busy machine a peer that shares out its time may run out of it."""
    won = re.fullmatch(r"(White|Black) wins on time", termination)
    if not won:
        return False
    loser = "Black" if won.group(1) == "White" else "White"
    return "tolvane" in tags.get(won.group(1), "") and "tolvane" not in tags.get(loser, "")


def check_games(args, workdir, elapsed, started, sightings):
    pgn_file = workdir / "games.pgn"
    if not pgn_file.exists():
        fail("xboard saved no game")
    games = read_games(pgn_file)
    if len(games) != GAMES:
        fail(f"{len(games)} games saved, {GAMES} expected")
    debug = (workdir / "xboard.debug").read_text(errors="replace")
    for claim in re.findall(r"^.*(?:Illegal move|illegal move|exited unexpectedly"
                            r"|Forfeit|crashed).*$", debug, re.M):
        fail(f"xboard's debug file reports: {claim}")
    for number, (tags, plies, result, termination) in enumerate(games, 1):
        summary = (f"game {number}: {tags.get('White')} - {tags.get('Black')} "
                   f"{result} {{{termination}}}, {plies} plies")
        print(summary)
        if result not in ("1-0", "0-1", "1/2-1/2"):
            fail(f"{summary}: no result")
        if not any(re.fullmatch(pattern, termination) for pattern in NORMAL_ENDINGS) \
                and not is_peer_flagged(tags, termination):
            fail(f"{summary}: not a normal ending")
    traffic = read_conversation(workdir / "xboard.debug")
    think = []
    for slot, name in (("first", args.first), ("second", args.second)):
        if name not in ("tolvane", "tolvane-uci"):
            continue
        times = think_times(traffic[slot])
        think += times
        lingered = check_quit(slot, traffic[slot], started, sightings, workdir / slot)
        if name == "tolvane-uci":
            searches = check_uci_log(workdir / slot)
            print(f"tolvane --uci ({slot}, through polyglot): {len(times)} moves from "
                  f"{searches} searches, ended within {lingered + 0.05:.2f} s of quit")
            continue
        if is_full_protocol(args, slot):
            check_full_log(workdir / slot, traffic[slot])
            left = [int(line.split()[1]) for _, direction, line in traffic[slot]
                    if direction == ">" and re.fullmatch(r"time \d+", line)]
            clock = "" if args.st else \
                f", least time left on its clock {min(left, default=0) / 100:.2f} s"
            print(f"tolvane ({slot}): {len(times)} moves, ended within "
                  f"{lingered + 0.05:.2f} s of quit{clock}")
            continue
        refused = check_tolvane_log(workdir / slot)
        words = sorted({command.split(" ")[0] for command in refused})
        print(f"tolvane ({slot}): {len(times)} moves, ended within "
              f"{lingered + 0.05:.2f} s of quit, refused as unknown: {' '.join(words)}")
    if think:
        print(f"slowest tolvane move: {max(think):.3f} s")
        if args.st and max(think) > seconds_a_move(args):
            fail(f"tolvane took {max(think):.3f} s for a move, more than {args.st}")
    print(f"match time: {elapsed:.1f} s")




# Scenarios: one person's use of xboard, driven with xdotool -----------------

# The centre of a1 in xboard's window at the top left of the screen, and the
# distance between squares, with the square size that Debian's xboard.conf
# sets (-size 49) and the board seen from White.
A1_CENTRE = (27, 463)
SQUARE_STEP = 50
# A bound on each wait for xboard or the engine; a healthy step takes well
# under a second.
STEP_TIMEOUT_SECONDS = 15
# tolvane's lines in the full protocol but its refusals, and the thinking line's parts.
FULL_REPLY = Replies("full", str, leaving_out=("illegal", "error", "illegal-position"))
THINKING = FULL_REPLY["thinking"]
# The commands that set the game or the engine's part in it.
GAME_COMMANDS = {"new", "setboard", "edit", "force", "go", "playother", "white", "black",
                 "undo", "remove", "usermove", "analyze", "exit", "hint"}
# Two positions in which none of the twenty first moves of either side is
# legal: no pawn on its second rank and no knight on its first.
POSITION_WHITE_TO_MOVE = "4r1k1/8/p1b2pp1/1p5p/1P5P/P1N2PP1/8/3R2K1 w - - 0 30"
POSITION_BLACK_TO_MOVE = "4r1k1/8/p1b2pp1/1p5p/1P5P/P1N2PP1/8/3R2K1 b - - 0 30"
GAME_BLACK_TO_MOVE = ('[Event "scenario"]\n[White "a"]\n[Black "b"]\n[Result "*"]\n\n'
                      "1. e4 e5 2. Nf3 Nc6 3. Bb5 *\n")
GAME_WHITE_TO_MOVE = ('[Event "scenario"]\n[White "a"]\n[Black "b"]\n[Result "*"]\n\n'
                      "1. d4 d5 2. c4 e6 3. Nc3 Nf6 *\n")
# Black mates in one (Qh4), to finish a game quickly.
GAME_MATE_IN_ONE = ('[Event "scenario"]\n[White "a"]\n[Black "b"]\n[Result "*"]\n\n'
                    "1. f3 e5 2. g4 *\n")
# Kept out of the way: tooltips, which would lie over the board and take the
# clicks meant for it; the window of a loaded game's tags; the board turned
# round when the engine takes White. Without a window manager xboard's
# Engine Output window opens over the board, and is moved aside.
QUIET_GTKRC = "gtk-enable-tooltips = 0\n"
LAYOUT_OPTIONS = ["-autoDisplayTags", "false", "-autoFlipView", "false"]
ENGINE_OUTPUT = ("Engine Output", "Engine output")
# The twenty first moves of each side.
FIRST_MOVES = ([f"{f}2{f}{r}" for f in "abcdefgh" for r in "34"] + ["b1a3", "b1c3", "g1f3", "g1h3"]
               + [f"{f}7{f}{r}" for f in "abcdefgh" for r in "65"]
               + ["b8a6", "b8c6", "g8f6", "g8h6"])


class ScenarioFailure(Exception):
    pass


class Game:
    """The game that xboard's commands give the engine, by the protocol: the
    position after each command, taken backs and edit mode included."""

    def __init__(self):
        self.history = [START]
        self.editing = None

    @property
    def position(self):
        return self.history[-1]

    def command(self, line):
        if self.editing is not None:
            self.edit(line)
            return
        words = line.split()
        if line == "new":
            self.history = [START]
        elif words and words[0] == "setboard":
            self.history = [Position.from_fen(line[len("setboard "):])]
        elif line == "edit":
            self.editing = [list(self.position.squares), WHITE]
        elif line == "undo":
            del self.history[max(1, len(self.history) - 1):]
        elif line == "remove":
            del self.history[max(1, len(self.history) - 2):]
        elif line in ("white", "black"):
            self.history.append(self.position.with_side(WHITE if line == "white" else BLACK))
        elif len(words) == 2 and words[0] == "usermove":
            self.play(words[1])
        elif re.fullmatch(r"[a-h][1-8][a-h][1-8][nbrq]?", line):
            self.play(line)

    def edit(self, line):
        squares, colour = self.editing
        if line == ".":
            self.history = [Position.set_up(squares, self.position.side)]
            self.editing = None
        elif line == "c":
            self.editing[1] = BLACK if colour == WHITE else WHITE
        elif line == "#":
            self.editing[0] = [EMPTY] * 64
        elif re.fullmatch(r"[PNBRQKx][a-h][1-8]", line):
            square = (ord(line[1]) - 97) * 8 + ord(line[2]) - 49
            squares[square] = EMPTY if line[0] == "x" else \
                PIECE_LETTERS.index(line[0]) + (0 if colour == WHITE else 6)

    def play(self, move):
        self.history.append(self.position.make(move))


def read_drawing(lines):
    """The squares of a board drawing in the log, as the model keeps them."""
    squares = [EMPTY] * 64
    rows = [line for line in lines if line.startswith("|")]
    for row, line in enumerate(rows):
        for file, cell in enumerate(line.split("|")[1:9]):
            squares[file * 8 + 7 - row] = PIECE_LETTERS.index(cell.strip() or " ")
    return tuple(squares)


def user_move(position):
    """A move for the person at the board: the first legal one in a fixed order
    that needs no promotion dialog."""
    moves = sorted(m for m in position.legal_moves() if len(m) == 4)
    if not moves:
        raise ScenarioFailure(f"no move for the user in {position.fen()}")
    return moves[0]


class Session:
    """xboard with tolvane as its first engine, on a display of its own."""

    def __init__(self, args, workdir, options, judge):
        self.args = args
        self.legal = judge
        self.workdir = workdir
        self.engine_directory = workdir / "engine"
        self.engine_directory.mkdir()
        self.debug_file = workdir / "xboard.debug"
        self.failures = []
        # Replies that are not the full protocol's: the plain engine's answers
        # to what it does not know, which xboard takes in its stride.
        self.form_failures = []
        self.server = self.xboard = self.main_window = None
        self.options = options

    def __enter__(self):
        return self

    def start(self):
        home = self.workdir / "home"
        home.mkdir()
        self.server, self.env = start_display(self.workdir)
        self.env["HOME"] = str(home)
        self.env["PATH"] = self.env.get("PATH", "") + ":/usr/games"
        gtkrc = self.workdir / "gtkrc"
        gtkrc.write_text(QUIET_GTKRC)
        self.env["GTK2_RC_FILES"] = str(gtkrc)
        engine = str(self.args.tolvane) + (" --full-protocol" if self.args.full_protocol else "")
        command = (["xboard", "-fcp", engine, "-fd", str(self.engine_directory),
                    "-debug", "-nameOfDebugFile", str(self.debug_file),
                    "-saveSettingsOnExit", "false", "-timeDelay", "0", "-xponder"]
                   + LAYOUT_OPTIONS + self.options)
        (self.workdir / "command").write_text(repr(command) + "\n")
        self.started = time.monotonic()
        with open(self.workdir / "xboard.log", "w") as log:
            self.xboard = subprocess.Popen(command, cwd=self.workdir, env=self.env, stdout=log,
                                           stderr=log, stdin=subprocess.DEVNULL,
                                           start_new_session=True)
        self.wait_for(lambda: any(line == "new" or line.startswith("setboard")
                                  for _, d, line in self.traffic() if d == ">"),
                      "xboard's first game", START_TIMEOUT_SECONDS)
        # xboard takes keys and clicks a moment after it has started its engine.
        time.sleep(0.5)
        windows = self.windows()
        if len(windows) != 1:
            raise ScenarioFailure(f"xboard opened with the windows {list(windows.values())}")
        self.main_window = next(iter(windows))

    def __exit__(self, *exception):
        if self.xboard is not None:
            stop(self.xboard)
        if self.server is not None:
            stop(self.server)

    def judge(self, position):
        return self.legal.legal_moves(position.fen())

    def traffic(self):
        try:
            return read_conversation(self.debug_file)["first"]
        except FileNotFoundError:
            return []

    def sent(self):
        return [line for _, direction, line in self.traffic() if direction == ">"]

    def received(self):
        return [line for _, direction, line in self.traffic() if direction == "<"]

    def engine_moves(self):
        return [line[5:] for line in self.received() if line.startswith("move ")]

    def game(self):
        """xboard's game, from what it has sent and received."""
        game = Game()
        for _, direction, line in self.traffic():
            if direction == ">":
                game.command(line)
            elif line.startswith("move "):
                game.play(line[5:])
        return game

    def wait_for(self, condition, what, seconds=STEP_TIMEOUT_SECONDS):
        deadline = time.monotonic() + seconds
        while not condition():
            if self.xboard.poll() is not None:
                raise ScenarioFailure(f"xboard ended while waiting for {what}")
            if time.monotonic() > deadline:
                raise ScenarioFailure(f"{what}: not within {seconds} s")
            time.sleep(0.1)

    def wait_engine_moves(self, count):
        self.wait_for(lambda: len(self.engine_moves()) >= count,
                      f"engine move number {count}")

    def xdotool(self, *words):
        subprocess.run(["xdotool", *words], env=self.env, check=True)

    def click(self, square):
        x = A1_CENTRE[0] + SQUARE_STEP * (ord(square[0]) - ord("a"))
        y = A1_CENTRE[1] - SQUARE_STEP * (ord(square[1]) - ord("1"))
        self.xdotool("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.3)

    def move(self, move=None):
        """Plays a move on the board by mouse, by default the user's choice in
        xboard's game; returns it once xboard has sent it to the engine."""
        move = move or user_move(self.game().position)
        for window, name in self.windows().items():
            if name in ENGINE_OUTPUT:
                self.xdotool("windowmove", "--sync", window, "450", "0")
        before = len(self.sent())
        self.click(move[:2])
        self.click(move[2:4])
        self.wait_for(lambda: any(line in (move, "usermove " + move)
                                  for line in self.sent()[before:]),
                      f"{move} sent to the engine")
        return move

    def key(self, keys, then=None, window=None):
        """Presses KEYS in xboard's window; waits until xboard sends THEN."""
        before = len(self.sent())
        self.xdotool("windowfocus", "--sync", window or self.main_window, "key", *keys.split())
        if then:
            self.wait_for(lambda: any(line == then or line.startswith(then + " ")
                                      for line in self.sent()[before:]),
                          f"{then!r} sent after {keys}")
        time.sleep(0.3)

    def windows(self):
        """xboard's visible windows: id and name of each."""
        run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                             env=self.env, capture_output=True, text=True)
        windows = {}
        for window in run.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                                  capture_output=True, text=True).stdout.strip()
            if name:
                windows[window] = name
        return windows

    def check_no_dialog(self):
        """Fails on any window beside the board and xboard's engine output."""
        dialogs = [name for window, name in self.windows().items()
                   if window != self.main_window and name not in ENGINE_OUTPUT]
        if dialogs:
            subprocess.run(["import", "-window", "root", str(self.workdir / "dialog.png")],
                           env=self.env)
            self.failures.append(f"xboard shows a dialog: {dialogs} "
                                 f"(screenshot {self.workdir / 'dialog.png'})")

    def quit(self):
        if self.xboard is None or self.xboard.poll() is not None:
            return
        if self.main_window is None:
            raise ScenarioFailure("xboard never showed its board")
        self.check_no_dialog()
        self.key("ctrl+q")
        try:
            self.xboard.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure("xboard did not end on Ctrl+Q")
        deadline = time.monotonic() + 3
        while processes_in([self.engine_directory]) and time.monotonic() < deadline:
            time.sleep(0.1)
        if processes_in([self.engine_directory]):
            self.failures.append("tolvane still ran 3 s after xboard ended")


def judge_logs(session, judge):
    """Checks the whole conversation. xboard's game is what its debug file
    shows it sending and receiving, in that order: every move tolvane made
    must be legal there, and every board tolvane drew must be a position of
    that game, in the game's order. Every reply of tolvane must be one of the
    full protocol's, and xboard must have seen no illegal move."""
    failures = session.failures
    debug = session.debug_file.read_text(errors="replace") if session.debug_file.exists() else ""
    for claim in re.findall(r"^.*(?:Illegal move|illegal move|exited unexpectedly"
                            r"|Forfeit|crashed).*$", debug, re.M):
        failures.append(f"xboard's debug file: {claim.strip()}")
    game = Game()
    positions = [game.position.squares]
    for ms, direction, line in session.traffic():
        if direction == ">":
            game.command(line)
        elif line.startswith("move "):
            if line[5:] not in judge.legal_moves(game.position.fen()):
                failures.append(f"xboard's debug file at {ms} ms: {line} is illegal in "
                                f"xboard's game, {game.position.fen()}")
                continue
            game.play(line[5:])
        if game.editing is None and game.position.squares != positions[-1]:
            positions.append(game.position.squares)
    log_file = session.engine_directory / "tolvane.log"
    if not log_file.exists():
        failures.append("tolvane wrote no log")
        return
    lines = log_file.read_text(errors="replace").splitlines()
    drawing = []
    matched = 0
    foreign = []
    refused = []
    for number, line in enumerate(lines + [""], 1):
        if line.startswith(("|", "-")):
            drawing.append(line)
            continue
        # Drawings follow one another without a line between; each has 17.
        for start in range(0, len(drawing), 17):
            squares = read_drawing(drawing[start:start + 17])
            if squares in positions[matched:]:
                matched = positions.index(squares, matched)
            else:
                failures.append(f"tolvane.log line {number - len(drawing) + start}: the board "
                                f"drawn is no position of xboard's game from its "
                                f"position {matched} on")
        drawing = []
        if line.startswith("< ") and not FULL_REPLY.allows(line[2:]):
            foreign.append(line[2:])
            refusal = re.match(r"(?:Error \([^)]*\)|Illegal move): (.*)", line[2:])
            if refusal and (refusal.group(1).split(" ")[0] in GAME_COMMANDS
                            or COORDINATE_MOVE.match(refusal.group(1))):
                refused.append(refusal.group(1))
    if refused:
        failures.append(f"tolvane refused what the game depends on: {refused}")
    if foreign:
        session.form_failures.append(f"{len(foreign)} replies outside the full protocol, "
                                     f"such as {foreign[:3]}")
    received = [line[2:] for line in lines if line.startswith("> ")]
    if not received or received[-1] != "quit":
        failures.append("tolvane.log: the last command was not quit")


def expect_silence(session, since, what):
    moves = [line for line in session.received()[since:] if line.startswith("move ")]
    if moves:
        session.failures.append(f"the engine moved {what}: {moves}")


# Each scenario is its xboard options (given the working directory, where it
# may write files to load) and its steps. A step that cannot go on raises
# ScenarioFailure; what a step sees go wrong goes to session.failures.

def retract(s):
    """Retract Move after the engine's reply, then play on."""
    s.move("e2e4")
    s.wait_engine_moves(1)
    s.key("ctrl+x", then="remove")
    s.move("d2d4")
    s.wait_engine_moves(2)
    s.move()
    s.wait_engine_moves(3)


def edit_game(s):
    """Edit Game, both sides' moves by hand; then Machine Black, Machine White."""
    for move in ("e2e4", "e7e5", "g1f3"):
        s.move(move)
    time.sleep(1)
    expect_silence(s, 0, "in Edit Game")
    # xboard hands the engine a side only when that side is to move.
    s.key("ctrl+b")
    s.wait_engine_moves(1)
    s.move()
    s.wait_engine_moves(2)
    s.key("ctrl+w")
    s.wait_engine_moves(3)
    s.move()
    s.wait_engine_moves(4)


def continue_loaded(s):
    """The engine moves in the loaded game at once; the user answers, it replies."""
    s.wait_engine_moves(1)
    s.move()
    s.wait_engine_moves(2)


def continue_position(s):
    """As continue_loaded, in a position where no first move is legal."""
    loaded = s.game().history[0]
    first_moves = s.judge(loaded) & set(FIRST_MOVES)
    if first_moves:
        raise ScenarioFailure(f"first moves {sorted(first_moves)} are legal in {loaded.fen()}")
    continue_loaded(s)


def analysis(s):
    """Analysis Mode after two moves, two moves during it, then Edit Game."""
    s.move("e2e4")
    s.move("e7e5")
    for move in (None, "g1f3", "b8c6"):
        before = len(s.received())
        if move:
            s.move(move)
        else:
            s.key("ctrl+a", then="analyze")
        position = s.game().position
        s.wait_for(lambda: any(THINKING.fullmatch(line).group(5) in s.judge(position)
                               for line in s.received()[before:] if THINKING.fullmatch(line)),
                   f"thinking line with a legal move in {position.fen()}")
    s.key("ctrl+e", then="exit")
    time.sleep(1)
    expect_silence(s, 0, "in Analysis Mode or after it")


def hint(s):
    """Hint, on the user's turn."""
    s.move("e2e4")
    s.wait_engine_moves(1)
    position = s.game().position
    # Alt+N opens the Engine menu; Hint is its seventh entry.
    s.key("alt+n Down Down Down Down Down Down Return", then="hint")
    s.wait_for(lambda: any(line.startswith("Hint: ") for line in s.received()),
               "hint from the engine")
    hint = next(line for line in s.received() if line.startswith("Hint: "))[6:]
    if hint not in s.judge(position):
        s.failures.append(f"the hint {hint} is illegal in {position.fen()}")
    # xboard shows the hint in a window of its own; OK closes it.
    s.wait_for(lambda: "Information" in s.windows().values(), "xboard's window with the hint")
    shown = next(window for window, name in s.windows().items() if name == "Information")
    s.key("Return", window=shown)
    s.wait_for(lambda: "Information" not in s.windows().values(), "hint window closed")


def finish_game(s):
    """The engine, Black in the loaded game, mates at once."""
    s.wait_engine_moves(1)
    s.wait_for(lambda: any(line.startswith("result ") for line in s.sent()),
               "the end of the game")


def new_game_black(s):
    """New Game after a finished game: the engine plays Black."""
    finish_game(s)
    s.key("ctrl+n", then="new")
    s.move("e2e4")
    s.wait_engine_moves(2)
    s.move()
    s.wait_engine_moves(3)


def new_game_white(s):
    """New Game after a finished game, then Machine White."""
    finish_game(s)
    s.key("ctrl+n", then="new")
    s.key("ctrl+w")
    s.wait_engine_moves(2)
    s.move()
    s.wait_engine_moves(3)


def load(kind, text, mode):
    def options(workdir):
        name = workdir / ("loaded.pgn" if kind == "game" else "loaded.fen")
        name.write_text(text)
        return ["-loadGameFile" if kind == "game" else "-loadPositionFile", str(name),
                "-initialMode", mode]
    return options


SCENARIOS = {
    "retract": (lambda workdir: [], retract),
    "edit-game": (lambda workdir: ["-initialMode", "EditGame"], edit_game),
    "game-black": (load("game", GAME_BLACK_TO_MOVE, "MachineBlack"), continue_loaded),
    "game-white": (load("game", GAME_WHITE_TO_MOVE, "MachineWhite"), continue_loaded),
    "position-white": (load("position", POSITION_WHITE_TO_MOVE + "\n", "MachineWhite"),
                       continue_position),
    "position-black": (load("position", POSITION_BLACK_TO_MOVE + "\n", "MachineBlack"),
                       continue_position),
    "analysis": (lambda workdir: ["-initialMode", "EditGame"], analysis),
    "hint": (lambda workdir: [], hint),
    "new-game-black": (load("game", GAME_MATE_IN_ONE, "MachineBlack"), new_game_black),
    "new-game-white": (load("game", GAME_MATE_IN_ONE, "MachineBlack"), new_game_white),
}


def run_scenario(args, workdir):
    """Runs one scenario; returns its failures and the seconds it took."""
    options, steps = SCENARIOS[args.scenario]
    judge = Stockfish(args.stockfish)
    started = time.monotonic()
    session = Session(args, workdir, options(workdir), judge)
    try:
        with session:
            try:
                session.start()
                steps(session)
            except ScenarioFailure as stuck:
                session.failures.append(f"stuck: {stuck}")
            session.quit()
    except ScenarioFailure as stuck:
        session.failures.append(f"stuck: {stuck}")
    elapsed = time.monotonic() - started
    judge_logs(session, judge)
    judge.close()
    return session.failures, session.form_failures, elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tolvane", type=Path, required=True)
    parser.add_argument("--workdir", type=Path, required=True)
    parser.add_argument("--full-protocol", action="store_true",
                        help="run tolvane with --full-protocol")
    parser.add_argument("--screenshot", type=Path)
    parser.add_argument("--wine", type=Path, metavar="EXE",
                        help="tolvane is this Windows program, run under Wine by --tolvane")
    parser.add_argument("--st", help="a match at this time a move, xboard's -st: "
                                     "MINUTES or MINUTES:SECONDS")
    parser.add_argument("--tc", help="a match at this time control, MINUTES:SECONDS, "
                                     "with no increment")
    parser.add_argument("--scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--expect-failure", action="store_true",
                        help="pass when the scenario fails")
    parser.add_argument("--stockfish", default=shutil.which("stockfish", path=GAMES_PATH))
    engines = ["tolvane", "tolvane-uci", "fairymax", "gnuchess"]
    parser.add_argument("first", nargs="?", choices=engines)
    parser.add_argument("second", nargs="?", choices=engines)
    args = parser.parse_args()
    if (args.scenario is None) == (args.second is None):
        parser.error("give either two engines or a scenario")
    # A test runner that gives up sends SIGTERM: still stop xboard and Xvfb.
    signal.signal(signal.SIGTERM, lambda number, frame: fail("terminated"))
    args.tolvane = args.tolvane.resolve()
    if args.wine:
        if args.scenario or args.st or args.tc:
            parser.error("--wine plays matches at the default clock")
        args.wine = args.wine.resolve()
    for tool in ("Xvfb", "xauth", "xboard", "import", "xdotool", "stockfish"):
        if not shutil.which(tool, path=GAMES_PATH):
            fail(f"{tool} is not installed")
    workdir = args.workdir.resolve()
    shutil.rmtree(workdir, ignore_errors=True)
    if args.scenario:
        workdir.mkdir(parents=True)
        failures, form_failures, elapsed = run_scenario(args, workdir)
        engine = "tolvane --full-protocol" if args.full_protocol else "tolvane"
        # Expected to fail, a scenario must fail in what the game depends on:
        # a step that cannot be made, a game command refused, an illegal move,
        # boards out of step, a dialog; replies of another form alone do not
        # count.
        failed = bool(failures) if args.expect_failure else bool(failures or form_failures)
        verdict = "failed" if failed else "passed"
        print(f"scenario {args.scenario} with {engine}: {verdict} in {elapsed:.1f} s")
        for failure in failures + form_failures:
            print(f"  {failure}")
        if failed != args.expect_failure:
            fail(f"scenario {args.scenario} {verdict}, "
                 f"expected to {'fail' if args.expect_failure else 'pass'}")
        return
    directories = [workdir / "first", workdir / "second"]
    for directory in directories:
        directory.mkdir(parents=True)
    elapsed, started, sightings = run_match(args, workdir, directories)
    check_games(args, workdir, elapsed, started, sightings)


if __name__ == "__main__":
    main()
