"""The replies that each front end may send, as tests/replies/FRONT_END.txt
(plain, full, uci) lists them for the Python tests and the C++ fuzz targets.

Each line of a file is one of:
- a form: a regular expression that must match a whole reply line;
- "# name: NAME": the name of the form on the very next line;
- any other line that begins with "#", a comment; or a blank line.

A form keeps to what Python's re and C++'s std::regex (ECMAScript) read the
same way: literal characters, punctuation escaped with a backslash, classes
such as [a-h], [0-9] and [^\\n], groups ( ) and (?: ), |, ?, * and +. Not \\d,
which Python takes for any Unicode digit in a str, nor ".", which std::regex
does not match with a carriage return, and replies may hold one. @VERSION@
stands for the program's version, escaped where it is filled in.
"""

import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
NAME = "# name: "
# What makes a form more than the one line it spells.
OPERATOR = re.compile(r"[][(){}|?*+.^$]")


def project_version():
    """The version that CMakeLists.txt gives the project."""
    with open(os.path.join(HERE, os.pardir, "CMakeLists.txt")) as file:
        return re.search(r"project\(tolvane VERSION ([^ )]+)", file.read()).group(1)


VERSION = project_version()


def read(front_end, version=VERSION):
    """The front end's forms in order, as (name, source) pairs, name None where
    the file gives none."""
    path = os.path.join(HERE, "replies", front_end + ".txt")
    forms = []
    name = None
    with open(path, encoding="ascii") as file:
        for number, line in enumerate(file.read().splitlines(), 1):
            if line.startswith(NAME):
                if name is not None:
                    raise ValueError(f"{path}:{number}: two names for one form")
                name = line[len(NAME):]
            elif not line.strip() or line.startswith("#"):
                if name is not None:
                    raise ValueError(f"{path}:{number}: a name for no form")
            else:
                forms.append((name, line.replace("@VERSION@", re.escape(version))))
                name = None
    names = [name for name, _ in forms if name]
    if len(set(names)) != len(names):
        raise ValueError(f"{path}: a name given twice")
    return forms


class Replies:
    """A front end's forms, compiled for bytes or for str lines; leaving_out
    names the forms that the caller's check does not allow."""

    def __init__(self, front_end, kind=bytes, version=VERSION, leaving_out=()):
        self.kind = kind
        self.forms = []
        self.named = {}
        self.sources = {}
        forms = read(front_end, version)
        missing = set(leaving_out) - set(name for name, _ in forms)
        if missing:
            raise ValueError(f"{front_end} has no forms named {sorted(missing)}")
        for name, source in forms:
            if name in leaving_out:
                continue
            form = re.compile(source.encode("ascii") if kind is bytes else source)
            self.forms.append(form)
            if name:
                self.named[name] = form
                self.sources[name] = source

    def allows(self, line):
        """Whether the whole line is one of the forms."""
        return any(form.fullmatch(line) for form in self.forms)

    def __getitem__(self, name):
        return self.named[name]

    def text(self, name):
        """The one line that the named form matches, a form of literals alone."""
        source = self.sources[name]
        if OPERATOR.search(re.sub(r"\\.", "", source)):
            raise ValueError(f"the form {name} matches more than one line")
        text = re.sub(r"\\(.)", r"\1", source)
        return text.encode("ascii") if self.kind is bytes else text
