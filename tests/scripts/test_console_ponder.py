#!/usr/bin/env python3
"""Pondering on the console, in a real terminal (a pseudo-terminal): a
command that is not allowed during the program's own search is refused
and the search goes on; a move typed while the program ponders ends the
ponder search and is played."""
import os
import pty
import re
import select
import sys
import tempfile
import time

EXE = os.path.abspath(sys.argv[1])
failures = []


def check(name, condition, detail=''):
    if not condition:
        failures.append(f'{name}: {detail!r}')
    return condition


class Terminal:
    def __init__(self, work):
        env = {k: v for k, v in os.environ.items() if not k.startswith('QUORIN_')}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(work)
            os.execve(EXE, [EXE], env)
        self.seen = ''

    def read_until(self, pattern, timeout=30):
        """Reads the screen until pattern matches what came after the last
        match; returns that text up to the end of the match, or None."""
        regex = re.compile(pattern)
        deadline = time.time() + timeout
        while True:
            found = regex.search(self.seen)
            if found:
                text = self.seen[:found.end()]
                self.seen = self.seen[found.end():]
                return text
            left = deadline - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    return None
                if not chunk:
                    return None
                self.seen += chunk.decode(errors='replace').replace('\r\n', '\n')

    def type(self, line):
        os.write(self.fd, (line + '\n').encode())

    def exit_code(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            try:
                select.select([self.fd], [], [], 0.1)
                os.read(self.fd, 4096)
            except OSError:
                pass
        os.kill(self.pid, 9)
        return None


def main():
    with tempfile.TemporaryDirectory() as work:
        term = Terminal(work)
        check('first prompt', term.read_until(r'White\(1\): ') is not None)
        term.type('hard')
        term.read_until(r'White\(1\): ')
        term.type('st 3')
        term.read_until(r'White\(1\): ')
        term.type('e4')
        time.sleep(0.7)  # the program is searching its reply
        term.type('.')
        status = term.read_until(r'nodes:\d+\n.*\n', 10)
        check('"." during the search: time, nodes and the tree line',
              status is not None and re.search(r'time: *[\d.:]+ nodes:\d+\n1:\d+/\d+  (\d+:\d+/\d+  )*\n', status),
              status)
        term.type('undo')
        text = term.read_until(r'Black\(1\): \S+ ', 30)
        check('busy command during the own search: refused', text is not None and 'command not legal now.' in text, text)
        # The search went on to its move; the refused command changed nothing.
        reply = re.findall(r'Black\(1\): (\S+) ', text or '')
        check('the search went on: the program moved', reply, text)
        pondering = term.read_until(r'White\(2\): (\S+) \[pondering\]\n', 30)
        check('the program ponders', pondering is not None, term.seen[-300:])
        predicted = re.findall(r'White\(2\): (\S+) \[pondering\]', pondering or '')
        predicted = predicted[-1] if predicted else ''
        time.sleep(0.5)
        # A move other than the predicted one: a rook's pawn.
        typed = 'a3' if predicted != 'a3' else 'h3'
        term.type(typed)
        text = term.read_until(r'Black\(2\): \S+ ', 30)
        check('typed move during pondering: played and answered', text is not None, term.seen[-300:])
        check('no prediction for another move', text is None or 'predicted move made.' not in text, text)
        term.type('history')
        listing = r'(?m)^ {1,2}(\d{1,2})  (\S+) +(\S+) *$'
        text = term.read_until(r'(?m)^ {1,2}2  \S+ +\S+ *\n', 30)
        moves = re.findall(listing, text or '')
        check('history: both typed moves and both replies',
              len(moves) >= 2 and moves[0][1] == 'e4' and moves[1][1] == typed and
              (not reply or moves[0][2] == reply[0]), (moves, text))
        term.type('quit')
        code = term.exit_code()
        check('quit while pondering: exit code 0', code == 0, code)
    for f in failures:
        print('FAIL', f)
    if not failures:
        print('ok')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
