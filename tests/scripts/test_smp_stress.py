#!/usr/bin/env python3
"""The parallel search driven from outside: searches with the thread count
changed up and down between them, "smpnice" and pondering toggled, and
searches stopped by "?" and by new input: every search ends with a move,
and resident memory stays flat over the whole run; "quit" during a search
ends the program. A status request during
a search with helpers shows the helpers' lines under the split ply. A
ponder search stopped by a line after which no search follows leaves no
helper running with "smpnice 1", and keeps them waiting with "smpnice 0".
A forced mate that lies deep in a crowded tree is found with splits inside
the tree as it is with one thread."""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import PipedProgram, Terminal, check, program, run_tests  # noqa: E402

POSITIONS = [
    'r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq - 0 1',
    '3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1',
    'r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 1',
    '2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - - 0 1',
]
COUNTS = [1, 2, 4, 8, 3, 6, 2, 5, 8, 1]


def resident_kb(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def thread_count(pid):
    return len(os.listdir(f'/proc/{pid}/task'))


def settles_at(pid, count, timeout):
    """(whether the program's thread count reaches count within timeout, the
    counts seen on the way, each with how many times in a row)."""
    deadline = time.time() + timeout
    seen = []
    while True:
        now = thread_count(pid)
        if seen and seen[-1][0] == now:
            seen[-1][1] += 1
        else:
            seen.append([now, 1])
        if now == count or time.time() >= deadline:
            return now == count, seen
        time.sleep(0.05)


def test_stopped_ponder_search_leaves_no_helpers():
    cases = [  # line that stops the ponder search, smpnice, threads left
        ('force', 1, 1),
        ('easy', 1, 1),
        ('new', 1, 1),
        ('result 1-0 {White resigns}', 1, 1),
        ('force', 0, 4),
        ('easy', 0, 4),
    ]
    for line, nice, left in cases:
        with tempfile.TemporaryDirectory() as work:
            engine = PipedProgram(work, ['xboard'])
            engine.send('xboard', 'protover 2', 'new', 'post', 'hard', 'mt 4', f'smpnice {nice}', 'level 0 2 0', 'e4')
            moved, before = engine.until(r'^move ', 60)
            hint, between = engine.until(r'^Hint: ', 30)
            pid = engine.proc.pid
            pondering, seen = settles_at(pid, 4, 30) if moved is not None and hint is not None else (False, [])
            check(f'{line!r}, smpnice {nice}: the ponder search runs on four threads', pondering,
                  (moved, hint, seen, before[-4:], between[-4:]))
            engine.send(line)
            if left == 1:
                ended, seen = settles_at(pid, 1, 30)
            else:
                time.sleep(1)
                ended, seen = thread_count(pid) == left, thread_count(pid)
            check(f'{line!r} stops the ponder search, smpnice {nice}: {left} thread(s) left', ended, seen)
            check('quit: exit code 0', engine.quit(30) == 0)


# Mate in 8 at depth 13 with one thread. The parallel search lost it once
# split nodes stored and recorded the wrong move for a helper's cutoff, and
# with eight threads once a re-search that failed low after a fail high was
# taken as the iteration's score.
DEEP_MATE = 'r4q1k/p2bR1rp/2p2Q1N/5p2/5p2/2P5/PP3PPP/R5K1 w - - 0 1'


def deep_mate_score(threads):
    """The score of the last post line of an xboard search to depth 13."""
    with tempfile.TemporaryDirectory() as work:
        engine = PipedProgram(work, ['xboard'])
        engine.send('xboard', 'protover 2', 'easy', 'noise 0', 'post', 'new', 'force', f'mt {threads}', 'sd 13',
                    f'setboard {DEEP_MATE}', 'go')
        line, before = engine.until(r'^move ', 300)
        engine.quit(30)
        posts = [re.match(r'\s*13\s+(-?\d+)\s', text) for text in before]
        scores = [int(post.group(1)) for post in posts if post]
        return (line, scores[-1] if scores else None)


def test_deep_mate_with_splits_inside_the_tree():
    line, score = deep_mate_score(1)
    check('1 thread, depth 13: a mate', line is not None and score is not None and score > 32000, (line, score))
    # The mate lies at the depth limit, so whether a tree reaches it depends
    # on what the table holds: one thread with a small table prefilled misses
    # it too, and two to eight threads miss it in about one run of a few
    # hundred. Before the two mends above, four and eight threads missed it
    # in most runs.
    for threads in (2, 4, 8):
        results = [deep_mate_score(threads) for _ in range(3)]
        mates = sum(1 for line, score in results if line is not None and score is not None and score > 32000)
        check(f'{threads} threads, depth 13: a mate in at least two of three runs', mates >= 2, results)


def test_thread_counts_up_and_down():
    rounds = 200
    with tempfile.TemporaryDirectory() as work:
        engine = PipedProgram(work, ['xboard'])
        engine.send('xboard', 'protover 2')
        nice, ponder = 1, 0
        warm = None
        hangs = []
        for i in range(rounds):
            engine.send(f'mt {COUNTS[i % len(COUNTS)]}')
            if i % 5 == 4:
                nice ^= 1
                engine.send(f'smpnice {nice}')
            if i % 7 == 6:
                ponder ^= 1
                engine.send('hard' if ponder else 'easy')
            engine.send('new', 'force', f'setboard {POSITIONS[i % len(POSITIONS)]}')
            stop = i % 4
            if stop == 1:
                engine.send('st 30', 'go')   # stopped by "?"
                time.sleep(0.05)
                engine.send('?')
            elif stop == 2:
                engine.send('st 30', 'go')   # stopped by a new command
                time.sleep(0.05)
                engine.send('force')
            else:
                engine.send('st 30', 'sd 5', 'go')
            if stop != 2:
                line, before = engine.until(r'^move ', 30)
                if line is None:
                    hangs.append((i, before[-3:]))
                    break
            engine.send(f'ping {i}')
            line, before = engine.until(rf'^pong {i}$', 30)
            if line is None:
                hangs.append((i, before[-3:]))
                break
            if i == 40:
                warm = resident_kb(engine.proc.pid)
        check('every search ended, every ping answered', not hangs, hangs)
        # AddressSanitizer keeps freed memory in quarantine: resident memory
        # says nothing about leaks in such a build.
        with open(program(), 'rb') as exe:
            sanitized = b'__asan_init' in exe.read()
        if warm is not None and not hangs and not sanitized:
            grown = resident_kb(engine.proc.pid) - warm
            check(f'resident memory flat over {rounds - 40} searches (grew {grown} kB)', grown < 4096, grown)
        check('quit: exit code 0', engine.quit(30) == 0)


def test_status_shows_helpers():
    with tempfile.TemporaryDirectory() as work:
        term = Terminal(work)
        term.read_until(r'White\(1\): ')
        for line in ('mt 4', 'smpnice 0', 'st 20', f'setboard {POSITIONS[3]}'):
            term.ask(line, r': $')
        term.type('go')
        found = None
        deadline = time.time() + 15
        while found is None and time.time() < deadline:
            time.sleep(0.3)
            term.type('.')
            status = term.read_until(r'nodes:\d+\n((?:[ \d:/\[\]p]*\n)+)', 2)
            helper = re.search(r'(?m)^ *\[p ?[1-3]\] (\d+:\d+/\d+  )+$', status or '')
            if helper:
                found = helper.group(0)
        check('"." with helpers: a helper line under the split ply', found is not None, term.seen[-400:])
        term.type('?')
        term.type('quit')
        check('quit: exit code 0', term.exit_code() == 0)


def test_quit_during_a_search():
    for pause in (0.05, 0.3, 0.8):
        with tempfile.TemporaryDirectory() as work:
            engine = PipedProgram(work, ['xboard'])
            engine.send('xboard', 'mt 8', 'smpnice 0', 'st 30', f'setboard {POSITIONS[3]}', 'go')
            time.sleep(pause)
            started = time.time()
            code = engine.quit(20)
            check(f'quit {pause} s into an 8-thread search: exit code 0 at once',
                  code == 0 and time.time() - started < 10, (code, time.time() - started))


if __name__ == '__main__':
    run_tests([test_thread_counts_up_and_down, test_status_shows_helpers, test_quit_during_a_search,
               test_stopped_ponder_search_leaves_no_helpers, test_deep_mate_with_splits_inside_the_tree])
