#!/usr/bin/env python3
"""Runs scripts/play as a newcomer does: on a terminal without a display, and
with a display, where xboard must open with tolvane answering White's move.
Both times the engine must speak the full protocol.

    play_test.py SOURCE_DIR OUTPUT_DIR VERSION

Both runs use the source tree's play/ directory, as the script does; the one
with a display runs under Xvfb and leaves a screenshot in OUTPUT_DIR.
"""

import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from reply_forms import Replies
from xboard_match import fail, processes_in, start_display, stop, wait_for

# The centres of e2 and e4 in xboard's window at the top left of the screen,
# with the square size that Debian's xboard.conf sets (-size 49).
E2 = (227, 413)
E4 = (227, 313)


def read_log(play):
    try:
        return (play / "tolvane.log").read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return []


def play_on_terminal(source, play, features):
    env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    run = subprocess.run([source / "scripts/play"], input="protover 2\nping 1\nquit\n",
                         capture_output=True, text=True, env=env, timeout=600)
    if run.returncode != 0:
        fail(f"scripts/play without a display exited with {run.returncode}: {run.stderr}")
    if run.stdout != f"{features}\npong 1\n":
        fail(f"scripts/play without a display answered {run.stdout!r}")
    hints = [line for line in run.stderr.splitlines() if line][-2:]
    if "new" not in hints[0] or "e2e4" not in hints[1]:
        fail(f"scripts/play without a display did not say how to play: {hints}")
    if "> protover 2" not in read_log(play):
        fail("scripts/play without a display left no log in play/")


def play_in_xboard(source, play, output, features):
    (play / "tolvane.log").unlink(missing_ok=True)
    server, env = start_display(output)
    home = output / "home"
    home.mkdir()
    env["HOME"] = str(home)
    with open(output / "play.log", "w") as log:
        xboard = subprocess.Popen([source / "scripts/play"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=log, start_new_session=True)
    try:
        # xboard opens the conversation with "xboard" and "protover 2".
        wait_for(lambda: "> protover 2" in read_log(play), 600, "tolvane started by xboard in play/")
        wait_for(lambda: "> new" in read_log(play), 30, "new game")
        for square in (E2, E4):
            subprocess.run(["xdotool", "mousemove", *map(str, square), "click", "1"],
                           env=env, check=True)
            time.sleep(0.5)
        wait_for(lambda: any(line.startswith("< move ") for line in read_log(play)), 30,
                 "answer from tolvane to e2e4")
        time.sleep(1)
        subprocess.run(["import", "-window", "root", "-trim", "+repage", str(output / "play.png")],
                       env=env, check=True)
        # Closing xboard sends "quit", after which the engine must be gone.
        os.kill(xboard.pid, signal.SIGTERM)
        xboard.wait(timeout=10)
        wait_for(lambda: not processes_in([play]), 5, "end of tolvane after xboard closed")
    finally:
        stop(xboard)
        stop(server)
    log = read_log(play)
    if f"< {features}" not in log:
        fail("xboard did not start tolvane with the full protocol: no feature line in play/tolvane.log")
    # With the full protocol's features xboard sends moves after "usermove".
    received = [line for line in log if line.startswith("> ")]
    if "> usermove e2e4" not in received or received[-1] != "> quit":
        fail(f"play/tolvane.log does not show e2e4 and the final quit: {received[-5:]}")


def main():
    source, output = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    # The answer to "protover 2" with the full protocol.
    features = Replies("full", str, sys.argv[3]).text("features")
    shutil.rmtree(output, ignore_errors=True)
    output.mkdir(parents=True)
    signal.signal(signal.SIGTERM, lambda number, frame: fail("terminated"))
    play = source / "play"
    play_on_terminal(source, play, features)
    play_in_xboard(source, play, output, features)
    print(f"scripts/play: full protocol on the terminal; xboard with tolvane answering e2e4, "
          f"screenshot {output / 'play.png'}")


if __name__ == "__main__":
    main()
