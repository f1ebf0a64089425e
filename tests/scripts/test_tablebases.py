#!/usr/bin/env python3
"""The tablebase commands through the program: "egtb" on an empty
directory and on directories that do not exist, set-up with generated tables
and the tablebase line, the piece limit, the line with and without the tables
a capture leads to, a damaged compressed file, and "cache" with an impossible
size."""
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, program, program_environment, run_tests, text_of  # noqa: E402


def generator():
    return os.path.join(os.path.dirname(program()), 'tools', 'quorin_tbgen')


def session(work, lines, env=None):
    run = subprocess.run([program()], input=text_of(lines).encode(), cwd=work, capture_output=True, timeout=120,
                         env=program_environment(env))
    return run.stdout.decode(errors='replace'), run.returncode


SET_UP = 'EGTB access enabled\nusing tbpath={}\n{}0 piece tablebase files found\n'


def test_set_up_without_tables():
    # Each directory of the list that does not exist, or is no directory, is
    # named; existing ones, the current directory (an empty entry) included,
    # are not. A second "egtb" sets up again while nothing was found.
    missing = 'ERROR.  tablebase directory {} does not exist.\n'.format
    cases = [
        ([], './TB', ''),
        (['tbpath /nonexistent'], '/nonexistent', missing('/nonexistent')),
        (['tbpath TB;gone,x/y'], 'TB;gone,x/y', missing('gone') + missing('x/y')),
        (['tbpath (gone,TB)'], 'gone,TB', missing('gone')),
        (['tbpath TB;;afile'], 'TB;;afile', 'ERROR.  tablebase directory afile is not a directory.\n'),
    ]
    for setting, path, errors in cases:
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, 'TB'))
            open(os.path.join(work, 'afile'), 'w').close()
            out, code = session(work, setting + ['egtb', 'egtb', 'quit'])
            check(f'{setting}: set-up twice', out.count(SET_UP.format(path, errors)) == 2, out)
            check(f'{setting}: exit', code == 0, code)


def test_line_and_limit():
    with tempfile.TemporaryDirectory() as work:
        tb = os.path.join(work, 'TB')
        made = subprocess.run([generator(), '-o', tb, 'kqk', 'krk'], capture_output=True, timeout=300)
        check('generator ran', made.returncode == 0, made.stderr)
        lines = ['egtb', 'setboard 8/8/8/4k3/8/8/8/KQ6 w - - 0 1', 'egtb', 'egtb 6', 'sd 6', 'go', 'quit']
        out, code = session(work, lines)
        check('set-up: three men', '3 piece tablebase files found' in out, out)
        line = [l for l in out.splitlines() if '#' in l]
        check('line: ends in mate', line and line[0].rstrip().endswith('#'), out)
        check('search: tablebase probes counted', 'EGTBprobes=' in out and 'hits=0' not in out, out)
        check('exit', code == 0, code)


KQKR = '8/8/1k6/8/8/3r4/8/K1Q5 w - - 0 1'


def kqkr_line(work, tb):
    """The tablebase line of KQKR as printed (wrapped lines joined), and the whole output."""
    out, code = session(work, ['tbpath ' + tb, 'egtb', 'setboard ' + KQKR, 'egtb', 'quit'])
    check('kqkr session: exit', code == 0, code)
    text = out.split('White(1): ')[-2] if out.count('White(1): ') >= 2 else ''
    return ' '.join(l for l in text.splitlines() if l and not l.startswith('***')), out


def test_line_and_missing_tables():
    # The generator's whole set gives the true mate in 10; kqkr alone stops
    # the line at the capture into the missing kqk.
    with tempfile.TemporaryDirectory() as work:
        for args, folder in ((['kqkr'], 'whole'), (['-n', 'kqkr'], 'alone')):
            made = subprocess.run([generator(), '-o', os.path.join(work, folder), *args], capture_output=True,
                                  timeout=300)
            check(f'{args}: generator ran', made.returncode == 0, made.stderr)
        line, out = kqkr_line(work, 'whole')
        check('whole: mate in 10', line.startswith('1. Qb1+! Rb3! 2. Qxb3+! Kc6') and line.endswith('10. Qa6#'), out)
        line, out = kqkr_line(work, 'alone')
        check('alone: marked', line == '1. Qb1+! Rb3! {no table for 2. Qxb3+}', out)


def test_damaged_compressed_file():
    # 200 bits flipped after the header of kqkr.nbw compressed: the line is a
    # part of the true one, and one message names the file and the block.
    with tempfile.TemporaryDirectory() as work:
        tb = os.path.join(work, 'tb')
        made = subprocess.run([generator(), '-z', '-o', tb, 'kqkr'], capture_output=True, timeout=300)
        check('generator ran', made.returncode == 0, made.stderr)
        for name in os.listdir(tb):
            if not name.endswith('.emd'):
                os.remove(os.path.join(tb, name))
        sound, out = kqkr_line(work, 'tb')
        check('sound compressed files: mate in 10', sound.endswith('10. Qa6#'), out)
        path = os.path.join(tb, 'kqkr.nbw.emd')
        data = bytearray(open(path, 'rb').read())
        header = int.from_bytes(data[64:68], 'big')
        rng = random.Random(29)
        for bit in rng.sample(range(header * 8, len(data) * 8), 200):
            data[bit // 8] ^= 0x80 >> (bit % 8)
        open(path, 'wb').write(data)
        line, out = kqkr_line(work, 'tb')
        message = r'\*\*\* .*kqkr\.nbw\.emd: block \d+ is damaged or unreadable, the file is no longer used'
        messages = re.findall(message, out)
        check('damaged: one message', len(messages) == 1 and out.count('***') == 1, out)
        moves = line.split(' {')[0]
        check('damaged: no wrong move', sound.startswith(moves) and not moves.endswith('#'), out)


def test_cache_fallback():
    # A size the reader takes but no allocation can give: most of the address
    # space. Under AddressSanitizer the failed allocation must come back as
    # null, as it does for the plain program.
    impossible = '4095M' if '32' in os.path.basename(program()) else '900000M'
    with tempfile.TemporaryDirectory() as work:
        out, code = session(work, ['cache 2M', 'cache ' + impossible, 'quit'],
                            env={'ASAN_OPTIONS': 'allocator_may_return_null=1'})
        check('cache: 2M', 'EGTB cache memory =    2M bytes.' in out, out)
        check('cache: impossible size falls back', 'ERROR:  unable to malloc specified cache size, using default\n'
              'EGTB cache memory =    1M bytes.' in out, out)
        check('cache: exit', code == 0, code)


run_tests([test_set_up_without_tables, test_line_and_limit, test_line_and_missing_tables,
           test_damaged_compressed_file, test_cache_fallback])
