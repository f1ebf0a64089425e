#!/usr/bin/env python3
"""Input that once broke the program: impossible positions, take-backs past
a set-up, the program's own files or a directory as command files, command
files that read themselves, more queued input than the input buffer holds,
extreme and malformed numbers, evaluation and search terms that made the
search endless, and the xboard environment variable. Each case is a piped session that must end
by itself, with exit code 0, within a bound far below the searches it would
otherwise run; under the sanitizer build any undefined behaviour fails it.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import PipedProgram, check, run_session, run_tests, text_of, without_prompts  # noqa: E402

FALLBACK = 'Illegal position, using normal initial chess position\n'
START_SAVED = 'setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n'
CHECKED_BLACK = 'rn1qkR1r/1b3p1p/1p3n2/p1pp2p1/P3P1P1/N1P2N2/1PQP3P/R1B1KB1R b KQkq -'
SHORT = ['sd 2', 'sn 5000']  # any search in a case is short


def expect_session(name, lines, wanted=(), unwanted=(), files=None, dirs=(), env=None, seconds=20, args=(),
                   last=('quit',)):
    """Runs the lines (then "quit", or the lines of last); checks the exit
    code, the time and the texts."""
    try:
        out, kept, code, taken = run_session(text_of(lines + list(last)), files=files, dirs=dirs, env=env,
                                             timeout=60, args=args)
    except subprocess.TimeoutExpired:
        check(f'{name}: ends by itself', False, 'still running after 60 s')
        return '', {}
    out = without_prompts(out)
    check(f'{name}: exit code', code == 0, (code, out[-2000:]))
    check(f'{name}: ends in time', taken < seconds, taken)
    for text in wanted:
        check(f'{name}: shows {text!r}', text in out, out[-3000:])
    for text in unwanted:
        check(f'{name}: does not show {text!r}', text not in out, out[-3000:])
    return out, kept


def test_impossible_positions():
    cases = [
        ('two black kings', ['setboard K7/8/8/8/k7/8/8/7k b - - 0 1', *SHORT, 'go'],
         ['illegal position, too many black kings\n', FALLBACK]),
        ('two kings each', ['setboard 1nbk1bnr/rpqKQ2p/p1p5/7k/1P6/4P1PN/P1PP1P1P/RNB1KB1R b KQ - 0 8', 'sd 3', 'go'],
         ['illegal position, too many white kings\nillegal position, too many black kings\n', FALLBACK]),
        ('two kings from the editor', ['edit', '#', 'Ke1', 'Kd4', 'black', 'Ke8', 'end', 'savepos'],
         ['illegal position, too many white kings\n', FALLBACK, START_SAVED]),
        ('a side change that leaves the king en prise', ['setboard ' + CHECKED_BLACK, 'white', *SHORT, 'go'],
         ['ERROR side not on move is in check!\n', FALLBACK]),
    ]
    for name, lines, wanted in cases:
        expect_session(name, lines, wanted)
    # Mated, the program passes the turn without a move; the position stays.
    expect_session('the program mated', ['setboard k7/7Q/1K6/8/8/8/8/8 w - -', *SHORT, 'Qb7', 'savepos'],
                   ['1-0 {White mates}\n', 'setboard k7/1Q6/1K6/8/8/8/8/8 '], [FALLBACK])


def test_take_backs_stop_at_the_set_up():
    saved = f'setboard {CHECKED_BLACK}\n'
    for take_back in (['undo'], ['remove'], ['reset 1'], ['undo', 'undo']):
        expect_session(f'setboard then {take_back}', ['setboard ' + CHECKED_BLACK, *take_back, 'savepos'], [saved],
                       ['ERROR side not on move is in check!'])
    # In xboard mode with the moves entered in force mode.
    fen = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -'
    expect_session('xboard undo past the set-up',
                   ['xboard', 'protover 2', 'force', 'setboard ' + fen, 'e5', 'undo', 'undo', 'undo', 'savepos'],
                   [f'setboard {fen}\n'])


def test_command_files():
    out, kept = expect_session('the open log as a command file', ['input log.001'],
                               ['ERROR.  log.001 is the program\'s own log or game file, not a command file.\n'],
                               seconds=10)
    check('the log stays small', len(kept.get('log.001', b'')) < 100_000, len(kept.get('log.001', b'')))
    expect_session('the game file as a command file', ['input game.001'],
                   ['ERROR.  game.001 is the program\'s own log or game file, not a command file.\n'])
    expect_session('a directory as a command file', ['input .', 'savepos'],
                   ['ERROR.  . is a directory, not a command file.\n', START_SAVED])
    # A file that opens but cannot be read ends there, not the program.
    expect_session('an unreadable rc file', ['savepos'],
                   ['ERROR!  command file is unreadable, back to standard input.\n', START_SAVED], dirs=['quorin.rc'])
    expect_session('an ordinary command file', ['input cmds'], ['search depth set to 7.\n'],
                   files={'cmds': 'sd 7\nexit\n'})


def already_read(name):
    return f'ERROR.  {name} is already being read as a command file, not read again.\n'


def test_command_files_that_read_themselves():
    # Each "input" replaces the file that runs it: one naming a file already
    # entered since the input left standard input would read it for ever.
    chain = {f'f{i}': f'echo\ninput f{i + 1}\n' for i in range(20)}
    cases = [
        ('an rc file that inputs itself', [], {'quorin.rc': 'e4\ninput quorin.rc\n'},
         [already_read('quorin.rc'), 'ERROR "e4" is unknown rc-file option\n']),
        ('a command file that inputs itself', ['input self'], {'self': 'sd 7\ninput self\n'},
         [already_read('self'), 'search depth set to 7.\n']),
        ('two files that read each other', ['input a'], {'a': 'sd 5\ninput b\n', 'b': 'sd 6\ninput a\n'},
         [already_read('a'), 'search depth set to 5.\n', 'search depth set to 6.\n']),
        ('a personality file that inputs itself', ['personality load q'],
         {'q.cpf': 'personality 23 5\ninput q.cpf\nexit\n'}, [already_read('q.cpf')]),
        ('the default personality file inputs itself', [],
         {'quorin.cpf': 'personality 23 5\ninput quorin.cpf\nexit\n'}, [already_read('quorin.cpf')]),
        ('the rc file names a file that inputs the rc file', [],
         {'quorin.rc': 'input other\n', 'other': 'sd 4\ninput quorin.rc\n'},
         [already_read('quorin.rc'), 'search depth set to 4.\n']),
        ('twenty files in a row', ['input f0'], chain,
         ['ERROR.  16 command files in a row without standard input, f16 not read.\n']),
    ]
    for name, lines, files, wanted in cases:
        out, kept = expect_session(name, lines + ['savepos'], wanted + [START_SAVED], files=files, seconds=10)
        check(f'{name}: bounded output', len(out) < 20_000, len(out))
        check(f'{name}: each refusal once', all(out.count(text) == 1 for text in wanted if 'ERROR.' in text),
              out[-3000:])
    # Back at standard input, the same file may be read again.
    out, _ = expect_session('a file read twice from standard input', ['input cmds', 'input cmds'],
                            ['search depth set to 7.\n'], [already_read('cmds')], files={'cmds': 'sd 7\n'})
    check('a file read twice from standard input: both times', out.count('search depth set to 7.\n') == 2, out)


def test_queued_input_beyond_the_buffer():
    # "d4" starts the program's own search of up to 30 s; the end of the
    # input after more than a buffer of text must stop it.
    expect_session('a line longer than the buffer', ['d4', 'x' * 9000],
                   ['ERROR.  input line longer than 4095 characters, the rest is ignored.\n'], seconds=15)
    out, _ = expect_session('more short lines than the buffer holds', ['d4'] + ['echo'] * 3000 + ['mn 9'],
                            ['move number set to 9\n'], seconds=15)


def test_numbers_from_input():
    cases = [
        (['operator 99999999999'], ['ERROR.  "99999999999" is more than 3600 seconds.\n']),
        (['operator 30000000'], ['ERROR.  "30000000" is more than 3600 seconds.\n']),
        (['clock 99999999999'], ['ERROR.  "99999999999" is more than 6000 minutes.\n']),
        (['clock 1x30'], ['illegal character in time, please re-enter\n']),
        (['surplus 999999'], ['ERROR.  "999999" is not a whole number from 0 to 6000.\n']),
        (['settc 40 99999999 99999999', *SHORT, 'go'], ['ERROR.  "99999999" is more than 6000 minutes.\n']),
        (['level 40 99999999999 0', *SHORT, 'go'],
         ['ERROR.  "99999999999" is not a time of minutes or minutes:seconds up to 6000 minutes.\n']),
        (['xboard', 'protover 2', 'level 1 99999 999', *SHORT, 'go'],
         ['ERROR.  "99999" is not a time of minutes or minutes:seconds up to 6000 minutes.\n']),
        (['xboard', 'protover 2', 'level 1 5 99999', *SHORT, 'go'], ['ERROR.  "99999" is not a number from 0 to 3600.\n']),
        (['reset -2147483648'], ['ERROR.  "-2147483648" is not a whole number from 0 to 99999.\n']),
        (['whisper 2147483647'], ['ERROR.  "2147483647" is not a whole number from 0 to 15.\n']),
        (['resign -2147483648'], ['ERROR.  "-2147483648" is not a whole number from 0 to 327.\n']),
        (['rating 2147483647 -1'], ['ERROR.  "2147483647" is not a whole number from 0 to 9999.\n']),
        (['personality 3 2147483647', *SHORT, 'e4'], ['ERROR.  "2147483647" is not a whole number from -9999 to 9999.\n']),
        (['personality 1 2147483647', *SHORT, 'e4'], ['ERROR.  "2147483647" is not a whole number from 0 to 1.\n']),
        (['time 40 99999999999'], ['ERROR.  "99999999999" is not a whole number from 0 to 6000.\n']),
        (['mn 0', 'mn 5x'], ['ERROR.  "0" is not a whole number from 1 to 99999.\n',
                             'ERROR.  "5x" is not a whole number from 1 to 99999.\n']),
        (['sd -3', 'sn 1e9', 'st 1e9'], ['ERROR.  "-3" is not a whole number from 0 to 2147483647.\n',
                                         'ERROR.  "1e9" is not a whole number from 0 to 9223372036854775807.\n',
                                         'ERROR.  "1e9" is not a number from 0 to 360000.\n']),
        # Trailing junk is refused, not read in part; the size suffixes stay.
        (['perft 20x'], ['usage:  perft <maxply>\n']),
        # The largest size is the address space's: it differs between the two programs.
        (['hash 1e9', 'hashp 20x'], ['ERROR.  "1e9" is not a size in bytes (with K or M) up to ',
                                     'ERROR.  "20x" is not a size in bytes (with K or M) up to ']),
        (['hash 1M', 'hashp 256k', 'hash 3145728'], ['hash table memory =  768K bytes.\n',
                                                     'pawn hash table memory =  256K bytes.\n',
                                                     'hash table memory =    3M bytes.\n']),
    ]
    for lines, wanted in cases:
        expect_session(' / '.join(lines)[:60], lines, wanted, ['total moves='])


def test_batch_mode_searches_end():
    # In batch mode no input reaches a search: nothing could end a ponder
    # search, so none starts; an analysis still ends at the end of the input.
    position = '5b1r/p2bk3/1r3Q1n/1P1p3P/3Pp3/Pq2PP1N/1P3K1P/R1B3R1 b - -'
    cases = [
        ('xboard, batch on, end of input', [position, 'batch on'], (), ('xboard',)),
        ('xboard, batch on, quit', [position, 'batch on'], ('quit',), ('xboard',)),
        ('batch on, the program moves', ['batch on', 'st 1', 'e4'], ('quit',), ()),
        ('batch on, analysis, end of input', ['batch on', 'analyze', 'e4'], (), ()),
    ]
    for name, lines, last, args in cases:
        expect_session(name, lines, [], ['[pondering]'], args=args, last=last, seconds=15)


def held_session(name, lines, seconds, wanted=(), bound=200_000):
    """Sends the lines with the input held open, "quit" after the given
    seconds; the program must end at once with exit code 0 and bounded output."""
    with tempfile.TemporaryDirectory() as work:
        engine = PipedProgram(work, stderr=subprocess.DEVNULL)
        engine.send(*lines)
        time.sleep(seconds)
        code = engine.quit(30)
        out, size = [], 0
        while True:
            line = engine.arrived.get(timeout=30)
            if line is None:
                break
            size += len(line) + 1
            if size < 2 * bound:  # a program that prints without end is counted, not kept
                out.append(line + '\n')
        out = without_prompts(''.join(out))
    check(f'{name}: ends at "quit" with exit code 0', code == 0, (code, out[-2000:]))
    check(f'{name}: bounded output', size < bound, size)
    for text in wanted:
        check(f'{name}: shows {text!r}', text in out, out[-3000:])
    return out


def test_terms_that_made_the_search_endless():
    rook_check = 'setboard 8/8/8/3k4/8/2r5/4K3/1Q6 b - -'
    # A negative reduction extended every late move: the stack ran out. The
    # search terms keep to their natural ranges, refused with the range.
    refusals = [
        ('personality 7 -9999', 'ERROR.  "-9999" is not a whole number from 0 to 9999.\n'),
        ('personality 2 -1', 'ERROR.  "-1" is not a whole number from 0 to 9999.\n'),
        ('personality 6 -5', 'ERROR.  "-5" is not a whole number from 0 to 9999.\n'),
        ('personality 1 2', 'ERROR.  "2" is not a whole number from 0 to 1.\n'),
        ('personality 1 -1', 'ERROR.  "-1" is not a whole number from 0 to 1.\n'),
        ('personality 24 0', 'ERROR.  "0" is not a whole number from 1 to 100.\n'),
    ]
    for line, message in refusals:
        expect_session(line, [line, *SHORT, 'go'], [message])
    # The largest values in range, and "skill" scaling them, search as usual.
    extremes = ['personality 1 1', 'personality 2 9999', 'personality 6 0', 'personality 7 9999',
                'personality 3 -9999', 'personality 4 9999', 'personality 5 -9999']
    expect_session('search terms at the ends of their ranges', [*extremes, 'skill 37', rook_check, *SHORT, 'go'],
                   ['skill level set to 37%\n'], ['ERROR'])
    # Bishop mobility at 9999 put static scores past the infinite bound: the
    # root failed high for ever, ignoring "sd", "st" and "quit".
    bishops = 'personality 64 9999 9999 9999 9999'
    expect_session('bishop mobility at 9999, piped', [bishops, 'sd 3', 'go'], ['search depth set to 3.\n'])
    for name, lines, seconds in [
        # Piped lines wait while the program thinks: 1 s, then it ponders
        # (where the stack ran out) until "quit".
        ('the late-move reduction at -9999', ['personality 7 -9999', rook_check, 'st 1', 'go'], 4),
        ('bishop mobility at 9999 to depth 3', [bishops, 'sd 3', 'go'], 3),
        ('bishop mobility at 9999 for 2 s', [bishops, 'st 2', 'go'], 4),
        ('every term of a kind at its largest', ['personality 94 ' + '9999 ' * 16, 'personality 95 ' + '9999 ' * 16,
                                                 'personality 33 ' + '9999 ' * 32, 'personality 98 -9999',
                                                 'sd 4', 'go'], 3),
    ]:
        out = held_session(name, lines, seconds)
        check(f'{name}: the search ended', 'time used:' in out, out[-3000:])


def test_level_prints_minutes_and_seconds():
    expect_session('level with seconds', ['level 40 1:30 0', 'level 0 0:45 2', 'level 40 2 0'],
                   ['40 moves/1:30 minutes primary time control\n', ' game/0:45 minutes primary time control\n',
                    '40 moves/2 minutes primary time control\n'])


def test_xboard_variable_keeps_the_console():
    out, _ = expect_session('QUORIN_XBOARD set', ['mn 3'], ['feature done=0\n', '\nQuorin v22.4 KV (1 cpus)\n',
                                                            'move number set to 3\n'], env={'QUORIN_XBOARD': '1'})
    check('QUORIN_XBOARD: feature line first', out.startswith('feature done=0\n'), out[:200])
    expect_session('the xboard argument', ['mn 3'], ['feature done=0\n'], ['\nQuorin v22.4 KV (1 cpus)\n', 'move number set to 3'],
                   args=('xboard',))


run_tests([test_impossible_positions, test_take_backs_stop_at_the_set_up, test_command_files,
           test_command_files_that_read_themselves, test_queued_input_beyond_the_buffer, test_numbers_from_input,
           test_batch_mode_searches_end, test_terms_that_made_the_search_endless,
           test_level_prints_minutes_and_seconds,
           test_xboard_variable_keeps_the_console], 'hostile input: every case as expected')
