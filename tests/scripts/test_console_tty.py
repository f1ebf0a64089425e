#!/usr/bin/env python3
"""An interactive session in a real terminal (a pseudo-terminal): the
prompts, typed moves and commands, and "quit"."""
import os
import pty
import select
import sys
import tempfile
import time

EXE = os.path.abspath(sys.argv[1])
failures = []


def check(name, condition, detail=''):
    if not condition:
        failures.append(f'{name}: {detail!r}')


class Terminal:
    def __init__(self, work):
        env = {k: v for k, v in os.environ.items() if not k.startswith('QUORIN_')}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(work)
            os.execve(EXE, [EXE], env)
        self.seen = ''

    def read_until(self, text, timeout=30):
        """Reads the screen until text appears after what was read before."""
        start = len(self.seen)
        deadline = time.time() + timeout
        while text not in self.seen[start:]:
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
        return self.seen[start:]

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
        first = term.read_until('White(1): ')
        check('banner and first prompt', first is not None and '\nQuorin v22.4 KV (1 cpus)\n\n' in first, first)
        term.type('sd 1')
        text = term.read_until('White(1): ')
        check('setting: answer and prompt', text is not None and 'search depth set to 1.\n' in text, text)
        # Without pondering every answer comes before the next prompt
        # (pondering on a terminal has a test of its own).
        term.type('easy')
        term.read_until('White(1): ')
        term.type('search e7e5')  # the reply the program is to play
        term.read_until('White(1): ')
        term.type('e4')
        text = term.read_until('White(2): ')
        check('typed move: the program answers', text is not None and '\x07Black(1): e5 \n' in text, text)
        term.type('display')
        text = term.read_until('White(2): ')
        check('display: board', text is not None and '|-P-|' in text and '|<P>|' in text and
              'a   b   c   d   e   f   g   h' in text, text)
        term.type('noise 3')
        text = term.read_until('White(2): ')
        check('setting', text is not None and 'noise level set to 3.\n' in text, text)
        term.type('history')
        text = term.read_until('White(2): ')
        check('history', text is not None and '  1  e4          e5        \n' in text, text)
        term.type('quit')
        code = term.exit_code()
        check('quit: exit code', code == 0, code)
        with open(os.path.join(work, 'game.001'), 'rb') as f:
            game = f.read()
        check('game file', game == b'       e4\n       e5\n', game)
    for f in failures:
        print('FAIL', f)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
