#!/usr/bin/env python3
"""The table generator's program (build/tools/quorin_tbgen beside the
engine): it writes the files of the tables named, with the entry counts of
the program's table list, one file for a table with the same men on both
sides, and refuses names it cannot make (six men and more among them)."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, program, run_tests  # noqa: E402

GENERATOR = os.path.join(os.path.dirname(program()), 'tools', 'quorin_tbgen')


def run(*args):
    return subprocess.run([GENERATOR, *args], capture_output=True, text=True, timeout=300)


def test_writes_named_tables():
    with tempfile.TemporaryDirectory() as directory:
        out = os.path.join(directory, 'TB')
        result = run('-o', out, '-c', '-j', '2', 'kqk', 'knk')
        check('exit code', result.returncode == 0, result.stderr)
        sizes = {name: os.path.getsize(os.path.join(out, name)) for name in sorted(os.listdir(out))}
        check('files', sizes == {'knk.nbb': 28644, 'knk.nbw': 26282, 'kqk.nbb': 28644, 'kqk.nbw': 25629}, sizes)
        check('report', 'longest wins  10 (White)' in result.stdout, result.stdout)
        with open(os.path.join(out, 'knk.nbw'), 'rb') as f:
            values = set(f.read())
        check('knk draws or unknown', values <= {0, 127} and 0 in values, values)


def test_symmetric_table_has_one_file():
    with tempfile.TemporaryDirectory() as directory:
        result = run('-o', directory, 'knkn')
        check('exit code', result.returncode == 0, result.stderr)
        check('one file', sorted(os.listdir(directory)) == ['knkn.nbw'], os.listdir(directory))


def test_refuses_unknown_names():
    for args in (['kqkqq'], ['kkq'], ['kqrkqr'], ['-x', 'kqk'], ['-j', '0', 'kqk'], []):
        result = run(*args)
        check(f'refused {args}', result.returncode == 2, result.stdout + result.stderr)


run_tests([test_writes_named_tables, test_symmetric_table_has_one_file, test_refuses_unknown_names])
