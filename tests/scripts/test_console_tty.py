#!/usr/bin/env python3
"""An interactive session in a real terminal (a pseudo-terminal): the
prompts, typed moves and commands, and "quit"."""
import os
import sys
import tempfile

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
        term.type('quit')
        code = term.exit_code()
        check('quit: exit code', code == 0, code)
        with open(os.path.join(work, 'game.001'), 'rb') as f:
            game = f.read()
        check('game file', game == b'       e4\n       e5\n', game)
    finish()


if __name__ == '__main__':
    main()
