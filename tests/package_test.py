#!/usr/bin/env python3
"""Builds the Debian package with scripts/package and checks it as a user
meets it: its fields and files, its dependencies against the libraries the
program is linked with, lintian, and the engine unpacked into a throwaway
root, where it must play. As root, xboard then runs in a mount namespace of
its own in which that root's files stand in /usr/games and in xboard's plugin
directory, as after an installation: it must list tolvane among its engines
and, chosen there, start it with the full protocol. Nothing outside WORKDIR
changes.

Given an ARCHITECTURE other than this machine's (arm64, armhf, armel), the
package is that architecture's, built by scripts/package ARCHITECTURE, and
its programs run under EMULATOR (qemu-user with its options); xboard cannot
start them without the emulator, so its check is left to this machine's own.

    package_test.py SOURCE_DIR WORKDIR VERSION [ARCHITECTURE EMULATOR...]
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from reply_forms import Replies
from xboard_match import fail, processes_in, start_display, stop, wait_for

PROGRAM = "usr/games/tolvane"
PLUGIN = "usr/share/games/plugins/xboard/tolvane.eng"
OVERRIDE = "usr/share/lintian/overrides/tolvane"
# The front ends as commands without arguments, and the answer of each to the
# opening of its protocol.
ARGUMENT_LESS = {"usr/games/tolvane-xboard": ("xboard\nprotover 2\nquit\n", "feature "),
                 "usr/games/tolvane-uci": ("uci\nquit\n", "uciok")}
FILES = {
    PROGRAM: "-rwxr-xr-x",
    "usr/games/tolvane-xboard": "-rwxr-xr-x",
    "usr/games/tolvane-uci": "-rwxr-xr-x",
    "usr/share/man/man6/tolvane.6.gz": "-rw-r--r--",
    "usr/share/man/man6/tolvane-xboard.6.gz -> tolvane.6.gz": "lrwxrwxrwx",
    "usr/share/man/man6/tolvane-uci.6.gz -> tolvane.6.gz": "lrwxrwxrwx",
    PLUGIN: "-rw-r--r--",
    "usr/share/doc/tolvane/copyright": "-rw-r--r--",
    "usr/share/doc/tolvane/changelog.gz": "-rw-r--r--",
}
# Lintian's warnings that the package keeps, each with the reason that the
# README gives too. Errors are never accepted.
KEPT_WARNINGS = {}
# Where xboard's Load New 1st Engine dialog draws its list of engines, with
# the font size of Debian's settings: the first row is left empty, and each
# engine of the list has a row of its own below it.
ENGINE_MENU = (272, 14)
LOAD_FIRST_ENGINE = (345, 68)
ENGINE_LIST_FIRST_ROW = (80, 36)
ENGINE_LIST_ROW_HEIGHT = 25
DIALOG_OK = (514, 342)
FILE_MENU = (22, 14)
QUIT = (45, 343)


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, **options).stdout


def build_package(source, workdir, architecture):
    started = time.monotonic()
    # Two compile jobs, as CTest reserves for this test: the matches that run
    # beside it keep to their clocks.
    build = subprocess.run([source / "scripts/package", architecture, workdir / "build"],
                           capture_output=True,
                           text=True, env=dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="2"))
    if build.returncode != 0:
        fail(f"scripts/package failed:\n{build.stdout}{build.stderr}")
    deb = Path(build.stdout.splitlines()[-1])
    print(f"built {deb.name}: {deb.stat().st_size} bytes in {time.monotonic() - started:.1f} s")
    return deb


def full_features(version):
    """The full protocol's answer to "protover 2"."""
    return Replies("full", str, version).text("features")


def check_fields(deb, version, architecture):
    fields = {}
    for line in run(["dpkg-deb", "--field", deb]).splitlines():
        if not line.startswith(" "):
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    expected = {"Package": "tolvane", "Version": version, "Architecture": architecture,
                "Section": "games", "Priority": "optional"}
    for name, value in expected.items():
        if fields.get(name) != value:
            fail(f"the package's {name} is {fields.get(name)!r}, not {value!r}")
    return fields


def is_static(program):
    return "INTERP" not in run(["readelf", "--program-headers", "--wide", program])


def check_contents(deb, root):
    """The files of the package, their modes and owners."""
    listed = {}
    for line in run(["dpkg-deb", "--contents", deb]).splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        if owner != "root/root":
            fail(f"{path} belongs to {owner}")
        path = path.removeprefix("./").rstrip("/")
        if mode.startswith("d"):
            if mode != "drwxr-xr-x":
                fail(f"directory {path} has mode {mode}")
        else:
            listed[path] = mode
    run(["dpkg-deb", "--extract", deb, root])
    expected = dict(FILES)
    # A statically linked program comes with the override that says why.
    if is_static(root / PROGRAM):
        expected[OVERRIDE] = "-rw-r--r--"
    if listed != expected:
        fail(f"the package holds {sorted(listed.items())}, not {sorted(expected.items())}")
    for path in FILES:
        if path.endswith(".gz") and "->" not in path:
            run(["gzip", "--test", root / path])
    if (root / PLUGIN).read_text() != "plugin spec 0.0\n/usr/games/tolvane --full-protocol\nchess\n":
        fail(f"the plugin file reads {(root / PLUGIN).read_text()!r}")


def check_documents(root, version):
    changelog = root / "changelog"
    changelog.write_bytes(run(["zcat", root / "usr/share/doc/tolvane/changelog.gz"]).encode())
    top = run(["dpkg-parsechangelog", "--file", changelog, "--show-field", "Version"]).strip()
    changelog.unlink()
    if top != version:
        fail(f"the changelog's latest version is {top}, not {version}")
    page = root / "usr/share/man/man6/tolvane.6.gz"
    header = run(["zcat", page]).splitlines()[0]
    if f'"tolvane {version}"' not in header:
        fail(f"the man page's header {header!r} does not name tolvane {version}")
    shown = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80"))
    if shown.returncode != 0 or shown.stderr or not re.search(r"^NAME", shown.stdout, re.M):
        fail(f"man does not render the page cleanly: {shown.stderr}")


def check_dependencies(root, fields, architecture):
    """Depends names the package of each library that the program loads."""
    program = root / PROGRAM
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]",
                        run(["readelf", "--dynamic", "--wide", program]))
    multiarch = run(["dpkg-architecture", "--host-arch", architecture, "--query",
                     "DEB_HOST_MULTIARCH"]).strip()
    owners = set()
    for library in needed:
        found = run(["dpkg-query", "--search", f"*/{multiarch}/{library}"]).splitlines()
        owners.update(line.split(":")[0] for line in found)
    depends = {}
    for entry in filter(None, (part.strip() for part in fields.get("Depends", "").split(","))):
        match = re.fullmatch(r"([a-z0-9][a-z0-9+.-]+)(?: \((>=|=) ([^)]+)\))?", entry)
        if not match:
            fail(f"the package depends on {entry!r}, which is no single package")
        depends[match[1]] = match.group(2, 3)
    if set(depends) != owners:
        fail(f"the package depends on {sorted(depends)}, the program needs {needed} of {sorted(owners)}")
    for package, (relation, wanted) in depends.items():
        installed = run(["dpkg-query", "--show", "--showformat=${Version}", package])
        if relation and subprocess.run(["dpkg", "--compare-versions", installed,
                                        "ge" if relation == ">=" else "eq", wanted]).returncode:
            fail(f"the package wants {package} {relation} {wanted}; this machine has {installed}")
    return sorted(depends) or ["nothing: the program is linked statically"]


def check_lintian(deb):
    report = subprocess.run(["lintian", "--pedantic", "--info", deb], capture_output=True, text=True)
    print("lintian --pedantic --info:", report.stdout.strip() or "no tags")
    tags = re.findall(r"^([EWIPX]): tolvane[^:]*: (\S+)", report.stdout, re.M)
    errors = [tag for level, tag in tags if level == "E"]
    warnings = [tag for level, tag in tags if level == "W" and tag not in KEPT_WARNINGS]
    if report.returncode != 0 or errors or warnings:
        fail(f"lintian (status {report.returncode}) reports errors {errors} and warnings {warnings}: "
             f"{report.stderr}")
    shown = subprocess.run(["lintian", "--show-overrides", deb], capture_output=True, text=True)
    overridden = re.findall(r"^O: (.+)$", shown.stdout, re.M)
    if overridden:
        print("overridden, as its override file says why:", "; ".join(overridden))


def play_installed(root, workdir, version, emulator):
    """The installed command, with the option the plugin file gives, plays."""
    program = root / PROGRAM
    if run(emulator + [program, "--version"]) != f"tolvane {version}\n":
        fail(f"{program} --version is not 'tolvane {version}'")
    rundir = workdir / "run"
    rundir.mkdir()
    engine = subprocess.Popen(emulator + [program, "--full-protocol"], cwd=rundir, text=True,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    engine.stdin.write("xboard\nprotover 2\nnew\nusermove e2e4\nping 1\n")
    engine.stdin.flush()
    replies = []
    while not replies or replies[-1] != "pong 1":
        line = engine.stdout.readline()
        if not line:
            fail(f"the installed engine stopped after {replies}")
        replies.append(line.rstrip("\n"))
    engine.stdin.write("quit\n")
    engine.stdin.close()
    status = engine.wait(timeout=10)
    if (len(replies) != 3 or replies[0] != full_features(version)
            or not re.fullmatch(r"move [a-h][1-8][a-h][1-8]", replies[1]) or status != 0):
        fail(f"the installed engine answered {replies} and ended with {status}")
    if "> usermove e2e4" not in (rundir / "tolvane.log").read_text():
        fail("the installed engine's tolvane.log does not show the move")
    return replies[1]


def play_argument_less(root, workdir, emulator):
    """Each command without arguments speaks its protocol and ends on quit."""
    for path, (opening, last) in ARGUMENT_LESS.items():
        rundir = workdir / ("run-" + Path(path).name)
        rundir.mkdir()
        ran = subprocess.run(emulator + [root / path], input=opening, cwd=rundir, capture_output=True,
                             text=True, timeout=10)
        replies = ran.stdout.splitlines()
        if ran.returncode != 0 or not replies or not replies[-1].startswith(last):
            fail(f"{path} answered {replies} and ended with {ran.returncode}")
        if not (rundir / "tolvane.log").exists():
            fail(f"{path} wrote no tolvane.log")
    print("the commands without arguments answer:", ", ".join(ARGUMENT_LESS))


def namespace_command(root, command):
    """COMMAND in a mount namespace where ROOT's files join /usr/games and
    xboard's plugin directory."""
    script = ('mount -t overlay overlay -o "lowerdir=$1/usr/games:/usr/games" /usr/games && '
              'mount -t overlay overlay -o "lowerdir=$1/usr/share/games/plugins/xboard:'
              '/usr/share/games/plugins/xboard" /usr/share/games/plugins/xboard && '
              'shift && exec "$@"')
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
            str(root)] + command


def click(env, where, pause=1.0):
    subprocess.run(["xdotool", "mousemove", *map(str, where), "click", "1"], env=env, check=True)
    time.sleep(pause)


def window_shown(env, title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                          env=env, stdout=subprocess.DEVNULL).returncode == 0


def choose_from_menu(env, menu, item, done, what):
    """Clicks MENU, then its ITEM, until DONE() holds: three tries, since on a
    busy machine a menu may be drawn after the click meant for its item."""
    for _ in range(3):
        click(env, menu)
        click(env, item)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if done():
                time.sleep(0.5)
                return
            time.sleep(0.2)
    fail(f"no {what} after three tries")


def quit_xboard(xboard, env):
    choose_from_menu(env, FILE_MENU, QUIT, lambda: xboard.poll() is not None,
                     "end of xboard from its File menu")


def start_xboard(root, workdir, env, settings, name, *options):
    with open(workdir / f"{name}.log", "w") as log:
        return subprocess.Popen(
            namespace_command(root, ["/usr/games/xboard", "-ncp", "-settingsFile", settings]
                              + list(options)),
            cwd=workdir / "xboard", env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True)


def check_xboard_lists(root, workdir, version):
    directory = workdir / "xboard"
    directory.mkdir()
    server, env = start_display(workdir)
    env["HOME"] = str(directory)
    settings = workdir / "xboardrc"
    xboard = None
    try:
        # A first run with no settings of its own takes in every plugin file,
        # and saves its list of engines when it is closed.
        xboard = start_xboard(root, workdir, env, settings, "xboard-install",
                              "-saveSettingsFile", settings, "-saveSettingsOnExit", "true")
        wait_for(lambda: window_shown(env, "xboard"), 30, "xboard window")
        quit_xboard(xboard, env)
        names = re.search(r"^-firstChessProgramNames \{(.*?)^\}", settings.read_text(), re.M | re.S)
        engines = names[1].splitlines() if names else []
        entry = '"/usr/games/tolvane --full-protocol"'
        if entry not in engines:
            fail(f"xboard's list of engines has no {entry}: {engines}")
        # A second run: tolvane chosen from that list in Engine, Load New 1st
        # Engine, as a person does.
        xboard = start_xboard(root, workdir, env, settings, "xboard-choose",
                              "-saveSettingsOnExit", "false")
        wait_for(lambda: window_shown(env, "xboard"), 30, "xboard window")
        choose_from_menu(env, ENGINE_MENU, LOAD_FIRST_ENGINE,
                         lambda: window_shown(env, "Load first engine"), "Load first engine dialog")
        row = ENGINE_LIST_FIRST_ROW[1] + ENGINE_LIST_ROW_HEIGHT * (1 + engines.index(entry))
        click(env, (ENGINE_LIST_FIRST_ROW[0], row))
        subprocess.run(["import", "-window", "root", workdir / "engine-list.png"], env=env, check=True)
        click(env, DIALOG_OK)
        log = directory / "tolvane.log"
        wait_for(lambda: log.exists() and "> protover 2" in log.read_text(), 30,
                 "tolvane started from xboard's list")
        command_lines = [Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:-1]
                         for pid, _exe, _cwd in processes_in([directory]) if pid != xboard.pid]
        if command_lines != [[b"/usr/games/tolvane", b"--full-protocol"]]:
            fail(f"xboard started {command_lines} in {directory}")
        wait_for(lambda: f"< {full_features(version)}" in log.read_text().splitlines(), 10,
                 "feature line of the full protocol")
        quit_xboard(xboard, env)
        wait_for(lambda: not processes_in([directory]), 5, "end of tolvane after xboard closed")
    finally:
        if xboard:
            stop(xboard)
        stop(server)


def main():
    source, workdir, version = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), sys.argv[3]
    native = run(["dpkg", "--print-architecture"]).strip()
    architecture = sys.argv[4] if len(sys.argv) > 4 else native
    emulator = sys.argv[5:]
    shutil.rmtree(workdir, ignore_errors=True)
    workdir.mkdir(parents=True)
    signal.signal(signal.SIGTERM, lambda number, frame: fail("terminated"))
    deb = build_package(source, workdir, architecture)
    root = workdir / "root"
    fields = check_fields(deb, version, architecture)
    check_contents(deb, root)
    check_documents(root, version)
    depends = check_dependencies(root, fields, architecture)
    print("depends on:", ", ".join(depends))
    check_lintian(deb)
    move = play_installed(root, workdir, version, emulator)
    print(f"unpacked into {root}: the engine answers e2e4 with {move}")
    play_argument_less(root, workdir, emulator)
    if architecture != native:
        print(f"{architecture}: the check that xboard lists the installed engine is left to {native}")
        return
    if os.geteuid() != 0 or not shutil.which("unshare"):
        print("not root: the check that xboard lists the installed engine is skipped")
        return
    started = time.monotonic()
    check_xboard_lists(root, workdir, version)
    print(f"xboard lists tolvane --full-protocol and starts it from its list "
          f"({time.monotonic() - started:.1f} s); screenshot {workdir / 'engine-list.png'}")


if __name__ == "__main__":
    main()
