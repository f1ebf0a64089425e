#!/usr/bin/env python3
"""Seeded random command sessions, as a careless user or a broken interface
would type them: extreme and malformed numbers, mutated positions, command
files, take-backs and short searches, on the console and in xboard mode.

Every session must end by itself through its "quit" with exit code 0 and
bounded output. A second set of sessions sets random in-range values of the
evaluation and search terms and then searches with the input held open:
every search must end within its limit, with bounded output. Under the AddressSanitizer and UBSan build any memory error
or undefined behaviour aborts the program, so the exit code carries those
too. A failure names the seed and the session's lines, which reproduce it.
"""
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import PipedProgram, check, finish, run_session, text_of  # noqa: E402

SEED = 20261226
SESSIONS = 240

NUMBERS = ['0', '1', '2', '-1', '7', '40', '300', '2147483647', '-2147483648', '2147483648', '99999999999',
           '-99999999999', '9223372036854775807', '9223372036854775808', '30000000', '999999', '1e9', '20x',
           '0x10', 'abc', '3.5', '-0.5', '.', '1:30', '0:30', '99999:99', '1:2:3:4', '+5', '00000000000000000007']
SIZES = ['48K', '64k', '1M', '16K', '1e9', '20x', '99999999999999999999M', '2000000M', '-1', 'M', '0']
FENS = [
    'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -',
    'K7/8/8/8/k7/8/8/7k b - - 0 1',
    '1nbk1bnr/rpqKQ2p/p1p5/7k/1P6/4P1PN/P1PP1P1P/RNB1KB1R b KQ - 0 8',
    'rn1qkR1r/1b3p1p/1p3n2/p1pp2p1/P3P1P1/N1P2N2/1PQP3P/R1B1KB1R b KQkq -',
    '7k/8/8/8/8/2p5/8/QQ2K3 b - - 0 1',
    'r3k2r/8/8/8/8/8/8/R3K2R w KQkq -',
    '8/8/8/3k4/8/8/3K4/8 w - -',
    '4k3/8/8/8/8/8/4P3/4K3 w - e3',
]
# The evaluation and search terms: number, number of values (0 for a single
# value) and the range of a single value; every list of values takes
# -9999..9999 each.
TERMS = [(1, 0, 0, 1), (2, 0, 0, 9999), (3, 0, -9999, 9999), (4, 0, -9999, 9999), (5, 0, -9999, 9999),
         (6, 0, 0, 9999), (7, 0, 0, 9999), (11, 0, -9999, 9999), (12, 0, -9999, 9999), (13, 0, -9999, 9999),
         (14, 0, -9999, 9999), (15, 0, -9999, 9999), (21, 0, -9999, 9999), (22, 2, 0, 0), (23, 0, -9999, 9999),
         (24, 0, 1, 100), (31, 256, 0, 0), (32, 2, 0, 0), (33, 32, 0, 0), (34, 32, 0, 0), (35, 2, 0, 0),
         (36, 2, 0, 0), (37, 2, 0, 0), (38, 0, -9999, 9999), (39, 2, 0, 0), (40, 2, 0, 0), (41, 2, 0, 0),
         (42, 2, 0, 0), (51, 256, 0, 0), (52, 128, 0, 0), (53, 8, 0, 0), (54, 4, 0, 0), (61, 256, 0, 0),
         (62, 8, 0, 0), (63, 4, 0, 0), (64, 4, 0, 0), (65, 2, 0, 0), (66, 0, -9999, 9999), (71, 144, 0, 0),
         (72, 8, 0, 0), (73, 4, 0, 0), (74, 2, 0, 0), (75, 2, 0, 0), (76, 2, 0, 0), (77, 0, -9999, 9999),
         (81, 256, 0, 0), (82, 8, 0, 0), (91, 128, 0, 0), (92, 128, 0, 0), (93, 128, 0, 0), (94, 16, 0, 0),
         (95, 16, 0, 0), (96, 8, 0, 0), (97, 8, 0, 0), (98, 0, -9999, 9999), (99, 0, -9999, 9999),
         (111, 0, -9999, 9999), (112, 0, -9999, 9999), (113, 0, -9999, 9999)]
PERSONALITY_SESSIONS = 32


def term_value(rng, low, high):
    """Mostly the ends of the range, where the faults were."""
    small = max(low, min(high, rng.randint(-100, 100)))
    return rng.choice([low, high, rng.randint(low, high), small])


def personality_line(rng, term=None):
    n, size, low, high = term or rng.choice(TERMS)
    if size:
        return f'personality {n} ' + ' '.join(str(term_value(rng, -9999, 9999)) for _ in range(size))
    return f'personality {n} {term_value(rng, low, high)}'


MOVES = ['e4', 'e5', 'd4', 'd5', 'Nf3', 'Nc6', 'O-O', 'Qxf7', 'a8=Q', 'e2e4', 'xyz', 'Kxe8', 'g1f3', 'pass']


def mutated_fen(rng):
    text = list(rng.choice(FENS))
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(text))
        text[at] = rng.choice('kqrbnpKQRBNP12345678/ -wb*x')
    return ''.join(text)


def number(rng):
    return rng.choice(NUMBERS)


def search(rng):
    """A search kept short: a depth and a node limit come first."""
    lines = ['sd 2', 'sn 3000']
    lines.append(rng.choice(['go', rng.choice(MOVES)]))
    return lines


def random_command(rng):
    n = lambda: number(rng)  # noqa: E731
    table = [
        lambda: [f'time {n()} {n()} {n()} {n()} {n()}'],
        lambda: [f'level {n()} {n()} {n()}'],
        lambda: [f'settc {n()} {n()} {n()}'],
        lambda: [f'clock {n()} {n()}'],
        lambda: [f'operator {n()}'],
        lambda: [f'surplus {n()}'],
        lambda: [f'usage {n()}'],
        lambda: [f'timebook {n()} {n()}'],
        lambda: [f'st {n()}'],
        lambda: [f'timeleft {n()} {n()}'],
        lambda: [f'otime {n()}', f'time {n()}'],
        lambda: [f'reset {n()}'],
        lambda: [f'mn {n()}'],
        lambda: [f'whisper {n()}', f'kibitz {n()}'],
        lambda: [f'resign {n()} {n()}'],
        lambda: [f'rating {n()} {n()}'],
        lambda: [f'personality {rng.choice(["1", "2", "7", "11", "23", "24", "40", n()])} {n()}'],
        lambda: [personality_line(rng) for _ in range(rng.randint(1, 6))] + search(rng),
        lambda: [f'hash {rng.choice(SIZES)}', f'hashp {rng.choice(SIZES)}'],
        lambda: [f'perft {rng.choice(["1", "2", "20x", "0", "-1", "99999999999", "abc"])}'],
        lambda: [f'noise {n()}', f'linelength {n()}'],
        lambda: [f'skill {n()}', f'scale {n()}'],
        lambda: [f'learn {n()}', f'trace {n()}'],
        lambda: [f'bookw freq {n()}'],
        lambda: [f'adaptive {n()} {rng.choice(SIZES)} {rng.choice(SIZES)} {rng.choice(SIZES)} {rng.choice(SIZES)}'],
        lambda: [f'channel {n()}', f'ping {n()}'],
        lambda: ['setboard ' + rng.choice(FENS)],
        lambda: ['setboard ' + mutated_fen(rng)],
        lambda: [rng.choice(['undo', 'remove', 'white', 'black', 'flip', 'flop', 'new', 'force', 'history'])],
        lambda: [rng.choice(['undo', 'remove', 'undo'])],
        lambda: ['edit', '#', 'Ke1', 'Ke8', rng.choice(['Kd4', 'Qe2', 'e4', 'black', 'Ka1']), 'end'],
        lambda: [rng.choice(['input log.001', 'input game.001', 'input .', 'input nothing.txt'])],
        lambda: ['savepos saved.fen', 'input saved.fen'],
        lambda: ['savegame g.pgn', f'log {n()}'],
        lambda: [rng.choice(MOVES)],
        lambda: search(rng),
        lambda: search(rng),
        lambda: ['sd 1', 'sn 2000', 'analyze', rng.choice(MOVES), 'exit'],
        lambda: ['wild 7', f'wild {n()}'],
        lambda: [f'{rng.choice(["sd", "sn", "depth"])} {n()}'],
        lambda: ['x' * rng.choice([10, 5000, 9000])],
    ]
    return table[rng.randrange(len(table))]()


def make_session(rng):
    lines = []
    if rng.random() < 0.3:
        lines += ['xboard', 'protover 2']
    lines += ['sd 2', 'sn 3000']
    for _ in range(rng.randint(8, 24)):
        lines += random_command(rng)
    # Whatever the session left set, its last search is short too.
    lines += search(rng)
    return lines + ['quit']


def run(lines):
    # A table size the address space refuses is reported, not fatal, also
    # under the sanitizers.
    env = {'ASAN_OPTIONS': 'allocator_may_return_null=1:detect_leaks=0'}
    try:
        out, _, code, seconds = run_session(text_of(lines), env=env, timeout=120)
    except Exception as error:  # a session that does not end by itself
        return None, repr(error), 0
    return code, out, seconds


SEARCH_LIMITS = [(['st 1'], 1), (['sd 3'], 0), (['sd 5'], 0), (['sn 50000'], 0), (['st 2', 'sd 4'], 2)]


def personality_session(rng):
    """Terms set (every term by turns, others at random), then one search."""
    lines = []
    for term in rng.sample(TERMS, rng.randint(1, 8)):
        lines.append(personality_line(rng, term))
    if rng.random() < 0.3:
        lines.append(f'skill {rng.randint(1, 100)}')
    lines.append('setboard ' + rng.choice(FENS[4:] + FENS[:1] + ['8/8/8/3k4/8/2r5/4K3/1Q6 b - -']))
    limit, seconds = rng.choice(SEARCH_LIMITS)
    return lines + limit + ['go'], seconds


def run_held(case):
    """The lines with the input held open: the search must end by itself
    (its move or its end of game shown) within its limit and some slack;
    then "quit" ends the program and its pondering."""
    lines, seconds = case
    out, size = [], 0

    def keep(line):
        # A program that prints without end is counted, not kept.
        nonlocal size
        size += len(line) + 1
        if size < 2_000_000:
            out.append(line)

    with tempfile.TemporaryDirectory() as work:
        engine = PipedProgram(work, stderr=subprocess.DEVNULL)
        engine.send(*lines)
        started = time.time()
        ended = None
        while ended is None and time.time() - started < seconds + 30:
            try:
                line = engine.arrived.get(timeout=1)
            except Exception:
                continue
            if line is None:
                break
            keep(line)
            if re.search(r'time used:|\{.*(mates|stalemate|insufficient|repetition)', line):
                ended = time.time() - started
        code = engine.quit(30)
        for line in engine.rest(5):
            keep(line)
    return ended, code, '\n'.join(out), size


def check_personality_sessions(rng):
    cases = [personality_session(rng) for _ in range(PERSONALITY_SESSIONS)]
    # Every term is set in at least one session.
    for i, term in enumerate(TERMS):
        cases[i % len(cases)][0].insert(0, personality_line(rng, term))
    workers = max(1, min(4, (os.cpu_count() or 2) - 1))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(run_held, cases))
    for index, ((lines, seconds), (ended, code, out, size)) in enumerate(zip(cases, results)):
        name = f'seed {SEED} personality session {index}'
        detail = {'lines': lines, 'tail': out[-3000:]}
        check(f'{name}: in-range values are taken', 'ERROR' not in out and 'requires exactly' not in out, detail)
        check(f'{name}: the search ends within its limit', ended is not None and ended < seconds + 20,
              {'ended': ended, **detail})
        check(f'{name}: "quit" ends the program with exit code 0', code == 0, {'code': code, **detail})
        check(f'{name}: bounded output', size < 1_000_000, {'bytes': size, 'lines': lines})


def main():
    rng = random.Random(SEED)
    sessions = [make_session(rng) for _ in range(SESSIONS)]
    workers = max(1, min(6, (os.cpu_count() or 2) - 1))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(run, sessions))
    slowest = 0
    for index, (lines, (code, out, seconds)) in enumerate(zip(sessions, results)):
        slowest = max(slowest, seconds)
        name = f'seed {SEED} session {index}'
        ok = check(f'{name}: ends by itself with exit code 0', code == 0,
                   {'code': code, 'lines': lines, 'tail': out[-3000:]})
        if ok:
            check(f'{name}: bounded output', len(out) < 4_000_000, {'bytes': len(out), 'lines': lines})
    print(f'{SESSIONS} sessions, slowest {slowest:.1f} s')
    check_personality_sessions(rng)
    finish('random sessions: every session ended cleanly')


if __name__ == '__main__':
    main()
