#!/usr/bin/env python3
"""Plays tolvane in a Debian chess program under Xvfb and checks the game.

    gui_game.py --tolvane BUILD/tolvane --workdir DIR PROGRAM COLOUR [--moves N]
        [--plain | --uci] [--elo RATING]

PROGRAM is gnome-chess, knights, eboard, pychess, dreamchess, chessx or
scid; COLOUR is the side tolvane plays, white or black, or `analysis` for
chessx and scid. Each run has a throwaway HOME and XDG directories under
DIR, holding the program's settings with tolvane registered as `tolvane
--full-protocol` (dreamchess, which runs one program name: `tolvane-xboard`,
beside BUILD/tolvane), and tolvane's working directory.

In dreamchess the person's moves are made with its keyboard selector.
chessx and scid analyse a game loaded from a PGN file with tolvane as a UCI
engine, stepped through a move at a time with the Right key; each position
must be searched in order, each search stopped and answered once, and the
program's Quit must end the engine.

In gnome-chess, Knights and eboard the other side is a person, played with
xdotool clicks on the board: its moves are Stockfish's choice at depth 1.
PyChess plays tolvane against a second tolvane in a directory of its own, with
its opening book on (its default), started from its New Game dialog.

The game passes when N moves of each side (default 8) have been played with
no dialog of the program, no error in its debug output, every move that
tolvane sent legal (Stockfish's judgement), every move of the other side
received by tolvane in order, and no error reply in tolvane.log. With
--plain, tolvane is registered without --full-protocol. With --uci it is
registered as a UCI engine, `tolvane-uci` (beside BUILD/tolvane) where the
program runs one program name, `tolvane --uci` where it takes arguments, and
its log is judged as a UCI session: every search answered once with a legal
move, thinking lines for each, and no info string that tells of a fault.

With --elo (gnome-chess and PyChess), tolvane plays the level of that rating,
set as a person sets it: gnome-chess's engines.conf sends UCI_LimitStrength
and UCI_Elo at each of its difficulties; PyChess has them as the engines'
option values of its Engines dialog, with the level slider at 20, the one
that leaves an engine's own options alone. Each tolvane.log must have
received both options before its first search.
"""

import argparse
import hashlib
import json
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from chess_model import START
from judge import Stockfish
from uci_session import judge_session, read_session, same_board, search_position
from xboard_match import fail, start_display, stop

MOVE_TIMEOUT_SECONDS = 30
SETTLE_SECONDS = 1
START_TIMEOUT_SECONDS = 60
COORDINATE_MOVE = re.compile(r"(?:usermove )?([a-h][1-8][a-h][1-8][qrbn]?)$")
# Replies of tolvane that mean the program and the engine disagree. Commands
# outside the protocol (Knights sends "depth 8") are refused as unknown, as
# they should be, and only reported.
ERROR_REPLY = re.compile(r"Illegal move|tellusererror|Error \(command not legal now\)")
REFUSAL = re.compile(r"Error \((unknown command|invalid argument)\): (.*)")


def read_moves(log_file, uci=False):
    """What tolvane.log shows: the moves in order as (sender, move), sender
    "gui" or "engine"; the replies that tell of a fault; the commands refused
    (under UCI, the info strings that tell of none)."""
    if uci:
        session = read_session(log_file)
        moves = session.game()
        return moves, session.faults, session.notes
    try:
        lines = log_file.read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return [], [], []
    moves, errors = [], []
    refused = []
    for line in lines:
        if line.startswith("> "):
            found = COORDINATE_MOVE.match(line[2:])
            if found:
                moves.append(("gui", found.group(1)))
        elif line.startswith("< "):
            if line.startswith("< move "):
                moves.append(("engine", line[len("< move "):]))
            elif ERROR_REPLY.match(line[2:]):
                errors.append(line[2:])
            elif REFUSAL.match(line[2:]):
                refused.append(REFUSAL.match(line[2:]).group(2))
                if COORDINATE_MOVE.match(refused[-1]):
                    errors.append(line[2:])
    return moves, errors, refused


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", str(path)], env=env, check=True)


def grab_pixels(env):
    """The screen as (width, height, RGB bytes)."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                          env=env, check=True, capture_output=True).stdout
    header = data.split(b"\n", 3)
    width, height = map(int, header[1].split())
    return width, height, header[3]


def find_board(env, light, dark):
    """Locates a board drawn in two flat colours: returns (left, top, square
    size). The colours are RGB triples."""
    width, height, pixels = grab_pixels(env)
    light, dark = bytes(light), bytes(dark)
    found = []
    for y in range(0, height, 2):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        runs, x = [], 0
        while x < width:
            colour = row[x * 3:x * 3 + 3]
            end = x + 1
            while end < width and row[end * 3:end * 3 + 3] == colour:
                end += 1
            if colour in (light, dark) and end - x >= 16:
                runs.append((x, end - x, colour))
            x = end
        for start in range(len(runs) - 7):
            eight = runs[start:start + 8]
            # Squares may have thin edges of other shades between them.
            size = eight[1][0] - eight[0][0]
            if all(abs(run[0] - previous[0] - size) <= 1 and run[2] != previous[2]
                   and run[0] - previous[0] - previous[1] <= 5
                   for previous, run in zip(eight, eight[1:])):
                found.append((y, eight[0][0], size, eight[0][2]))
    if not found:
        return None
    sizes = [size for _, _, size, _ in found]
    size = max(set(sizes), key=sizes.count)
    lefts = [left for _, left, each, _ in found if each == size]
    left = max(set(lefts), key=lefts.count)
    rows = [(y, colour) for y, x, each, colour in found
            if each == size and abs(x - left) <= 2]
    # The pieces leave a margin in their squares, so rows of every rank are
    # seen: the rows span the board, whose top left square is light.
    top, colour = min(rows)
    if colour != light or abs(max(rows)[0] + 2 - top - 8 * size) > size // 2:
        return None
    return left, top, size


class Program:
    """What the drivers share: the environment, the process, the windows."""

    name = ""
    bad_title = r"^Oops!$"

    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.home = workdir / "home"
        self.engine_dir = workdir / "engine"
        for directory in (self.home / ".config", self.home / ".local/share",
                          self.home / ".cache", self.home / "runtime", self.engine_dir):
            directory.mkdir(parents=True, exist_ok=True)
        (self.home / "runtime").chmod(0o700)
        self.options = [] if args.plain else ["--uci"] if args.uci else ["--full-protocol"]
        self.command = " ".join([str(args.tolvane)] + self.options)
        # The argument-less commands, for programs that run one program name.
        self.uci_command = args.tolvane.parent / "tolvane-uci"
        self.xboard_command = args.tolvane.parent / "tolvane-xboard"
        self.process = None
        self.main_windows = set()
        # Whether Black is at the bottom of the board.
        self.flipped = False

    def environment(self, display_env):
        env = dict(display_env)
        env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / ".config"),
                   XDG_DATA_HOME=str(self.home / ".local/share"),
                   XDG_CACHE_HOME=str(self.home / ".cache"),
                   XDG_RUNTIME_DIR=str(self.home / "runtime"),
                   NO_AT_BRIDGE="1", LANG="C.UTF-8", LANGUAGE="C")
        # Only the engines that this test registers: no Debian engine on PATH.
        env["PATH"] = "/usr/bin:/bin"
        return env

    def launch(self, argv, env):
        self.env = env
        self.log = open(self.workdir / f"{self.name}.log", "w")
        self.process = subprocess.Popen(argv, cwd=self.engine_dir, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def fail_exited(self):
        """Fails on the program's end, with the end of its own output, which
        tells an abnormal end (a signal, an abort) apart from a normal one."""
        self.log.flush()
        tail = (self.workdir / f"{self.name}.log").read_text(errors="replace")[-3000:]
        server = (self.workdir / "Xvfb.log").read_text(errors="replace")[-1000:]
        fail(f"{self.name} exited with status {self.process.returncode}; "
             f"the end of its output:\n{tail}\nthe end of Xvfb's:\n{server}")

    def windows(self):
        # Some windows have no name that xdotool matches (Knights'), others
        # no class (eboard's help): both searches together find them all.
        listing = []
        for field in ("--name", "--class"):
            for window in subprocess.run(["xdotool", "search", "--onlyvisible", field, "."],
                                         env=self.env, capture_output=True,
                                         text=True).stdout.split():
                if window not in listing:
                    listing.append(window)
        names = []
        for window in listing:
            name = subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                                  capture_output=True, text=True).stdout.strip()
            names.append((window, name))
        return names

    def wait_for_window(self, pattern):
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.fail_exited()
            for window, name in self.windows():
                if re.search(pattern, name):
                    return window
            time.sleep(0.3)
        fail(f"no {self.name} window named {pattern!r} within {START_TIMEOUT_SECONDS} s: "
             f"{self.windows()}")

    def check_windows(self):
        """Fails on a window that was not there when the game started: a
        dialog; or on a window title that tells of a failure."""
        for window, name in self.windows():
            if window not in self.main_windows or re.search(self.bad_title, name):
                screenshot(self.env, self.workdir / "dialog.png")
                fail(f"{self.name} shows a window {name!r} (dialog.png)")

    def check_output(self):
        """Fails on an error the program reports in its debug output."""

    def click(self, x, y):
        # eboard misses a press and release with no time between them.
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1",
                        "sleep", "0.1", "mouseup", "1"], env=self.env, check=True)

    def play(self, move):
        """Makes the person's move on the board."""
        left, top, size = self.board
        files, ranks = "abcdefgh", "12345678"
        for square in (move[:2], move[2:4]):
            file, rank = files.index(square[0]), ranks.index(square[1])
            if self.flipped:
                file, rank = 7 - file, 7 - rank
            x = left + file * size + size // 2
            y = top + (7 - rank) * size + size // 2
            self.click(x, y)
            time.sleep(0.3)

    def close(self):
        if self.process is not None:
            stop(self.process)
            self.log.close()


class GnomeChess(Program):
    name = "gnome-chess"

    def start(self, display_env):
        config = self.home / ".config"
        (config / "gnome-chess").mkdir()
        # gnome-chess reads this file instead of /etc/gnome-chess/engines.conf.
        levels = ("easy", "normal", "hard")
        if self.args.uci:
            # Its arguments go by level of difficulty: one program name is simpler.
            entry = f"protocol=uci\nbinary={self.uci_command}\n"
        else:
            entry = (f"protocol=cecp\nbinary={self.args.tolvane}\n"
                     + "".join(f"arg-{level}-0={option}\n" for level in levels
                               for option in self.options))
        # Its option lines for a UCI engine are a name and a value after the
        # last space; for a CECP engine, commands sent as they stand.
        if self.args.elo:
            options = (["UCI_LimitStrength true", f"UCI_Elo {self.args.elo}"] if self.args.uci
                       else ["option UCI_LimitStrength=1", f"option UCI_Elo={self.args.elo}"])
            entry += "".join(f"option-{level}-{number}={option}\n" for level in levels
                             for number, option in enumerate(options))
        (config / "gnome-chess/engines.conf").write_text(f"[tolvane]\n{entry}")
        (config / "glib-2.0/settings").mkdir(parents=True)
        play_as = "black" if self.args.colour == "white" else "white"
        (config / "glib-2.0/settings/keyfile").write_text(
            "[org/gnome/Chess]\nopponent='tolvane'\ndifficulty='easy'\n"
            f"play-as='{play_as}'\nboard-side='white'\nwidth=700\nheight=550\n"
            "show-move-hints=false\n")
        env = self.environment(display_env)
        env.update(GSETTINGS_BACKEND="keyfile", G_MESSAGES_DEBUG="all")
        self.launch(["/usr/games/gnome-chess"], env)
        self.main_windows = {self.wait_for_window(r"to Move$")}
        self.board = wait_for_board(self, (0xEE, 0xEE, 0xEC), (0xBA, 0xBD, 0xB6))

    def check_output(self):
        text = (self.workdir / f"{self.name}.log").read_text(errors="replace")
        for pattern in (r"is illegal", r"desync", r"did not move", r"confused",
                        r"CRITICAL", r"Unknown AI"):
            found = re.search(f".*{pattern}.*", text)
            if found:
                fail(f"gnome-chess reports: {found.group(0)}")


class Knights(Program):
    name = "knights"

    def start(self, display_env):
        person = "Black" if self.args.colour == "white" else "White"
        (self.home / ".config/knightsrc").write_text(
            "[Protocols]\n"
            f"engineConfigurations=tolvane:{self.command}:xboard\n"
            "player1Protocol=Local\nplayer2Protocol=XBoard\nplayer2Program=tolvane\n"
            f"color={person}\n"
            "[Preferences]\nplaySounds=false\nflipBoard=false\nshowConsole=false\n"
            "animationSpeed=Instant\nanimateBoard=false\n"
            "[Notification Messages]\naskDiscard=false\n"
            "[Accessibility]\nspeakOpponentsMoves=false\n")
        env = self.environment(display_env)
        env.update(QT_QPA_PLATFORM="xcb", QT_LOGGING_RULES="log_knights.debug=true")
        self.launch(["dbus-run-session", "--", "/usr/games/knights"], env)
        main = self.wait_for_window(r"Knights$")
        self.main_windows = {main}
        # Knights opens with no game: New, then its dialog as configured.
        subprocess.run(["xdotool", "windowfocus", "--sync", main, "key", "ctrl+n"],
                       env=env, check=False)
        dialog = self.wait_for_window(r"^New Game")
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog, "key", "Return"],
                       env=env, check=False)
        self.board = wait_for_board(self, (0xEE, 0xEE, 0xEE), (0xBB, 0xBB, 0xBB))
        # Knights puts the person's side at the bottom, whatever flipBoard says.
        self.flipped = self.args.colour == "white"


class Eboard(Program):
    name = "eboard"
    # eboard's board: 57-pixel squares from the window's top left, the
    # window at the screen's top left (its default theme is wood, not flat).
    BOARD = (2, 34, 57)

    def start(self, display_env):
        directory = self.home / ".eboard"
        directory.mkdir()
        person_white = "0" if self.args.colour == "white" else "1"
        # Caption, directory, command, 1 when the person plays White, time
        # control (20 s a move), depth limit (none), pondering (off), variant
        # (chess), engine type (a generic xboard engine).
        (directory / "eboard.conf").write_text(
            f"EngineBookmark^tolvane^{self.engine_dir}^{self.command}^{person_white}"
            f"^/0/20/0^0^0^0^0\n")
        env = self.environment(display_env)
        self.launch(["/usr/games/eboard", "-debug"], env)
        main = self.wait_for_window(r"^eboard")
        self.main_windows = {main}
        time.sleep(1)
        subprocess.run(["xdotool", "windowfocus", "--sync", main], env=env, check=False)
        # Peer, Engine Bookmarks, the first one.
        for key in ("alt+p", "o", "Down", "Return"):
            subprocess.run(["xdotool", "key", key], env=env, check=False)
            time.sleep(0.5)
        self.board = self.BOARD
        # eboard too puts the person's side at the bottom.
        self.flipped = self.args.colour == "white"
        # The game is set up once the engine has had its time control.
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        log_file = self.engine_dir / "tolvane.log"
        while not (log_file.exists() and "> st " in log_file.read_text(errors="replace")):
            if time.monotonic() > deadline:
                fail("eboard started no game")
            time.sleep(0.2)
        time.sleep(SETTLE_SECONDS)


class PyChess(Program):
    name = "pychess"

    def start(self, display_env):
        second = self.workdir / "second"
        second.mkdir()
        config = self.home / ".config/pychess"
        config.mkdir()
        protocol = "uci" if self.args.uci else "xboard"
        engines = [{"name": name, "protocol": protocol, "command": str(self.args.tolvane),
                    "args": self.options, "workingDirectory": str(directory),
                    "recheck": True}
                   for name, directory in (("tolvane", self.engine_dir),
                                           ("tolvane-second", second))]
        sliders = ""
        if self.args.elo:
            # As the Engines dialog saves the options that a person set. PyChess
            # rechecks an engine, forgetting its options, unless its md5 is known.
            md5 = hashlib.md5(self.args.tolvane.read_bytes()).hexdigest()
            options = [{"name": "UCI_LimitStrength", "type": "check", "default": False,
                        "value": True},
                       {"name": "UCI_Elo", "type": "spin", "default": 1300, "min": 500,
                        "max": 1300, "value": self.args.elo}]
            # Below 19 the level slider (20 by default) sets UCI_Elo itself, or
            # sd and random; the Engines dialog's preferred level moves the slider.
            for engine in engines:
                engine.update(recheck=False, md5=md5, options=options, level=20)
            sliders = "skillslider1 = 20\nskillslider2 = 20\n"
        (config / "engines.json").write_text(json.dumps(engines))
        # The New Game dialog's players are kept as places in its list:
        # Human, PyChess.py, tolvane, tolvane-second. The opening book
        # (book_depth_max) keeps its default; the analysers, which would run
        # tolvane a third time in the same directory, are off.
        white, black = (2, 3) if self.args.colour == "white" else (3, 2)
        (config / "config").write_text(
            "[General]\nshow_tip_at_startup = False\ndont_show_externals_at_startup = True\n"
            "usesounds = False\nanalyzer_check = False\ninv_analyzer_check = False\n"
            f"whiteplayercombobox = {white}\nblackplayercombobox = {black}\n"
            "blitzradio = True\nplaynormalradio = True\n" + sliders)
        env = self.environment(display_env)
        self.launch(["/usr/games/pychess", "--log-debug", "--no-version-check"], env)
        main = self.wait_for_window(r"PyChess$")
        self.main_windows = {main}
        time.sleep(2)
        subprocess.run(["xdotool", "windowfocus", "--sync", main, "key", "ctrl+n"],
                       env=env, check=False)
        dialog = self.wait_for_window(r"^New Game$")
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog, "key", "Return"],
                       env=env, check=False)

    def log_text(self):
        logs = sorted((self.home / ".local/share/pychess").glob("*.log"))
        return logs[-1].read_text(errors="replace") if logs else ""

    def check_output(self):
        text = self.log_text()
        for pattern in (r"InvalidMove", r"A Player died", r"ENGINE_DIED",
                        r"Engine .*(crashed|died)", r"Traceback"):
            for found in re.finditer(f".*{pattern}.*", text):
                # A traceback's cause is in the lines after it.
                report = text[found.start():found.start() + 3000]
                if not self.is_end_of_game_fault(text[:found.start()], report):
                    fail(f"PyChess reports: {report}")

    @staticmethod
    def is_end_of_game_fault(before, report):
        """PyChess 1.0.3's own fault when a game ends (its opening book or a
        quick end can make a game short): stopping an engine's reader raises
        a TypeError, after the game's last move."""
        return (GAME_ENDED in before and "Traceback" in report.splitlines()[0]
                and "wait_signal.cancel() takes 1 positional argument" in report)


def wait_for_board(program, light, dark):
    deadline = time.monotonic() + START_TIMEOUT_SECONDS
    while time.monotonic() < deadline:
        board = find_board(program.env, light, dark)
        if board:
            return board
        time.sleep(0.5)
    screenshot(program.env, program.workdir / "noboard.png")
    fail(f"no board found in {program.name}'s window (noboard.png)")


def wait_for(program, log_file, count, what):
    """Waits until tolvane.log holds COUNT moves; returns them and the errors."""
    deadline = time.monotonic() + MOVE_TIMEOUT_SECONDS
    while True:
        moves, errors, _ = read_moves(log_file, program.args.uci)
        if errors:
            fail(f"tolvane answered {errors[0]!r}")
        program.check_output()
        if len(moves) >= count:
            return moves
        if program.process.poll() is not None:
            program.fail_exited()
        if time.monotonic() > deadline:
            program.check_windows()
            screenshot(program.env, program.workdir / "stall.png")
            fail(f"no {what} within {MOVE_TIMEOUT_SECONDS} s (stall.png)")
        time.sleep(0.1)


def check_uci_session(program, judge, log_file):
    """Under --uci, judges the whole session in the log, as far as it has come
    (the program still runs, so its last search may still be thinking)."""
    if not program.args.uci:
        return
    faults = judge_session(read_session(log_file), judge, finished=False)
    if faults:
        fail(f"{log_file}: {'; '.join(faults[:5])}")


def check_level(program, log_file):
    """With --elo, fails unless tolvane received the level's options before
    the first command that starts a search: a go or the other side's move."""
    if not program.args.elo:
        return
    elo = program.args.elo
    wanted = (["setoption name UCI_LimitStrength value true",
               f"setoption name UCI_Elo value {elo}"] if program.args.uci
              else ["option UCI_LimitStrength=1", f"option UCI_Elo={elo}"])
    received = []
    for line in log_file.read_text(errors="replace").splitlines():
        if line.startswith("> "):
            command = line[2:].rstrip()
            if command.split()[:1] == ["go"] or COORDINATE_MOVE.match(command):
                break
            received.append(command)
    missing = [command for command in wanted if command not in received]
    if missing:
        fail(f"{log_file}: {missing} not received before the first search, only {received}")


def play_against_person(program, judge, plies):
    """Alternates the person's clicks and tolvane's replies for PLIES plies."""
    log_file = program.engine_dir / "tolvane.log"
    game = []
    engine_side = 0 if program.args.colour == "white" else 1
    started = time.monotonic()
    think = []
    asked = started
    while len(game) < plies:
        program.check_windows()
        if len(game) % 2 == engine_side:
            moves = wait_for(program, log_file, len(game) + 1, f"move of tolvane at ply {len(game) + 1}")
            think.append(time.monotonic() - asked)
            sender, move = moves[len(game)]
            if sender != "engine":
                fail(f"ply {len(game) + 1}: tolvane was sent {move}, expected to move")
            if move not in judge.legal_moves(moves=game):
                fail(f"ply {len(game) + 1}: tolvane played the illegal move {move} "
                     f"after {' '.join(game)}")
        else:
            move = judge.best_move(game, 1)
            # The program shows the engine's move a moment after it arrives
            # (Knights waits half a second): clicks before that are lost.
            time.sleep(SETTLE_SECONDS)
            program.play(move)
            moves = wait_for(program, log_file, len(game) + 1, f"move {move} reaching tolvane")
            if moves[len(game)] != ("gui", move):
                fail(f"ply {len(game) + 1}: played {move}, tolvane got {moves[len(game)]}")
            asked = time.monotonic()
        game.append(move)
    # A moment for anything the last move might still set off.
    time.sleep(1)
    program.check_windows()
    program.check_output()
    moves, errors, refused = read_moves(log_file, program.args.uci)
    if errors:
        fail(f"tolvane answered {errors[0]!r}")
    if [move for _, move in moves[:plies]] != game:
        fail(f"tolvane.log has moves {moves} for the game {game}")
    check_uci_session(program, judge, log_file)
    check_level(program, log_file)
    print(f"{program.name}: tolvane as {program.args.colour}, {plies} plies: {' '.join(game)}")
    print(f"{'info strings' if program.args.uci else 'refused'} by tolvane: "
          f"{sorted(set(refused))}")
    print(f"slowest reply of tolvane as seen in its log: {max(think):.2f} s; "
          f"game time {time.monotonic() - started:.1f} s")


def analyse_game(program, judge):
    """Steps the analysis program through ANALYSED_MOVES, and waits after each
    step until tolvane is searching that position and has posted a thinking
    line; then quits the program, which must stop the engine's last search."""
    log_file = program.engine_dir / "tolvane.log"
    positions = [START]
    for move in ANALYSED_MOVES:
        positions.append(positions[-1].make(move))
    started = time.monotonic()
    for ply, position in enumerate(positions):
        if ply:
            time.sleep(SETTLE_SECONDS)
            program.step()
        deadline = time.monotonic() + MOVE_TIMEOUT_SECONDS
        while True:
            session = read_session(log_file)
            if session.faults:
                fail(f"tolvane.log: {session.faults[0]}")
            program.check_output()
            if session.searches and session.searches[-1].thinking and \
                    same_board(search_position(session.searches[-1]), position):
                break
            if program.process.poll() is not None:
                fail(f"{program.name} exited with status {program.process.returncode}")
            if time.monotonic() > deadline:
                program.check_windows()
                screenshot(program.env, program.workdir / "stall.png")
                fail(f"no analysis of {position.fen()} within {MOVE_TIMEOUT_SECONDS} s "
                     f"(stall.png)")
            time.sleep(0.1)
    elapsed = time.monotonic() - started
    program.check_windows()
    screenshot(program.env, program.workdir / "game.png")
    program.quit()
    try:
        program.process.wait(timeout=START_TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        screenshot(program.env, program.workdir / "stall.png")
        fail(f"{program.name} did not end on its Quit (stall.png)")
    program.check_output()
    session = read_session(log_file)
    faults = judge_session(session, judge)
    if not session.commands or session.commands[-1] != "quit":
        faults.append("the last command was not quit")
    analysed = [search_position(search) for search in session.searches]
    order = [next((number for number, searched in enumerate(analysed)
                   if same_board(searched, position)), -1) for position in positions]
    if -1 in order or order != sorted(order):
        faults.append(f"the positions searched, {[p.fen() for p in analysed]}, are not "
                      f"the game's in order")
    if faults:
        fail(f"{log_file}: {'; '.join(faults[:5])}")
    gos = sorted({" ".join(search.go.split()[:2]) for search in session.searches})
    searches = len(session.searches)
    answered = sum(1 for search in session.searches if search.bestmove)
    print(f"{program.name}: analysed {len(positions)} positions of a game in {searches} "
          f"searches ({', '.join(gos)}), {answered} of them stopped and answered with one "
          f"bestmove, {searches - answered} ended by quit; info strings by tolvane: "
          f"{sorted(set(session.notes))}")
    print(f"analysis time {elapsed:.1f} s")


# PyChess's log writes a promotion with "=" and the piece's capital letter.
PYCHESS_PROMOTION = re.compile(r"([a-h][1-8][a-h][1-8])=([QRBN])$")
# PyChess's log line of each move made.
PYCHESS_MOVE = re.compile(r"GameModel\.run: .*self\.ply=(\d+): got move=(\S+) from (\S+)")


def coordinate_move(move):
    """A move as PyChess logs it in coordinate notation, as tolvane and the
    judge write it: f7f8=Q is f7f8q."""
    found = PYCHESS_PROMOTION.match(move)
    return found.group(1) + found.group(2).lower() if found else move


def made_moves(program):
    """PyChess's record of the moves made, as (ply, move, source), the move in
    coordinate notation, source "book" or the engine's name in engines.json.
    Under UCI PyChess names both players by the engine's "id name", so the
    engines are told by their colour (the game starts from the start
    position)."""
    white, black = ("tolvane", "tolvane-second") if program.args.colour == "white" \
        else ("tolvane-second", "tolvane")
    return [(ply, coordinate_move(move),
             source if source == "book" else black if int(ply) % 2 else white)
            for ply, move, source in PYCHESS_MOVE.findall(program.log_text())]


def judge_record(made, judge):
    """The game of PyChess's record, once the judge finds every move legal in
    turn and the plies numbered from 0 without a gap."""
    game = []
    for ply, (number, move, source) in enumerate(made):
        if int(number) != ply:
            fail(f"PyChess's record skips from ply {ply} to {number}")
        if move not in judge.legal_moves(moves=game):
            fail(f"ply {ply + 1}: {source} made the illegal move {move} after {' '.join(game)}")
        game.append(move)
    return game


# What PyChess logs when it ends a game, by the rules or by its adjudication.
GAME_ENDED = "Ending a game with status"


def play_engine_game(program, judge, moves):
    """PyChess plays tolvane against tolvane: waits until each has searched
    MOVES moves of its own after PyChess's book moves, then checks the game
    that PyChess recorded against both engines' logs."""
    logs = {"tolvane": program.engine_dir / "tolvane.log",
            "tolvane-second": program.workdir / "second/tolvane.log"}
    deadline = time.monotonic() + START_TIMEOUT_SECONDS + 2 * moves * MOVE_TIMEOUT_SECONDS
    started = time.monotonic()
    while True:
        program.check_output()
        for name, log_file in logs.items():
            errors = read_moves(log_file, program.args.uci)[1]
            if errors:
                fail(f"{name} answered {errors[0]!r}")
        made = made_moves(program)
        if all(sum(1 for _, _, source in made if source == name) >= moves for name in logs):
            break
        if GAME_ENDED in program.log_text():
            break
        if program.process.poll() is not None:
            program.fail_exited()
        if time.monotonic() > deadline:
            program.check_windows()
            screenshot(program.env, program.workdir / "stall.png")
            fail(f"{len(made)} plies after {time.monotonic() - started:.0f} s (stall.png)")
        time.sleep(0.2)
    elapsed = time.monotonic() - started
    time.sleep(1)
    program.check_windows()
    program.check_output()
    # "got move=None from book" when the book has none for the position.
    made = [entry for entry in made_moves(program) if entry[1] != "None"]
    game = judge_record(made, judge)
    refused = set()
    for name, log_file in logs.items():
        sent, _, refusals = read_moves(log_file, program.args.uci)
        refused.update(refusals)
        own = [move for sender, move in sent if sender == "engine"]
        played = [move for _, move, source in made if source == name]
        if own[:len(played)] != played:
            fail(f"{name} sent {own}, PyChess played {played} for it")
    for log_file in logs.values():
        check_uci_session(program, judge, log_file)
        check_level(program, log_file)
    book = sum(1 for _, _, source in made if source == "book")
    print(f"pychess: tolvane as {program.args.colour} against tolvane, {len(made)} plies, "
          f"{book} of them from PyChess's book: {' '.join(game)}")
    print(f"{'info strings' if program.args.uci else 'refused'} by tolvane: "
          f"{sorted(refused)}")
    print(f"game time {elapsed:.1f} s")


class DreamChess(Program):
    """dreamchess runs its engine as one program name, so tolvane is the
    argument-less `tolvane-xboard`, in dreamchess's own directory
    ~/.dreamchess, where its log lands. Its board is drawn in 3D; the person
    moves a selector over it with the arrow keys and picks with Return."""

    name = "dreamchess"

    def start(self, display_env):
        directory = self.home / ".dreamchess"
        directory.mkdir()
        self.engine_dir = directory
        mode = "CPU vs. Human" if self.args.colour == "white" else "Human vs. CPU"
        (directory / "options.xml").write_text(
            f"<?xml version=\"1.0\"?>\n<options>\n<first_engine>{self.xboard_command}"
            f"</first_engine>\n<game_mode>{mode}</game_mode>\n<difficulty>Normal</difficulty>\n"
            "<level>1</level>\n<music_volume>0</music_volume>\n<sound_volume>0</sound_volume>\n"
            "</options>\n")
        env = self.environment(display_env)
        self.launch(["/usr/games/dreamchess"], env)
        main = self.wait_for_window(r"^DreamChess")
        self.main_windows = {main}
        time.sleep(2)
        # The title menu's New Game, then its dialog's Start Game.
        for key in ("Return", "Return"):
            subprocess.run(["xdotool", "windowfocus", "--sync", main, "key", key],
                           env=env, check=False)
            time.sleep(1)
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        log_file = self.engine_dir / "tolvane.log"
        while not (log_file.exists() and "> new" in log_file.read_text(errors="replace")):
            if time.monotonic() > deadline:
                fail("dreamchess started no game")
            time.sleep(0.2)
        # The person's side is at the bottom; the selector starts on a1
        # whichever way the board is seen. The arrows move it as seen.
        self.flipped = self.args.colour == "white"
        self.selector = (7, 7) if self.flipped else (0, 0)
        time.sleep(SETTLE_SECONDS)

    def play(self, move):
        for square in (move[:2], move[2:4]):
            file, rank = ord(square[0]) - ord("a"), ord(square[1]) - ord("1")
            if self.flipped:
                file, rank = 7 - file, 7 - rank
            across, up = file - self.selector[0], rank - self.selector[1]
            keys = ["Right" if across > 0 else "Left"] * abs(across) + \
                   ["Up" if up > 0 else "Down"] * abs(up) + ["Return"]
            for key in keys:
                subprocess.run(["xdotool", "key", key], env=self.env, check=True)
                time.sleep(0.15)
            self.selector = (file, rank)

    def check_output(self):
        text = (self.home / ".dreamchess/dreamchess.log").read_text(errors="replace")
        for line in text.splitlines():
            # No sound card under Xvfb.
            if re.match(r"ERROR|.*fatal", line) and "Unable to open audio" not in line:
                fail(f"dreamchess reports: {line}")


# A game for the analysis programs to step through: its PGN, and its moves
# in coordinate notation.
ANALYSED_GAME = ('[Event "analysis"]\n[White "a"]\n[Black "b"]\n[Result "*"]\n\n'
                 "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 *\n")
ANALYSED_MOVES = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5".split()


class Analyser(Program):
    """A program that analyses the game of a PGN file with tolvane as its one
    UCI engine; the person steps through the game with the Right key."""

    def step(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.main, "key", "Right"],
                       env=self.env, check=True)

    def quit(self):
        # File, its last entry: Quit or Exit.
        subprocess.run(["xdotool", "windowfocus", "--sync", self.main, "key", "alt+f"],
                       env=self.env, check=False)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Up", "Return"], env=self.env, check=False)


class ChessX(Analyser):
    """chessx, its Analysis 1 pane."""

    name = "chessx"
    # Without a window manager the Analysis 1 pane opens in the main window's
    # top left corner, its Analyze button here once the window fills the screen.
    ANALYZE_BUTTON = (137, 34)

    def start(self, display_env):
        config = self.home / ".config/chessx"
        config.mkdir()
        # QSettings writes the group General as %General. Move Interval 0 (the
        # status bar's slider at its left) is analysis without a time limit.
        (config / "chessx.ini").write_text(
            "[%General]\nBuiltinDbInstalled=true\nonlineVersionCheck=false\n"
            "onlineTablebases=false\n\n[Board]\nAutoPlayerInterval=0\n\n"
            "[Analysis]\nEngine=tolvane\n\n"
            f"[Engines]\n0\\Name=tolvane\n0\\Command={self.args.tolvane}\n"
            f"0\\Options={' '.join(self.options)}\n0\\Directory={self.engine_dir}\n"
            "0\\Protocol=UCI\n")
        game = self.workdir / "game.pgn"
        game.write_text(ANALYSED_GAME)
        env = self.environment(display_env)
        env.update(QT_QPA_PLATFORM="xcb")
        self.launch(["/usr/games/chessx", str(game)], env)
        main = self.main = self.wait_for_window(r"ChessX$")
        self.main_windows = {main}
        time.sleep(2)
        subprocess.run(["xdotool", "windowsize", "--sync", main, "1024", "768"], env=env,
                       check=False)
        subprocess.run(["xdotool", "windowfocus", "--sync", main, "key", "ctrl+F2"],
                       env=env, check=False)
        time.sleep(1)
        self.click(*self.ANALYZE_BUTTON)

    def check_output(self):
        text = (self.workdir / f"{self.name}.log").read_text(errors="replace")
        for pattern in (r"error", r"Error", r"crash"):
            found = re.search(f".*{pattern}.*", text)
            if found:
                fail(f"chessx reports: {found.group(0)}")


class Scid(Analyser):
    """scid: with COLOUR analysis its analysis window, which its first layout
    opens with the first engine of engines.dat (F4 starts and stops it);
    otherwise its Serious Game (UCI engines only) against the person, on a
    layout of the board alone, with flat squares for find_board."""

    name = "scid"
    # The menu bar's Play and its first entry, in the window at the top left.
    PLAY_MENU = (300, 15)
    SERIOUS_GAME = (320, 41)
    # Its options file is Tcl, read after its defaults.
    GAME_OPTIONS = ("set boardfile_lite emptySquare\nset boardfile_dark emptySquare\n"
                    "set ::sergame::useBook 0\n"
                    "set ::docking::layout_list(auto) {{MainWindowGeometry 540x650+0+0} "
                    "{{.pw vertical {}} {TNotebook .nb .fdockmain}}}\n")

    def start(self, display_env):
        config = self.home / ".scid4.7/config"
        config.mkdir(parents=True)
        (config / "engines.dat").write_text(
            "engine {\n"
            f"  Name tolvane\n  Cmd  {{{self.args.tolvane}}}\n  Args {{{' '.join(self.options)}}}\n"
            f"  Dir  {{{self.engine_dir}}}\n  Elo  0\n  Time 0\n  URL  {{}}\n  UCI 1\n"
            "  UCIoptions {}\n}\n")
        if self.args.colour != "analysis":
            (config / "options.dat").write_text("set startup(tip) 0\n" + self.GAME_OPTIONS)
            self.start_game(display_env)
            return
        (config / "options.dat").write_text("set startup(tip) 0\n")
        game = self.workdir / "game.pgn"
        game.write_text(ANALYSED_GAME)
        env = self.environment(display_env)
        self.launch(["/usr/games/scid", str(game)], env)
        main = self.main = self.wait_for_window(r"^Scid - game\.pgn")
        log_file = self.engine_dir / "tolvane.log"
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while "< uciok" not in (log_file.read_text(errors="replace")
                                if log_file.exists() else ""):
            if time.monotonic() > deadline:
                fail("scid did not start its analysis engine")
            time.sleep(0.2)
        # The panes of its layout are windows of their own.
        self.main_windows = {window for window, _ in self.windows()}
        time.sleep(SETTLE_SECONDS)
        subprocess.run(["xdotool", "windowfocus", "--sync", main, "key", "F4"], env=env,
                       check=False)

    def start_game(self, display_env):
        env = self.environment(display_env)
        self.launch(["/usr/games/scid"], env)
        main = self.main = self.wait_for_window(r"^Scid")
        time.sleep(2)
        if self.args.colour == "white":
            # The engine plays the side at the top.
            subprocess.run(["xdotool", "windowfocus", "--sync", main, "key", "period"],
                           env=env, check=False)
            time.sleep(0.5)
            self.flipped = True
        # Play, its first entry: Serious game; its dialog's Return is Play.
        self.click(*self.PLAY_MENU)
        time.sleep(0.5)
        self.click(*self.SERIOUS_GAME)
        dialog = self.wait_for_window(r"^Game configuration$")
        time.sleep(0.5)
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog, "key", "Return"], env=env,
                       check=False)
        deadline = time.monotonic() + START_TIMEOUT_SECONDS
        while dialog in [window for window, _ in self.windows()]:
            if time.monotonic() > deadline:
                fail("scid's Serious Game dialog stayed open")
            time.sleep(0.2)
        self.main_windows = {window for window, _ in self.windows()}
        self.board = wait_for_board(self, (0xF3, 0xF3, 0xF3), (0x73, 0x89, 0xB6))

    def quit(self):
        # Its File menu, at the window's top left, takes no Alt key.
        self.click(20, 15)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Up", "Return"], env=self.env, check=False)

    def check_output(self):
        text = (self.workdir / f"{self.name}.log").read_text(errors="replace")
        text += "".join(path.read_text(errors="replace")
                        for path in (self.home / ".scid4.7/log").glob("*.log"))
        for pattern in (r"[Ee]rror", r"Illegal", r"crash"):
            found = re.search(f".*{pattern}.*", text)
            if found:
                fail(f"scid reports: {found.group(0)}")


PROGRAMS = {"gnome-chess": GnomeChess, "knights": Knights, "eboard": Eboard,
            "pychess": PyChess, "dreamchess": DreamChess, "chessx": ChessX, "scid": Scid}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tolvane", type=Path, required=True)
    parser.add_argument("--workdir", type=Path, required=True)
    parser.add_argument("--moves", type=int, default=8)
    modes = parser.add_mutually_exclusive_group()
    modes.add_argument("--plain", action="store_true",
                       help="register tolvane without --full-protocol, to see the faults")
    modes.add_argument("--uci", action="store_true", help="register tolvane as a UCI engine")
    parser.add_argument("--elo", type=int, help="the level tolvane plays, set in the program")
    parser.add_argument("program", choices=sorted(PROGRAMS))
    parser.add_argument("colour", choices=["white", "black", "analysis"])
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda number, frame: fail("terminated"))
    args.tolvane = args.tolvane.resolve()
    workdir = args.workdir.resolve()
    shutil.rmtree(workdir, ignore_errors=True)
    workdir.mkdir(parents=True)
    server, display_env = start_display(workdir)
    program = PROGRAMS[args.program](args, workdir)
    judge = Stockfish()
    try:
        program.start(display_env)
        if args.program == "pychess":
            play_engine_game(program, judge, args.moves)
        elif args.colour == "analysis":
            analyse_game(program, judge)
        else:
            play_against_person(program, judge, 2 * args.moves)
        if args.colour != "analysis":
            screenshot(program.env, workdir / "game.png")
    finally:
        program.close()
        judge.close()
        stop(server)


if __name__ == "__main__":
    main()
