#!/usr/bin/env python3
"""Pondering on the console, in a real terminal (a pseudo-terminal): a
command that is not allowed during the program's own search is refused
and the search goes on; a move typed while the program ponders ends the
ponder search and is played."""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import Terminal, check, finish  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as work:
        term = Terminal(work)
        check('first prompt', term.read_until(r'White\(1\): ') is not None)
        term.ask('hard', r'White\(1\): ')
        term.ask('st 3', r'White\(1\): ')
        term.type('e4')
        time.sleep(0.7)  # the program is searching its reply
        term.type('.')
        status = term.read_until(r'nodes:\d+\n.*\n', 10)
        check('"." during the search: time, nodes and the tree line',
              status is not None and re.search(r'time: *[\d.:]+ nodes:\d+\n1:\d+/\d+  (\d+:\d+/\d+  )*\n', status),
              status)
        text = term.ask('undo', r'Black\(1\): \S+ ', 30)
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
        text = term.ask(typed, r'Black\(2\): \S+ ', 30)
        check('typed move during pondering: played and answered', text is not None, term.seen[-300:])
        check('no prediction for another move', text is None or 'predicted move made.' not in text, text)
        listing = r'(?m)^ {1,2}(\d{1,2})  (\S+) +(\S+) *$'
        text = term.ask('history', r'(?m)^ {1,2}2  \S+ +\S+ *\n', 30)
        moves = re.findall(listing, text or '')
        check('history: both typed moves and both replies',
              len(moves) >= 2 and moves[0][1] == 'e4' and moves[1][1] == typed and
              (not reply or moves[0][2] == reply[0]), (moves, text))
        term.type('quit')
        code = term.exit_code()
        check('quit while pondering: exit code 0', code == 0, code)
    finish()


if __name__ == '__main__':
    main()
