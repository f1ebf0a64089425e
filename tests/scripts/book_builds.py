#!/usr/bin/env python3
"""The 64-bit and 32-bit programs make byte-identical book files from the
same PGN and learn the same values from the same scripted game.
Arguments: the two programs."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, finish, program_environment, text_of  # noqa: E402


def game(result, moves):
    return f'[Event "t"]\n[Site "s"]\n[Result "{result}"]\n\n{moves} {result}\n\n'


# After 1. e4 Black has two book moves; c5 never won for Black and is
# screened out, so the choice is e5 whatever the draw, and learning writes
# there (two candidates were found).
PGN = game('0-1', '1. e4 e5 2. Nf3 Nc6') * 3 + game('1-0', '1. e4 c5 2. Nf3 d6') + game('1-0', '1. d4 d5')
GAME = ['xboard', 'protover 2', 'new', 'learn 2', 'sd 2', 'e4', 'ping 1', 'a3', 'ping 2', 'h3', 'ping 3',
        'result 0-1 {White resigns}', 'ping 4', 'quit']


def book_files(program):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, 'games.pgn'), 'w') as f:
            f.write(PGN)
        for lines in (['book create games.pgn 40', 'quit'], GAME):
            run = subprocess.run([program], input=text_of(lines).encode(), cwd=work, capture_output=True,
                                 timeout=120, env=program_environment())
            check(f'{os.path.basename(program)}: exit', run.returncode == 0, run.returncode)
        with open(os.path.join(work, 'book.bin'), 'rb') as f:
            return f.read(), run.stdout.decode(errors='replace')


first, first_out = book_files(sys.argv[1])
second, second_out = book_files(sys.argv[2])
check('the game played e5 from the book', 'move e5\n' in first_out and 'move e5\n' in second_out,
      (first_out, second_out))
check('book.bin identical', first == second, (len(first), len(second)))
finish()
