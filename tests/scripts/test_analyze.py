#!/usr/bin/env python3
"""Analyze mode on the console, from a pipe: moves entered during the
analysis are played and written to the game file, a line that is neither
a command nor a move is refused, "timeleft" lines are ignored, "back"
takes moves back but never past the start, and "exit" leaves. A "timeleft"
line typed while the analysis searches is echoed and ignored too."""
import os
import queue
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import PipedProgram, check, finish, run_session, text_of  # noqa: E402


def session(lines):
    out, kept, code, _ = run_session(text_of(lines))
    return out, kept.get('game.001', b''), code


def main():
    # A depth limit ends each analysis by itself, so every line is read in turn.
    out, game, code = session(['sd 3', 'noise 0', 'analyze', 'e4', 'xyz', 'e5', 'timeleft 100 100', 'Nf3', 'back',
                               'back 5', 'exit', 'savepos', 'quit'])
    prompts = re.findall(r'analyze\.(White|Black)\((\d+)\): ', out)
    check('prompts', prompts == [('White', '1'), ('Black', '1'), ('Black', '1'), ('White', '2'), ('White', '2'),
                                 ('Black', '2'), ('White', '2'), ('White', '1')], prompts)
    check('banner', 'Analyze Mode: type "exit" to terminate.\n' in out, out[:400])
    check('moves announced', 'White(1): e4\n' in out and 'Black(1): e5\n' in out and 'White(2): Nf3\n' in out, out)
    check('no move, no command', 'illegal move: xyz\n' in out, out)
    check('leaving', 'analyze complete.\n' in out, out[-400:])
    check('back 5 stops at the start', 'setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n' in out,
          out[-400:])
    check('game file', game == b'       e4\n       e5\n      Nf3\n', game)
    check('exit code', code == 0, code)
    # The analysis searches: its variation lines are shown on the console.
    check('variation lines', re.search(r' \d+-> +[\d.:]+ +-?[\d.]+ +\S', out), out[:600])

    # The end of the input leaves analysis and ends the program.
    out, _, code = session(['analyze', 'd4'])
    check('end of input: exit code', code == 0, code)
    check('end of input: analysis left', 'analyze complete.\n' in out, out[-300:])

    # With the input held open the analysis is still searching when the
    # clocks come.
    with tempfile.TemporaryDirectory() as work:
        engine = PipedProgram(work)
        engine.send('noise 0', 'analyze', 'e4')
        seen, deadline = [], time.time() + 30
        while time.time() < deadline and not any('White(1): e4' in line for line in seen):
            try:
                line = engine.arrived.get(timeout=30)
            except queue.Empty:
                break
            if line is None:
                break
            seen.append(line)
        time.sleep(0.5)
        engine.send('timeleft 100', 'timeleft 6000 6000')
        time.sleep(0.5)
        engine.send('exit')
        code = engine.quit(30)
        seen += engine.rest(30)
    out = '\n'.join(seen)
    check('timeleft while searching: echoed', 'timeleft 100\n' in out and 'timeleft 6000 6000\n' in out, out[-600:])
    check('timeleft while searching: not run', 'usage:' not in out and 'time remaining' not in out, out[-600:])
    check('timeleft while searching: exit code', code == 0, code)
    finish()


if __name__ == '__main__':
    main()
