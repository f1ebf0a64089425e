#!/usr/bin/env python3
""""info" prints the settings lines; "help" shows a topic, reports a missing
topic or file, pages a long topic (the pager waits for a line), strips CR
line ends, the shipped help file has a topic for every command word, and every command
form that a topic shows is accepted by its command."""
import os
import queue
import re
import shutil
from concurrent.futures import ThreadPoolExecutor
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
        # The FEN line has no command word: its topic shows the line.
        shown = '<FEN>' if word == '(fen)' else word
        check(f'topic {word}', re.match(re.escape(shown) + r'( |\n)', answer) is not None, (word, answer[:80]))
    # Book names that "create" follows have a topic of their own, after the
    # one "help book" finds.
    out, _, _, _ = run_session(text_of(['help books', 'help bookc', 'help book', 'quit']), timeout=60)
    answers = out.split('White(1): ')[1:]
    check('topics: books and bookc', all(a.startswith('books create ') for a in answers[:2]), answers[:2])
    check('topics: book', answers[2].startswith('book on|off\n'), answers[2][:80])
    with open(os.path.join(SOURCE, 'quorin.hlp')) as f:
        shipped = f.read()
    check('topics: plain line ends, short lines', '\r' not in shipped and
          all(len(line) <= 79 for line in shipped.split('\n')))


def help_topics():
    """(header, usage lines, text) of every topic of the shipped file. The
    usage lines run from the header to the first line that begins with a
    capital letter."""
    with open(os.path.join(SOURCE, 'quorin.hlp')) as f:
        rest = f.read().split('<end>\n', 1)[1]
    topics = []
    for header, body in re.findall(r'^<([^\n]+)>\n(.*?)^<end>$', rest, flags=re.M | re.S):
        lines = body.rstrip('\n').split('\n')
        count = next((i for i, line in enumerate(lines) if line[:1].isupper()), len(lines))
        topics.append((header, lines[:count], body))
    return topics


def parse_form(text):
    """A usage line as a tree: lists are sequences, ('opt', seq) an optional
    part in [ ], ('alt', [...]) the choices of a word written a|b|c."""
    tokens = re.findall(r'\[|\]|[^\s\[\]]+', text)
    position = 0

    def sequence():
        nonlocal position
        items = []
        while position < len(tokens) and tokens[position] != ']':
            token = tokens[position]
            position += 1
            if token == '[':
                items.append(('opt', sequence()))
                position += 1
            else:
                items.append(('alt', token.split('|')))
        return items
    tree = sequence()
    check(f'form {text!r}: brackets balance', position == len(tokens))
    return tree


def expand(items):
    """Every command line a sequence stands for, each choice on its own."""
    if not items:
        return [[]]
    kind, value = items[0]
    rests = expand(items[1:])
    firsts = [[]] + expand(value) if kind == 'opt' else [[word] for word in value]
    return [first + rest for first in firsts for rest in rests]


FEN = 'r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3'
GAMES = ''.join(f'[Event "e"]\n[Site "s{i}"]\n[Result "{r}"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 {r}\n\n'
                for i, r in enumerate(['1-0', '0-1', '1/2-1/2', '1-0']))
FILES = {'games.pgn': GAMES, 'suite.epd': '6k1/5ppp/8/8/8/8/8/R5K1 w - - bm Ra8#; id "mate";\n',
         'positions': f'title mine\nsetboard {FEN}\n', 'commands': 'sd 4\nexit\n', 'saved.cpf': 'exit\n',
         'sp.bin': '', 'sp.cpf': 'exit\n'}
DIRS = ['TB', 'more', 'logs']
# What fills a placeholder: per topic first, then for every topic.
VALUES = {
    '<threads>': '4', '<percent>': '40', '<pieces>': '4', '<size>': '2M', '<pgnfile>': 'games.pgn',
    '<maxply>': '20', '<minplay>': '1', '<winpercent>': '50', '<marks>': '!', '<n>': '3', '<number>': '5',
    '<lines>': '5', '<file>': 'saved.cpf', '<directory>': 'TB', '<dir1>': 'TB', '<dir2>': 'more', '<FEN>': FEN,
    '<move>': 'e4', '<plies>': '5', '<seconds>': '2', '<nodes>': '1000', '<depth>': '3', '<centiseconds>': '30000',
    '<moves>': '40', '<minutes>': '5', '<moves2>': '20', '<minutes2>': '3', '<increment>': '2', '<own>': '10',
    '<opponent>': '12', '<weight>': '0.5', '<name>': 'someone', '<term>': '23', '<values>': '5', '<level>': '2',
    '<title>': 'tells', '<value>': '2000', '<text>': 'words', '<feature>': 'ping', '<topic>': 'book',
    '<nps>': '100K', '<hmin>': '1M', '<hmax>': '8M', '<pmin>': '256K', '<pmax>': '1M', '<own time>': '10',
    '<opponent time>': '10', '<white>': '300', '<black>': '300', '<move number>': '1', '<color>': 'w',
    '<margin>': '0.5', '<time>': '0.1', '<nmoves>': '2', '<pawns>': '5', '<opponent name>': 'someone',
}
TOPIC_VALUES = {
    'protover': {'<n>': '2'}, 'force': {'<move>': 'e5'}, 'input': {'<file>': 'commands'},
    'load': {'<file>': 'positions', '<title>': 'mine'}, 'test': {'<file>': 'suite.epd'},
    'evtest': {'<file>': 'suite.epd'}, 'annotate': {'<file>': 'games.pgn', '<moves>': '1-2'},
    'annotateh': {'<file>': 'games.pgn', '<moves>': '1-2'}, 'annotatet': {'<file>': 'games.pgn', '<moves>': '1-2'},
    'read': {'<file>': 'games.pgn'}, 'reada': {'<file>': 'games.pgn'}, 'savegame': {'<file>': 'out.pgn'},
    'savepos': {'<file>': 'out.fen'}, 'log': {'<file>': 'tail.txt'}, 'logpath': {'<directory>': 'logs'},
    'bookpath': {'<directory>': 'logs'}, 'linelength': {'<n>': '80'}, 'skill': {'<level>': '50'},
    'list': {'<file>': 'sp'}, 'name': {'<opponent>': 'someone'}, 'rating': {'<own>': '2400', '<opponent>': '2300'},
    'variant': {'<name>': 'normal'}, 'timebook': {'<moves>': '10'}, 'settc': {'<own>': '20', '<opponent>': '20'}, 'personality save': {'<file>': 'mine'},
}
XBOARD = ['xboard', 'protover 2']
# Lines before the form (a state it needs) and after it (what ends a mode it
# enters); "quit" follows.
BEFORE = {'.': XBOARD, 'beep': XBOARD, 'bogus': XBOARD, 'random': XBOARD, 'bk': XBOARD, 'accepted': XBOARD,
          'rejected': XBOARD, 'playother': XBOARD, 'post': XBOARD, 'nopost': XBOARD, 'otime': XBOARD,
          'force': XBOARD, 'force e5': ['sd 1', 'ponder off', 'e4'], 'go': ['sd 2'], 'move': ['sd 2'], 'variant': ['sd 2'],
          'test': ['sd 3'], 'annotate': ['sd 2'], 'annotateh': ['sd 2'], 'annotatet': ['sd 2']}
AFTER = {'edit': ['.'], 'read': ['exit'], 'reada': ['exit'], 'tt': ['-1'], 'analyze': ['exit']}
with open(os.path.join(SOURCE, 'quorin.hlp')) as f:
    HELP_START = f.read().split('<end>\n', 1)[0]
# Said by the command on every success, not a complaint about the form.
REPORTS = {'help': HELP_START, 'rejected': 'ERROR.  feature ping rejected by xboard\n',
           'trace': "Sorry, but I can't display traces unless compiled with -DTRACE\n"}
# Given where they work, on the command line ("Use it on the command line").
ON_COMMAND_LINE = {'logpath', 'bookpath'}
COMPLAINTS = re.compile(r'usage:|\berror\b|illegal|sorry|is unknown|not defined|does not exist|unable to|can ?not|'
                        r'no help|not in this version', re.I)


def fill(topic, words):
    values = {**VALUES, **TOPIC_VALUES.get(topic, {}), **TOPIC_VALUES.get(' '.join(words[:2]), {})}
    unknown = [p for w in words for p in re.findall(r'<[^>]+>', w) if p not in values]
    check(f'{topic}: every placeholder has a value', not unknown, unknown)
    return ' '.join(re.sub(r'<[^>]+>', lambda m: values.get(m.group(0), m.group(0)), w) for w in words)


BANNER = re.compile(r'^Quorin v\S+ KV \(\d+ cpus\)$', re.M)
# Start-up reports that the directory has no book.
NO_BOOK = re.compile(r'^unable to open book file \[.*\]\.$|^book is disabled$', re.M)


def run_form(topic, line):
    """What the form printed: the output after the banner, or on the command
    line the output before it."""
    word = topic.split()[0]
    if word in ON_COMMAND_LINE:
        out, _, code, _ = run_session('quit\n', args=[line], files=FILES, dirs=DIRS, timeout=300)
        out = NO_BOOK.sub('', BANNER.split(out)[0])
    else:
        lines = BEFORE.get(line, BEFORE.get(word, [])) + [line] + AFTER.get(word, []) + ['quit']
        out, _, code, _ = run_session(text_of(lines), files=FILES, dirs=DIRS, timeout=300)
        out = BANNER.split(out, 1)[-1]
    out = without_prompts(out).replace(REPORTS.get(word, '\0'), '')
    return topic, line, out, code


def test_every_shown_form_is_accepted():
    topics = help_topics()
    check('forms: every topic read', len(topics) > 120, len(topics))
    forms = []
    for header, usage, body in topics:
        check(f'{header}: written for the program as it is', 'not in this version' not in body, body)
        check(f'{header}: shows a form', usage, body)
        word = 'end' if header == 'end command' else header.split()[0]
        for text in usage:
            # The FEN line has no command word of its own.
            check(f'{header}: form {text!r} names its command', header == '(fen)' or text.split()[0] in header.split()
                  or word == text.split()[0], text)
            for words in expand(parse_form(text)):
                forms.append((word, fill(word, words)))
    check('forms: more than topics', len(forms) > len(topics), len(forms))
    with ThreadPoolExecutor(max_workers=3) as pool:
        for topic, line, out, code in pool.map(lambda f: run_form(*f), forms):
            check(f'{line!r}: exit code 0', code == 0, (code, out[-600:]))
            complaint = COMPLAINTS.search(out)
            check(f'{line!r}: no usage or error message', complaint is None,
                  complaint and out[max(0, complaint.start() - 300):complaint.end() + 200])



run_tests([test_info, test_topics_and_crlf, test_pager_waits, test_no_help_file, test_shipped_file_has_every_topic,
           test_every_shown_form_is_accepted])
