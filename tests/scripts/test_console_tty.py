#!/usr/bin/env python3
"""An interactive session in a real terminal (a pseudo-terminal): the
prompts, typed moves and commands, lines typed during a test suite's
searches, and "quit"."""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import Terminal, check, finish  # noqa: E402

PROMPT_1 = r'White\(1\): '
PROMPT_2 = r'White\(2\): '


def main():
    with tempfile.TemporaryDirectory() as work:
        term = Terminal(work)
        first = term.read_until(PROMPT_1)
        check('banner and first prompt', first is not None and '\nQuorin v22.4 KV (1 cpus)\n\n' in first, first)
        text = term.ask('sd 1', PROMPT_1)
        check('setting: answer and prompt', text is not None and 'search depth set to 1.\n' in text, text)
        # Without pondering every answer comes before the next prompt
        # (pondering on a terminal has a test of its own).
        term.ask('easy', PROMPT_1)
        term.ask('search e7e5', PROMPT_1)  # the reply the program is to play
        text = term.ask('e4', PROMPT_2)
        check('typed move: the program answers', text is not None and '\x07Black(1): e5 \n' in text, text)
        text = term.ask('display', PROMPT_2)
        check('display: board', text is not None and '|-P-|' in text and '|<P>|' in text and
              'a   b   c   d   e   f   g   h' in text, text)
        text = term.ask('noise 3', PROMPT_2)
        check('setting', text is not None and 'noise level set to 3.\n' in text, text)
        text = term.ask('history', PROMPT_2)
        check('history', text is not None and '  1  e4          e5        \n' in text, text)
        # At a terminal a test suite's searches still read what is typed: a
        # status request is answered, and "?" ends the search (not the run).
        with open(os.path.join(work, 't.epd'), 'w') as f:
            f.write('3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - bm d5; id "one";\n'
                    'r1b1kb1r/3q1ppp/pBp1pn2/8/Np3P2/5B2/PPP3PP/R2QK2R w KQkq - bm Bxc6; id "two";\n')
        term.ask('sd 0', PROMPT_2)
        term.ask('st 300', PROMPT_2)
        started = time.time()
        text = term.ask('test t.epd', r'solution 1\. d5')
        check('test: first search', text is not None, text)
        time.sleep(0.5)
        text = term.ask('.', r'nodes:\d+')
        check('test: status during the search', text is not None and 'time:' in text, text)
        text = term.ask('?', r'solution 1\. Bxc6')
        check('test: "?" ends the first search', text is not None and re.search(r'solution (in)?correct \(\d/1\)', text),
              text)
        time.sleep(0.5)
        text = term.ask('?', r'total time\.+ +\S+\n')
        check('test: "?" ends the second search', text is not None and 'total positions searched..........'
              '           2\n' in text, text)
        check('test: both searches cut short', time.time() - started < 120, time.time() - started)
        term.read_until(PROMPT_1, 10)
        term.type('quit')
        code = term.exit_code()
        check('quit: exit code', code == 0, code)
        with open(os.path.join(work, 'game.001'), 'rb') as f:
            game = f.read()
        check('game file', game == b'       e4\n       e5\n', game)
    finish()


if __name__ == '__main__':
    main()
