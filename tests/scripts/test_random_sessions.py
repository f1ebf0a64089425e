#!/usr/bin/env python3
"""Seeded random command sessions, as a careless user or a broken interface
would type them: extreme and malformed numbers, mutated positions, command
files, take-backs and short searches, on the console and in xboard mode.

Every session must end by itself through its "quit" with exit code 0 and
bounded output. Under the AddressSanitizer and UBSan build any memory error
or undefined behaviour aborts the program, so the exit code carries those
too. A failure names the seed and the session's lines, which reproduce it.
"""
import concurrent.futures
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, finish, run_session, text_of  # noqa: E402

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
    kind = rng.randrange(40)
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
    return table[kind]()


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
    finish('random sessions: every session ended cleanly')


if __name__ == '__main__':
    main()
