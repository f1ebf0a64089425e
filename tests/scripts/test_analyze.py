#!/usr/bin/env python3
"""Analyze mode on the console, from a pipe: moves entered during the
analysis are played and written to the game file, a line that is neither
a command nor a move is refused, "timeleft" lines are ignored, "back"
takes moves back but never past the start, and "exit" leaves."""
import os
import re
import subprocess
import sys
import tempfile

EXE = os.path.abspath(sys.argv[1])
failures = []


def check(name, condition, detail=''):
    if not condition:
        failures.append(f'{name}: {detail!r}')


def session(lines):
    with tempfile.TemporaryDirectory() as work:
        env = {k: v for k, v in os.environ.items() if not k.startswith('QUORIN_')}
        run = subprocess.run([EXE], input=''.join(l + '\n' for l in lines).encode(), cwd=work, env=env,
                             capture_output=True, timeout=60)
        with open(os.path.join(work, 'game.001'), 'rb') as f:
            game = f.read()
        return run.stdout.decode(errors='replace'), game, run.returncode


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
    for f in failures:
        print('FAIL', f)
    if not failures:
        print('ok')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
