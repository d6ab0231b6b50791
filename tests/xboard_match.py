#!/usr/bin/env python3
"""Plays a two-game match in a real xboard under Xvfb and checks every game.

Each engine runs in a working directory of its own under WORKDIR; xboard's
saved PGN and its debug file (every line sent to and received from the
engines, with time stamps) are the evidence. A game passes when it ends by
checkmate, stalemate or one of xboard's draw adjudications, with no loss on
time, no illegal move claimed by anyone, no engine crash, and no tolvane
process left once xboard has ended.

    xboard_match.py --tolvane BUILD/tolvane --workdir DIR FIRST SECOND
        [--screenshot FILE.png]

FIRST and SECOND are engine names: tolvane, fairymax or gnuchess. The first
engine plays White in game 1 and Black in game 2.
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

GAMES = 2
# tolvane's search has a fixed depth and ignores the clock. Its slowest move
# in these matches, from xboard's sending to its reply, measured 0.22 s with
# the three matches and the rest of the suite at once on 15 cores, and 0.19 s
# on 2 cores: a 0.5 s increment on 20 s never flags a healthy tolvane, while
# the opponents, which budget their time, keep a game to under a minute.
TIME_CONTROL = ["-tc", "0:20", "-inc", "0.5"]
# tolvane knows no repetition or fifty-move rule; xboard calls the game a
# draw after this many moves.
DRAW_AFTER_MOVES = 100
# Upper bound for a whole match: two games at the longest plus start-up.
MATCH_TIMEOUT_SECONDS = 420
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
    r"Draw by insufficient material",
    r"Insufficient material",
]

KNOWN_COMMANDS = {"protover 2", "new", "white", "black", "go", "quit"}
ERROR_PREFIX = "Error (unknown command): "
TOLVANE_REPLY = re.compile(
    r"feature colors=1 done=1$|move [a-h][1-8][a-h][1-8][nbrq]?$|"
    r"(1-0|0-1|1/2-1/2) \{ (Checkmate|Stalemate) \}$|"
    r"Error \(unknown command\): ")
COORDINATE_MOVE = re.compile(r"[a-h][1-8][a-h][1-8]")


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def engine_options(name, slot, directory, tolvane):
    """xboard's options that run engine NAME as its first or second engine."""
    prefix = "-f" if slot == "first" else "-s"
    if name == "tolvane":
        options = [f"{prefix}cp", str(tolvane)]
    elif name == "fairymax":
        # fairymax 5.0b crashes on "computer".
        options = [f"{prefix}cp", "fairymax", f"-{slot}ComputerString", ""]
    elif name == "gnuchess":
        # GNU Chess holds its output back in xboard mode, so it plays UCI
        # through polyglot.
        options = [f"{prefix}cp", "gnuchess -u", f"{prefix}UCI"]
    else:
        fail(f"unknown engine {name}")
    return options + [f"{prefix}d", str(directory)]


def start_display(workdir):
    """Starts Xvfb on a free display with its own cookie; returns (server, env)."""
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
             "-auth", str(auth), "-nolisten", "tcp",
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
        + engine_options(args.first, "first", directories[0], args.tolvane)
        + engine_options(args.second, "second", directories[1], args.tolvane)
        + ["-matchGames", str(GAMES)] + TIME_CONTROL
        + ["-autoCallFlag", "true", "-xponder",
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
    tolvane = os.path.realpath(args.tolvane)
    # When each tolvane process was first and last seen, to tell an engine
    # that ends on "quit" from one that xboard kills a second later.
    sightings = {}
    try:
        while xboard.poll() is None:
            now = time.monotonic()
            for pid, exe, cwd in processes_in(directories):
                if exe == tolvane:
                    sightings.setdefault(pid, [cwd, now, now])[2] = now
            if time.monotonic() - started > MATCH_TIMEOUT_SECONDS:
                stop(xboard)
                fail(f"xboard still running after {MATCH_TIMEOUT_SECONDS} s; "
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
        for pid, _, _ in left:
            os.kill(pid, signal.SIGKILL)
    finally:
        stop(xboard)
        stop(server)
    if screenshot_due:
        fail("the first game ended before the screenshot was due")
    stray = [pid for pid, exe, _ in left if exe == tolvane]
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
    entry_pattern = re.compile(r"(\d+) ([<>])(first|second)\s*: ?(.*)$")
    traffic = {"first": [], "second": []}
    for line in debug_file.read_text(errors="replace").splitlines():
        entry = entry_pattern.match(line)
        # An empty write (fairymax's computer string) has no line end, so the
        # next entry follows on the same line.
        while entry:
            ms, direction, slot, content = entry.groups()
            entry = entry_pattern.match(content)
            if not entry:
                traffic[slot].append((int(ms), direction, content))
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
        if not TOLVANE_REPLY.match(reply):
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
        if not any(re.fullmatch(pattern, termination) for pattern in NORMAL_ENDINGS):
            fail(f"{summary}: not a normal ending")
    traffic = read_conversation(workdir / "xboard.debug")
    think = []
    for slot, name in (("first", args.first), ("second", args.second)):
        if name != "tolvane":
            continue
        times = think_times(traffic[slot])
        think += times
        refused = check_tolvane_log(workdir / slot)
        lingered = check_quit(slot, traffic[slot], started, sightings, workdir / slot)
        words = sorted({command.split(" ")[0] for command in refused})
        print(f"tolvane ({slot}): {len(times)} moves, ended within "
              f"{lingered + 0.05:.2f} s of quit, refused as unknown: {' '.join(words)}")
    if think:
        print(f"slowest tolvane move: {max(think):.3f} s")
    print(f"match time: {elapsed:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tolvane", type=Path, required=True)
    parser.add_argument("--workdir", type=Path, required=True)
    parser.add_argument("--screenshot", type=Path)
    parser.add_argument("first", choices=["tolvane", "fairymax", "gnuchess"])
    parser.add_argument("second", choices=["tolvane", "fairymax", "gnuchess"])
    args = parser.parse_args()
    # A test runner that gives up sends SIGTERM: still stop xboard and Xvfb.
    signal.signal(signal.SIGTERM, lambda number, frame: fail("terminated"))
    args.tolvane = args.tolvane.resolve()
    for tool in ("Xvfb", "xauth", "xboard", "import"):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/games"):
            fail(f"{tool} is not installed")
    workdir = args.workdir.resolve()
    shutil.rmtree(workdir, ignore_errors=True)
    directories = [workdir / "first", workdir / "second"]
    for directory in directories:
        directory.mkdir(parents=True)
    elapsed, started, sightings = run_match(args, workdir, directories)
    check_games(args, workdir, elapsed, started, sightings)


if __name__ == "__main__":
    main()
