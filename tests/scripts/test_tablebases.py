#!/usr/bin/env python3
"""The tablebase commands through the program: "egtb" on an empty
directory and on directories that do not exist, set-up with generated tables and the tablebase line, the piece
limit, and "cache" with an impossible size."""
import os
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


run_tests([test_set_up_without_tables, test_line_and_limit, test_cache_fallback])
