#!/usr/bin/env python3
"""The "test" command on hand-checked suites in EPD and title form: the title
boxes, the solution lines, every summary line in its exact format with exact
values for positions, right, wrong and percentages ("sd" limits the searches,
so only the timing lines vary, in value), "am" positions, a line without bm or
am, "test <file> 3"; a test file that ends hands the input back to the file
that ran it. From a script the searches run to their limits: lines queued
behind "test" and the end of the input wait until the run is done."""
import os
import queue
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import (PipedProgram, check, run_held_open, run_session, run_tests, text_of,  # noqa: E402
                                 without_prompts)

# White mates with Ra8; every other move lets Black live.
MATE = '6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -'
RULE = '=' * 70

EPD = f"""{MATE} bm Ra8#; id "mate.1";
{MATE} bm Ra2; c0 "avoid the rook"; id "wrong.2";
{MATE} am Ra2; id "am.3";
{MATE} c0 "no opcode";
{MATE} am Ra8#; id "am.4";
"""


# Searched to a fixed depth far within the time limit; the last position has
# Black to move, so that the main loop ponders after the run.
DEEP = """2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - bm Qg6; id "wac.002";
r1b1kb1r/3q1ppp/pBp1pn2/8/Np3P2/5B2/PPP3PP/R2QK2R w KQkq - bm Bxc6; id "bk.x";
3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - bm d5; id "bench.1";
r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - bm Bf5; id "bench.4";
"""
DEEP_RUN = ['st 100', 'sd 10', 'test d.epd']
# Queued behind the run: from then on a ponder search has no limit of its own.
NO_DEPTH = 'sd 0'


def session(lines, files, timeout=300):
    out, kept, code, _ = run_session(text_of(lines + ['quit']), files=files, timeout=timeout)
    check(f'{lines}: exit', code == 0, code)
    return without_prompts(out)


def box(title):
    return f'{RULE}\n! {title}{" " * (67 - len(title))}!\n{RULE}\n'


def summary(total, right, depth):
    wrong = total - right
    return ('\n\n\ntest results summary:\n\n'
            f'total positions searched..........{total:12d}\n'
            f'number right......................{right:12d}\n'
            f'number wrong......................{wrong:12d}\n'
            f'percentage right..................{right * 100 // total:12d}\n'
            f'percentage wrong..................{wrong * 100 // total:12d}\n'
            r'total nodes searched..............\s{0,11}\d+\n'
            f'average search depth..............{depth:12.1f}\n'
            r'nodes per second..................\s{0,11}\d+\n'
            r'total time........................\s{0,11}[\d:.]+\n')


def lines_of_interest(out):
    """The suite's own lines, without the search's analysis and statistics."""
    keep = re.compile(r'^(=|! |solution|-{22}> |Error am/bm|6k1/|test results|total |number |percentage |average |'
                      r'nodes per second|ERROR|Illegal|\(more)')
    return '\n'.join(line for line in out.split('\n') if keep.match(line))


def test_epd_suite():
    out = session(['sd 3', 'test s.epd'], {'s.epd': EPD})
    want = (box('mate.1') + 'solution 1. Ra8#  \n----------------------> solution correct (1/1).\n'
            + box('wrong.2') + 'solution 1. Ra2  \n----------------------> solution incorrect (1/2).\n'
            + box('am.3') + 'solution 1. Ra2? \n----------------------> solution correct (2/3).\n'
            + 'Error am/bm field missing, input string follows\n' + MATE + ' c0 "no opcode";\n'
            + box('am.4') + 'solution 1. Ra8#? \n----------------------> solution incorrect (2/4).\n')
    check('epd: positions', lines_of_interest(out).startswith(lines_of_interest(want)),
          (lines_of_interest(out), lines_of_interest(want)))
    check('epd: summary', re.search(summary(4, 2, 3.0), out), out[-800:])


def test_solution_iterations():
    # With 3, a position whose solution comes first stops after three
    # iterations; the others end at the mate (iteration 4). Afterwards the
    # count is 99 again: depth 3 limits every search of the next run.
    out = session(['sd 10', 'test s.epd 3', 'sd 3', 'test s.epd'], {'s.epd': EPD})
    runs = out.split('test results summary')
    check('iterations: two runs', len(runs) == 3, out[-500:])
    check('iterations: with 3', re.search(r'average search depth\.+ +3\.5\n', runs[1]), runs[1][:600])
    check('iterations: back to 99', re.search(r'average search depth\.+ +3\.0\n', runs[2]), runs[2][:600])


def test_title_form():
    long_title = 'a title with very many words that together run past the sixty five character limit of the box'
    suite = f"""title  first   position
setboard {MATE}
solution Ra8
title {long_title}
solution Ra8? Rb1
!echo not run
solution Ra7!
title
solution Ra8#
end
solution Ra8
"""
    out = session(['sd 3', 'test t.txt'], {'t.txt': suite})
    cut = 'a title with very many words that together run past the sixty five '
    want = (box('first position') + 'solution 1. Ra8#  \n----------------------> solution correct (1/1).\n'
            + f'{RULE}\n! {cut}!\n{RULE}\n'
            + 'solution 1. Ra8#? 2. Rb1? \n----------------------> solution incorrect (1/2).\n'
            + 'ERROR.  shell commands are not run from data files: !echo not run\n'
            + 'solution 1. Ra7  \n----------------------> solution incorrect (1/3).\n'
            + f'{RULE}\n! {" " * 67}!\n{RULE}\n'
            + 'solution 1. Ra8#  \n----------------------> solution correct (2/4).\n')
    check('title: lines', lines_of_interest(out).startswith(lines_of_interest(want)),
          (lines_of_interest(out), lines_of_interest(want)))
    check('title: summary', re.search(summary(4, 2, 3.0), out), out[-800:])
    check('title: end stops', out.count('solution 1.') == 4, out)


def test_odd_lines():
    many = ' '.join(['Ra8#', 'Ra7', 'Ra6', 'Ra5', 'Ra4', 'Ra3', 'Ra2', 'Rb1', 'Rc1', 'Rd1', 'Re1', 'Rf1'])
    epd = f'{MATE} bm {many}; id noquotes here;\n{MATE} bm Qh5; id "no queen";\n'
    out = session(['sd 2', 'test m.epd'], {'m.epd': epd})
    check('odd: title without quotes', box('noquotes here') in out, out)
    check('odd: ten moves kept', '10. Rd1  (more than 10 solution moves, Re1 not kept) '
          '(more than 10 solution moves, Rf1 not kept) \n' in out, out)
    check('odd: illegal solution word shows the board', re.search(
        r'solution Illegal move: Qh5\n\n {7}\+---\+(.|\n)*    1  \|-R-\|', out), out)
    # No solution move parsed: a bm position counts as wrong.
    check('odd: no moves parsed, bm', '----------------------> solution incorrect (1/2).\n' in out, out)
    out = session(['test none.epd', 'test'], {})
    check('odd: missing file', 'file none.epd does not exist.\n' in out, out)
    check('odd: usage', 'usage:  test <filename> [exitcnt]\n' in out, out)
    out = session(['sd 2', 'test e.epd'], {'e.epd': f'{MATE} c0 "nothing to find";\n'})
    check('odd: nothing searched, no summary', 'test results summary' not in out and 'Error am/bm' in out, out)


def test_input_file_goes_on():
    # "test" and "bench" inside a command file: the file's later lines still run.
    commands = 'sd 2\ntest s.epd\nsavepos\nbench\necho\nsavepos\n'
    out = session(['input c.txt', 'mn 7', 'savepos'], {'s.epd': EPD, 'c.txt': commands}, timeout=600)
    saved = re.findall(r'setboard (.*)\n', out)
    check('input: after test', len(saved) == 3 and saved[0].startswith('6k1/5ppp/8/8/8/8/5PPP/R5K1 w'), saved)
    check('input: after bench', 'Total nodes:' in out and saved[1].startswith('rnbqkbnr/pppppppp/8'), saved)
    check('input: back to standard input', 'move number set to 7\n' in out, out[-300:])


def suite_totals(out):
    """(right, nodes, average depth) of the run's summary, or None."""
    found = re.search(r'number right\.+ +(\d+)\n(?:.*\n)*?total nodes searched\.+ +(\d+)\n'
                      r'average search depth\.+ +([\d.]+)\n', out)
    return found.groups() if found else None


HELD_OPEN = []


def held_open_totals():
    """The totals of the deep run with the input held open until it is done."""
    if not HELD_OPEN:
        held, _, code = run_held_open(DEEP_RUN + ['mn 9'], r'move number set to 9', {'d.epd': DEEP})
        check('held open: exit', code == 0, code)
        check('held open: summary', suite_totals(held) is not None, held[-800:])
        HELD_OPEN.append(suite_totals(held))
    return HELD_OPEN[0]


def test_scripted_run_reaches_its_limits():
    # A line and the end of the input queued behind "test" stop none of its
    # searches: the totals equal those of a run whose input is held open.
    files = {'d.epd': DEEP}
    want = held_open_totals()
    for batch in ([], ['batch on']):
        name = f'piped {batch}'
        try:
            out, _, code, _ = run_session(text_of(batch + DEEP_RUN + [NO_DEPTH, 'mn 9', 'quit']), files=files,
                                         timeout=60)
        except subprocess.TimeoutExpired:
            check(f'{name}: ends by itself', False, 'still running after 60 s')
            continue
        check(f'{name}: exit', code == 0, code)
        check(f'{name}: the same totals', suite_totals(out) == want, (suite_totals(out), want))
        check(f'{name}: the queued line runs after the run', 'move number set to 9' in out.split('total time')[-1],
              out[-400:])


def test_end_of_input_after_test():
    # The input ends behind "test": the summary comes, then the program ends
    # at once; a search after it (the ponder search) stops at the end.
    for batch in ([], ['batch on']):
        name = f'end of input {batch}'
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, 'd.epd'), 'w') as f:
                f.write(DEEP)
            engine = PipedProgram(work)
            engine.send(*batch, *DEEP_RUN, NO_DEPTH)
            engine.proc.stdin.close()
            lines, summary_at = [], None
            deadline = time.time() + 60
            while time.time() < deadline:
                try:
                    line = engine.arrived.get(timeout=max(deadline - time.time(), 0))
                except queue.Empty:
                    break
                if line is None:
                    break
                lines.append(line)
                if line.startswith('total time....'):
                    summary_at = time.time()
            try:
                code = engine.proc.wait(timeout=max(deadline - time.time(), 1))
            except Exception:
                engine.proc.kill()
                code = 'still running'
            ended_at = time.time()
            out = '\n'.join(lines)
            check(f'{name}: exit code 0', code == 0, (code, out[-600:]))
            check(f'{name}: the whole run', suite_totals(out + '\n') == held_open_totals(),
                  (suite_totals(out + '\n'), held_open_totals()))
            check(f'{name}: ends at once after the summary', summary_at and ended_at - summary_at < 15,
                  (summary_at, ended_at))


run_tests([test_scripted_run_reaches_its_limits, test_end_of_input_after_test, test_epd_suite, test_solution_iterations, test_title_form, test_odd_lines, test_input_file_goes_on])
