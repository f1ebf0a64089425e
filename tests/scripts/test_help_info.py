#!/usr/bin/env python3
""""info" prints the settings lines; "help" shows a topic, reports a missing
topic or file, pages a long topic (the pager waits for a line), strips CR
line ends, and the shipped help file has a topic for every command word."""
import os
import queue
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import (PipedProgram, check, program, run_session, run_tests, text_of,  # noqa: E402
                                 without_prompts)

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')


def session(lines, files=None):
    out, _, code, _ = run_session(text_of(lines + ['quit']), files=files, timeout=120)
    check(f'{lines[:2]}: exit', code == 0, code)
    return without_prompts(out)


def test_info():
    out = session(['info', 'level 40 5 3', 'info', 'level 0 2 12', 'info', 'hash 96K', 'bookw freq 0.5', 'info'])
    blocks = out.split('Quorin version 22.4 KV\n')[1:]
    check('info: four times', len(blocks) == 4, out)
    memory = ('hash table memory =         3M bytes.\npawn hash table memory =    1M bytes.\n'
              'EGTB cache memory =         1M bytes.\n')
    weights = 'frequency (freq)..............1.00\nstatic evaluation (eval)......0.10\nlearning (learn)..............1.00\n'
    check('info: defaults', blocks[0].startswith(memory + '60 moves/30 minutes 0 seconds primary time control\n'
                                                 '30 moves/15 minutes 0 seconds secondary time control\n' + weights),
          blocks[0])
    check('info: moves and increment', blocks[1].startswith(
        memory + '40 moves/5 minutes 0 seconds primary time control\n'
        '40 moves/5 minutes 0 seconds secondary time control\nincrement 3 seconds.\n' + weights), blocks[1])
    check('info: sudden death', blocks[2].startswith(
        memory + ' game/2 minutes primary time control\nincrement 12 seconds.\n' + weights), blocks[2])
    check('info: sizes follow', 'hash table memory =        96K bytes.\n' in blocks[3]
          and 'frequency (freq)..............0.50\n' in blocks[3], blocks[3])


HELP = '\r\n'.join(['General text', 'second line', '<end>', '<short>', 'a short topic', '<end>',
                    '<long topic>', *[f'long line {i}' for i in range(1, 31)], '<end>', '<other>', 'x', '<end>']) + '\r\n'


def test_topics_and_crlf():
    out = session(['help short', 'help', 'help missing', 'help end'], {'quorin.hlp': HELP})
    check('help: topic', 'a short topic\n' in out and 'a short topic\r' not in out, out)
    check('help: whole start', 'General text\nsecond line\n' in out and '<end>' not in out, out)
    check('help: missing topic', 'Sorry, no help available for "missing"\n' in out, out)
    check('help: <end> lines are no topic', 'Sorry, no help available for "end"\n' in out, out)


def lines_until(run, text, timeout):
    """Output lines of the piped program up to the first that holds text."""
    lines = []
    while True:
        try:
            line = run.arrived.get(timeout=timeout)
        except queue.Empty:
            return lines
        if line is None:
            return lines
        lines.append(line)
        if text in line:
            return lines


def test_pager_waits():
    work = tempfile.mkdtemp()
    try:
        with open(os.path.join(work, 'quorin.hlp'), 'w', newline='') as f:
            f.write(HELP)
        run = PipedProgram(work)
        run.send('help long')
        lines_until(run, 'long line 23', 30)
        more = []
        try:
            more.append(run.arrived.get(timeout=1.5))
        except queue.Empty:
            pass
        check('pager: 23 lines, then it waits', more == [] or not any('long line 24' in m for m in more if m), more)
        run.send('')
        rest = lines_until(run, 'long line 30', 10)
        text = '\n'.join(rest)
        check('pager: prompt', text.startswith('<return> for more...'), rest[:2])
        check('pager: the rest after the line', 'long line 24' in text and 'long line 30' in text, rest)
        check('pager: quits', run.quit(30) == 0)
    finally:
        shutil.rmtree(work)


def test_no_help_file():
    # A copy of the program in a folder without the file: neither the working
    # directory nor the program's own has one.
    work = tempfile.mkdtemp()
    try:
        alone = os.path.join(work, 'quorin-alone')
        shutil.copy(program(), alone)
        import subprocess
        run = subprocess.run([alone], input=b'help\nquit\n', cwd=work, capture_output=True, timeout=60)
        out = run.stdout.decode()
        check('no file', 'ERROR.  Unable to open "quorin.hlp" -- help unavailable\n' in out, out)
    finally:
        shutil.rmtree(work)


def command_words():
    with open(os.path.join(SOURCE, 'interface', 'commands.cpp')) as f:
        return sorted(set(re.findall(r'^    \{"([^"]+)", match_', f.read(), flags=re.M)))


def test_shipped_file_has_every_topic():
    # The program finds the file beside itself (the build copies it there).
    words = command_words()
    check('topics: the command table', len(words) > 100, words)
    out, _, _, _ = run_session(text_of([f'help {w}' for w in words] + ['quit']), timeout=120)
    # What each line printed lies between two prompts; a topic starts with its word.
    answers = out.split('White(1): ')[1:]
    check('topics: one answer each', len(answers) == len(words) + 1, len(answers))
    for word, answer in zip(words, answers):
        check(f'topic {word}', re.match(re.escape(word) + r'( |\n)', answer) is not None, (word, answer[:80]))
    with open(os.path.join(SOURCE, 'quorin.hlp')) as f:
        shipped = f.read()
    check('topics: plain line ends, short lines', '\r' not in shipped and
          all(len(line) <= 79 for line in shipped.split('\n')))


run_tests([test_info, test_topics_and_crlf, test_pager_waits, test_no_help_file, test_shipped_file_has_every_topic])
