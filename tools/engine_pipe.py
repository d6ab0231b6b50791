"""An engine on pipes, for the benchmark tools: lines written to it, and
lines read from it within a deadline."""

import os
import select
import time


class EnginePipe:
    """The lines to and from self.process, an engine started with pipes for
    its standard input and output; self.unread holds what came past the last
    whole line."""

    unread = b""

    def send(self, *lines):
        self.process.stdin.write("".join(line + "\n" for line in lines).encode())
        self.process.stdin.flush()

    def read_line(self, deadline):
        """The next line; None once the deadline (time.perf_counter()) has passed."""
        while b"\n" not in self.unread:
            left = deadline - time.perf_counter()
            if left <= 0:
                return None
            if select.select([self.process.stdout], [], [], left)[0]:
                data = os.read(self.process.stdout.fileno(), 65536)
                if not data:
                    raise EOFError("the engine ended")
                self.unread += data
        line, self.unread = self.unread.split(b"\n", 1)
        return line.decode(errors="replace").strip()

    def read_until(self, word, deadline):
        """The lines up to the one that starts with the word, that one last."""
        lines = []
        while True:
            line = self.read_line(deadline)
            if line is None:
                raise TimeoutError(f"no {word} from the engine")
            lines.append(line)
            if line.split(" ", 1)[0] == word:
                return lines
