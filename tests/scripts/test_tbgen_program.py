#!/usr/bin/env python3
"""The table generator's program (build/tools/quorin_tbgen beside the
engine): it writes the files of the tables named, with the entry counts of
the program's table list, one file for a table with the same men on both
sides, the smaller tables a table leads to unless told not to, compressed
copies on request, its messages, and refuses names it cannot make (six men
and more among them)."""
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
        # One file of knkn, beside the two of knk that its captures lead to.
        check('one file', sorted(os.listdir(directory)) == ['knk.nbb', 'knk.nbw', 'knkn.nbw'], os.listdir(directory))


def test_refuses_unknown_names():
    for args in (['kqkqq'], ['kkq'], ['kqrkqr'], ['-x', 'kqk'], ['-j', '0', 'kqk'], []):
        result = run(*args)
        check(f'refused {args}', result.returncode == 2, result.stdout + result.stderr)


def test_writes_the_tables_led_to():
    # Arguments -> the files written.
    cases = [
        (['kqkr'], {'kqkr.nbw', 'kqkr.nbb', 'kqk.nbw', 'kqk.nbb', 'krk.nbw', 'krk.nbb'}),
        (['-n', 'kqkr'], {'kqkr.nbw', 'kqkr.nbb'}),
        (['-z', 'krk'], {'krk.nbw', 'krk.nbb', 'krk.nbw.emd', 'krk.nbb.emd'}),
        (['-z', '-n', 'knkn'], {'knkn.nbw', 'knkn.nbw.emd'}),
    ]
    for args, files in cases:
        with tempfile.TemporaryDirectory() as directory:
            result = run('-o', directory, *args)
            check(f'{args}: exit code', result.returncode == 0, result.stderr)
            check(f'{args}: files', set(os.listdir(directory)) == files, sorted(os.listdir(directory)))


def test_messages():
    # Arguments -> exit code, and texts the output must hold (stdout + stderr).
    cases = [
        (['krkq'], 2, ['krkq is no table name: the stronger side comes first', 'the table meant is kqkr']),
        (['kbqk'], 2, ["each side's men strongest first", 'the table meant is kqbk']),
        (['kkr'], 2, ['the table meant is krk']),
        (['kxk'], 2, ['kxk is no table of three to ']),
        (['-c', 'kqk'], 0,
         ['kqk    checked: each of 368452 legal positions and 0 e.p. nodes has the value of its best move']),
        (['kqk'], 0, ['kqk    written: kqk.nbw 25629 entries of 1 byte, 18492 positions placed; '
                      'kqk.nbb 28644 entries of 1 byte, 28644 positions placed']),
        (['-z', 'knk'], 0, ['knk.nbw 26282 entries of 1 byte, ', ' positions placed, compressed ']),
    ]
    for args, code, texts in cases:
        with tempfile.TemporaryDirectory() as directory:
            result = run('-o', directory, *args)
            out = result.stdout + result.stderr
            check(f'{args}: exit code', result.returncode == code, out)
            for text in texts:
                check(f'{args}: {text!r}', text in out, out)
    with tempfile.TemporaryDirectory() as directory:
        result = run('-o', directory, 'kqk')
        check('no check line without -c', 'checked' not in result.stdout, result.stdout)


run_tests([test_writes_named_tables, test_symmetric_table_has_one_file, test_refuses_unknown_names,
           test_writes_the_tables_led_to, test_messages])
