#!/usr/bin/env python3
"""Piped console sessions: start-up, argument and rc-file passes, log and
game files, draw claims, command files, long lines and the end of input.

Every session runs in a fresh temporary directory. Standard output, log.NNN,
game.NNN and the exit code are compared byte by byte; the only text that is
normalised is the time figure of "time used" lines, which depends on the clock.

On the console the program answers every move with a search of its own.
Sessions that need known replies name them first with "search <move>" (in
coordinates, which the side to move cannot play) and limit the search to one
iteration; the search lines themselves are not compared.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import (  # noqa: E402
    check, failures, program, program_environment, run_session, run_tests, text_of)

EXE = program()
ORACLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'oracle')

# Start-up: the EPD kit's line, then the book files that are missing.
BOOKS_MISSING = ('EPD Kit revision date: 1996.04.21\n'
                 'unable to open book file [./book.bin].\n'
                 'book is disabled\n'
                 'unable to open book file [./books.bin].\n')
# The report of the processor layout, which depends on the machine.
THREADS = 'THREADS\n'
NO_BOOKS = BOOKS_MISSING + THREADS
BANNER = '\nQuorin v22.4 KV (1 cpus)\n\n'
TIME_USED = '              time used: T\n'
NO_SEARCH = 'search not available in this version.\n'


def normalise(text):
    text = re.sub(r'\nInitializing multiple threads\.\n(?:System is SMP, not NUMA\.\n|System is NUMA\. .*\n'
                  r'(?:Node \d+ CPUs: .*\n)*Current ideal CPU is .*\n(?:Exchanging nodes 0 and \d+\n)?)', THREADS, text)
    return re.sub(r'time used: +[0-9.:]+\n', 'time used: T\n', text)


def session(text, args=(), files=None, dirs=(), env=None):
    """Runs the program; returns (stdout, {file: bytes}, exit code, seconds)."""
    out, kept, code, seconds = run_session(text, args, files, dirs, env)
    return normalise(out), kept, code, seconds


def slot(move):
    return f'{move:>9}\n'.encode()


# --- numbered files and the game file -------------------------------------

def forced_lines(pairs, first=()):
    """Lines for moves typed by the user, each answered by a named reply."""
    lines = ['sd 1', *first]
    for typed, reply in pairs:
        if reply:
            lines.append(f'search {reply}')
        lines.append(typed)
    return lines


def announcement(side, number, move):
    return f'\n\x07{side}({number}): {move} \n'


def test_numbered_files_and_game_file():
    files = {'log.001': '', 'log.002': '', 'log.003': ''}
    lines = ['sd 1', 'search e7e5', 'force', 'e4', 'quit']
    out, kept, code, _ = session(text_of(lines), files=files)
    check('game.004: exit code', code == 0, code)
    check('game.004: bytes', kept.get('game.004') == b'       e4\n       e5\n', kept.get('game.004'))
    check('game.004: 20 bytes', len(kept.get('game.004', b'')) == 20, kept.get('game.004'))
    start = (NO_BOOKS + BANNER + 'White(1): search depth set to 1.\n' + 'White(1): ' +
             'White(1): usage:  force <move>\n' + 'White(1): ' + TIME_USED)
    # Pondering (on by default) may print its lines between the move and the prompt.
    check('game.004: stdout', out.startswith(start) and (announcement('Black', 1, 'e5') + TIME_USED) in out and
          out.endswith('White(2): '), out)
    log = normalise(kept.get('log.004', b'').decode())
    check('log.004: lines', log.startswith(BANNER + 'White(1): sd 1\nsearch depth set to 1.\n' +
                                           'White(1): search e7e5\nWhite(1): force\nWhite(1): e4\n' + TIME_USED) and
          ('Black(1): e5 \n' + TIME_USED) in log and log.endswith('White(2): quit\n'), log)
    check('no other numbers', sorted(kept) == ['game.004', 'log.001', 'log.002', 'log.003', 'log.004'], sorted(kept))

    # A "new" before any move keeps the files; after a move it takes the next pair.
    lines = ['sd 1', 'new', 'new', 'search d7d5', 'Nf3', 'new', 'search g8f6', 'd4', 'quit']
    out, kept, code, _ = session(text_of(lines))
    check('new: files', sorted(kept) == ['game.001', 'game.002', 'log.001', 'log.002'], sorted(kept))
    check('new: first game', kept.get('game.001') == slot('Nf3') + slot('d5'), kept.get('game.001'))
    check('new: second game', kept.get('game.002') == slot('d4') + slot('Nf6'), kept.get('game.002'))
    check('new: exit', code == 0, code)

    # Taking moves back and playing others overwrites slot by slot; a slot of
    # the longer earlier game stays in the file.
    lines = forced_lines([('e4', 'e7e5'), ('Nf3', 'b8c6')]) + ['remove', 'undo', 'search c2c4', 'd5', 'quit']
    out, kept, code, _ = session(text_of(lines))
    check('take-back: game file', kept.get('game.001') == slot('e4') + slot('d5') + slot('c4') + slot('Nc6'),
          kept.get('game.001'))
    check('take-back: exit', code == 0, code)


def test_numbers_taken_by_either_file_are_skipped():
    # A number is free only when neither its log nor its game file exists; a
    # number given by "log" is where the search starts. Files of others stay.
    cases = [
        ('a game file alone', [], {'game.001': 'x'}, 2),
        ('gaps', [], {'log.001': 'a', 'game.002': 'b', 'log.004': 'c'}, 3),
        ('"log 2" with log.002 present', ['log 2'], {'log.002': 'd'}, 3),
    ]
    for name, args, files, number in cases:
        out, kept, code, _ = session('quit\n', args=args, files=files)
        made = sorted(set(kept) - set(files))
        check(f'{name}: the pair taken', made == [f'game.{number:03d}', f'log.{number:03d}'], made)
        check(f'{name}: other files unchanged', all(kept.get(n) == body.encode() for n, body in files.items()),
              sorted(kept))
        check(f'{name}: exit code', code == 0, code)


def test_two_programs_never_share_a_log_number():
    with tempfile.TemporaryDirectory() as work:
        procs = [subprocess.Popen([EXE], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, cwd=work,
                                  env=program_environment()) for _ in range(4)]
        time.sleep(0.5)
        for p in procs:
            p.communicate(b'quit\n', timeout=60)
        logs = sorted(n for n in os.listdir(work) if n.startswith('log.'))
        games = sorted(n for n in os.listdir(work) if n.startswith('game.'))
        check('parallel: four logs', logs == [f'log.00{i}' for i in range(1, 5)], logs)
        check('parallel: four games', games == [f'game.00{i}' for i in range(1, 5)], games)


def test_impossible_log_path():
    expected = BOOKS_MISSING + 'ERROR, unable to open game history file, exiting\n'
    for how, args, env in (('argument', ['logpath=/nonexistent/quorin/logs'], None),
                           ('environment', [], {'QUORIN_LOG_PATH': '/nonexistent/quorin/logs'})):
        out, kept, code, _ = session('quit\n', args=args, env=env)
        check(f'bad log path ({how}): exit code', code == 1, code)
        check(f'bad log path ({how}): stdout', out == expected, out)
        check(f'bad log path ({how}): no files', kept == {}, sorted(kept))


def test_xboard_start():
    with tempfile.TemporaryDirectory() as work:
        run = subprocess.run([EXE, 'xboard'], stdin=subprocess.DEVNULL, cwd=work, capture_output=True,
                             timeout=60, env=program_environment())
        out = run.stdout.decode()
        check('xboard: first line', out.startswith('feature done=0\n'), out)
        check('xboard: exit at end of input', run.returncode == 0, run.returncode)
    out, _, code, _ = session('', env={'QUORIN_XBOARD': '1'})
    check('QUORIN_XBOARD: first line', out.startswith('feature done=0\n'), out)
    check('QUORIN_XBOARD: exit', code == 0, code)
    out, _, _, _ = session('', args=['noise', 'xboard'])
    check('xboard not first: no feature line', 'feature done=0' not in out, out)


# --- the two command-line passes and the rc file ---------------------------

def test_argument_passes():
    args = ['!echo log-arg', '!echo path-arg', '!echo other', 'c', 'logpath=logs']
    out, kept, code, _ = session('quit\n', args=args, dirs=['logs'])
    expected = ('log-arg\npath-arg\n' + NO_BOOKS + 'log-arg\nother\n' + BANNER + 'White(1): ')
    check('passes: stdout', out == expected, out)
    check('passes: log in logpath', 'logs/log.001' in kept and 'logs/game.001' in kept, sorted(kept))
    check('passes: exit', code == 0, code)
    # "log" with a number before start-up chooses the number; it runs again
    # in the second pass, where it no longer changes anything.
    out, kept, _, _ = session('quit\n', args=['log 7'])
    check('log number: files', sorted(kept) == ['game.007', 'log.007'], sorted(kept))
    out, _, _, _ = session('quit\n', args=['e4', 'noise 5'])
    check('unknown option', out == NO_BOOKS + 'ERROR "e4" is unknown command-line option\n' +
          'noise level set to 5.\n' + BANNER + 'White(1): ', out)
    # A path command after the log is open still runs, with its warning.
    out, _, _, _ = session('logpath=elsewhere\nbookpath x\ntbpath=(a:b)\ntbpath=(a\nlogpath\nquit\n')
    check('path commands', out == NO_BOOKS + BANNER + 'White(1): ' +
          'ERROR -- this must be used on command line only\n' + 'White(1): ' +
          'ERROR -- this must be used on command line only\n' + 'White(1): ' + 'White(1): ' +
          'ERROR multiple paths must be enclosed in ( and )\n' + 'White(1): ' +
          'ERROR -- this must be used on command line only\n' +
          'usage:  bookpath|perspath|logpath|tbpath <path>\n' + 'White(1): ', out)


def test_rc_file_passes():
    rc = ('!echo rc-other\n'
          'bookpath=books\n'
          '!echo rc-path-line\n'
          'noise 777\n'
          'e4\n'
          '!echo last line without newline')
    out, kept, code, _ = session('quit\n', files={'quorin.rc': rc}, dirs=['books'])
    books = NO_BOOKS.replace('./', 'books/')
    expected = ('rc-path-line\n' + books + 'rc-other\n' + 'noise level set to 777.\n' +
                'ERROR "e4" is unknown rc-file option\n' + 'last line without newline\n' + BANNER + 'White(1): ')
    check('rc: stdout', out == expected, out)
    check('rc: exit', code == 0, code)
    # QUORIN_RC_PATH names the directory; the rc file's "exit" ends a pass.
    rc = 'noise 10\nexit\nnoise 20\n'
    out, _, _, _ = session('quit\n', files={'conf/quorin.rc': rc}, dirs=['conf'], env={'QUORIN_RC_PATH': 'conf'})
    check('rc path and exit', out == NO_BOOKS + 'noise level set to 10.\n' + '\n' + BANNER + 'White(1): ', out)
    # Lines of standard input never mix into the rc file's lines.
    out, _, _, _ = session('noise 3\nquit\n', files={'quorin.rc': 'noise 1'})
    check('rc then stdin', out == NO_BOOKS + 'noise level set to 1.\n' + BANNER + 'White(1): ' +
          'noise level set to 3.\n' + 'White(1): ', out)


# --- draw claims -----------------------------------------------------------

def test_repetition_claims():
    claim = 'I claim a draw by 3-fold repetition'
    # The program's reply brings the start position back a third time.
    pairs = [('Nf3', 'g8f6'), ('Ng1', 'f6g8')] * 2
    out, kept, code, _ = session(text_of(forced_lines(pairs) + ['quit']))
    check('repetition after my move: text', out.count(claim) == 1 and
          (claim + ' after my move.\n' + announcement('Black', 4, 'Ng8')) in out, out[-600:])
    moves = ['Nf3', 'Nf6', 'Ng1', 'Ng8'] * 2
    check('repetition after my move: game file', kept.get('game.001') == b''.join(slot(m) for m in moves),
          kept.get('game.001'))
    check('repetition after my move: exit', code == 0, code)
    # The user's move brings it back: the program plays White.
    lines = ['sd 1', 'search g1f3', 'go', 'search f3g1', 'Nf6', 'search g1f3', 'Ng8', 'search f3g1', 'Nf6',
             'search e2e4', 'Ng8', 'quit']
    out, kept, code, _ = session(text_of(lines))
    check('repetition: text', out.count(claim) == 1 and ('Black(4): ' + claim + '.\n') in out, out[-600:])
    check('repetition: game file', kept.get('game.001', b'')[:80] == b''.join(slot(m) for m in moves),
          kept.get('game.001'))
    check('repetition: exit', code == 0, code)


FIFTY_START = 'r1b1k1n1/8/8/8/8/8/8/R1B1K1N1 w - -'


def fifty_move_walk():
    """100 reversible half-moves without pawns, every position new (chess.js):
    (SAN, coordinates) pairs."""
    script = r'''
const { Chess } = require('chess.js');
const key = g => g.fen().split(' ').slice(0, 2).join(' ');
// A reply named with "search" before the move it answers is read in the
// position before that move, for the side not to move: it must be the same
// move there (legal, and no capture).
const legalBefore = (fen, m) => {
  const parts = fen.split(' ');
  parts[1] = parts[1] === 'w' ? 'b' : 'w';
  parts[3] = '-';
  const before = new Chess(parts.join(' '));
  return before.moves({ verbose: true }).some(x => x.from === m.from && x.to === m.to && !x.captured);
};
// A fixed-seed random walk; a walk that runs out of new positions starts again.
for (let seed = 1; seed < 1000; seed++) {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
  const game = new Chess(START_FEN);
  const seen = new Set([key(game)]);
  const moves = [];
  let previous = null;
  while (moves.length < 100) {
    const options = game.moves({ verbose: true }).filter(m => !m.captured && m.piece !== 'p').filter(m => {
      if (previous && !legalBefore(previous, m)) return false;
      game.move(m.san);
      const ok = !seen.has(key(game)) && !game.isCheckmate() && !game.isStalemate();
      game.undo();
      return ok;
    });
    if (!options.length) break;
    const m = options[Math.floor(next() * options.length)];
    previous = game.fen();
    game.move(m.san);
    seen.add(key(game));
    moves.push([m.san, m.from + m.to]);
  }
  if (moves.length === 100) {
    console.log(JSON.stringify(moves));
    process.exit(0);
  }
}
process.exit(1);
'''.replace('START_FEN', json.dumps(FIFTY_START + ' 0 1'))
    run = subprocess.run(['node', '-e', script], cwd=ORACLE, capture_output=True, timeout=60)
    if run.returncode != 0:
        failures.append('chess.js walk: ' + run.stderr.decode())
        return []
    return [tuple(m) for m in json.loads(run.stdout)]


def test_fifty_move_claims():
    walk = fifty_move_walk()
    if not walk:
        return
    claim = 'I claim a draw by the 50 move rule'
    sans = [san for san, _ in walk]
    # The program plays Black: its 50th move is the hundredth half-move.
    pairs = [(walk[i][0], walk[i + 1][1]) for i in range(0, 100, 2)]
    out, kept, code, _ = session(text_of(forced_lines(pairs, first=[f'setboard {FIFTY_START}']) + ['quit']))
    check('fifty after my move: text', out.count(claim) == 1 and
          (claim + ' after my move.\n' + announcement('Black', 50, sans[99])) in out, out[-600:])
    check('fifty after my move: no repetition', 'repetition' not in out, out[-400:])
    check('fifty after my move: game file', kept.get('game.001') == b''.join(slot(m) for m in sans),
          kept.get('game.001', b'')[-60:])
    check('fifty after my move: exit', code == 0, code)
    # The program plays White: the user's 50th move is the hundredth.
    lines = ['sd 1', f'setboard {FIFTY_START}', f'search {walk[0][1]}', 'go']
    for i in range(1, 100, 2):
        if i + 1 < 100:
            lines.append(f'search {walk[i + 1][1]}')
        lines.append(walk[i][0])
    out, kept, code, _ = session(text_of(lines + ['quit']))
    # (The program's own next move may then claim "after my move" as well.)
    check('fifty: text', out.count(claim + '.\n') == 1 and ('Black(50): ' + claim + '.\n') in out, out[-600:])
    check('fifty: game file', kept.get('game.001', b'')[:1000] == b''.join(slot(m) for m in sans),
          kept.get('game.001', b'')[-60:])
    check('fifty: exit', code == 0, code)


def test_insufficient_material_claim():
    claim = 'I claim a draw due to insufficient material.\n'
    cases = [
        ('two knights, White ahead', '4k3/8/8/8/8/8/8/1N2K1N1 w - -', 'Kd2', 1),
        ('bishop and knight', '4k3/8/8/8/8/8/8/1N2KB2 w - -', 'Kd2', 0),
        ('lone bishop', '4k3/8/8/8/8/8/8/4KB2 w - -', 'Kd2', 1),
        ('rook', '4k3/8/8/8/8/8/8/4K2R w - -', 'Kd2', 0),
        ('knight each', '1n2k3/8/8/8/8/8/8/1N2K3 w - -', 'Kd2', 1),
        ('a pawn on the board', '4k3/8/8/8/8/8/P7/4K3 w - -', 'Kd2', 0),
    ]
    for name, fen, move, claims in cases:
        out, _, code, _ = session(text_of(['sd 1', f'setboard {fen}', move, 'quit']))
        ok = out.count(claim) == claims and code == 0
        if claims:
            ok = ok and ('White(1): ' + claim + TIME_USED) in out
        check(f'insufficient ({name})', ok, out[-800:])


# --- command files, long lines, the end of input ---------------------------

def test_input_file_returns_to_standard_input():
    commands = 'noise 1\n!echo from-file\n# a comment\nnoise 2'
    out, _, code, _ = session('input cmds/a.txt\nnoise 5\ninput missing\ninput\nquit\n',
                              files={'cmds/a.txt': commands}, dirs=['cmds'])
    expected = (NO_BOOKS + BANNER + 'White(1): ' + 'White(1): noise level set to 1.\n' + 'White(1): from-file\n' +
                'White(1): ' + 'White(1): noise level set to 2.\n' + 'White(1): ' + 'White(1): noise level set to 5.\n' +
                'White(1): file does not exist.\n' + 'White(1): usage:  input <filename>\n' + 'White(1): ')
    check('input file: stdout', out == expected, out)
    check('input file: exit', code == 0, code)
    # "exit" in a command file hands the input back at once.
    out, _, _, _ = session('input a.txt\nnoise 9\nquit\n', files={'a.txt': 'noise 1\nexit\nnoise 2\n'})
    check('input exit', 'noise level set to 2.' not in out and out.endswith(
        'noise level set to 1.\nWhite(1): \nWhite(1): noise level set to 9.\nWhite(1): '), out)


def test_over_long_line_and_crlf():
    long_line = 'x' * 5000
    out, _, code, _ = session(f'noise 4\r\n{long_line}\nnoise 6\n\nquit\n')
    check('long line: message', 'ERROR.  input line longer than 4095 characters, the rest is ignored.\n' in out, out[:300])
    check('long line: cut text rejected as a move', ('Illegal move: ' + 'x' * 127 + '\n') in out, len(out))
    check('long line: session goes on', 'noise level set to 4.\n' in out and 'noise level set to 6.\n' in out, out[-200:])
    check('long line: exit', code == 0, code)


def test_end_of_input_ends_the_session():
    for name, text in (('no newline at the end', 'noise 8'), ('nothing at all', ''),
                       ('pondering on', 'ponder on\ne4\n'), ('hard', 'hard\ne4\nd5\n')):
        out, _, code, seconds = session(text)
        check(f'end of input ({name}): exit', code == 0, code)
        check(f'end of input ({name}): prompt last', out.endswith(': '), out[-100:])
        check(f'end of input ({name}): prompt', seconds < 30, seconds)
    out, _, _, _ = session('noise 8')
    check('last line without newline runs', 'noise level set to 8.\n' in out, out)


def test_closed_output_ends_the_session():
    with tempfile.TemporaryDirectory() as work:
        reader, writer = os.pipe()
        proc = subprocess.Popen([EXE], stdin=subprocess.PIPE, stdout=writer, cwd=work, env=program_environment())
        os.close(writer)
        os.close(reader)  # nobody reads: every write meets a closed pipe
        try:
            code = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = 'still running'
        proc.stdin.close()
        check('closed output: exit code 0, no signal', code == 0, code)


def test_shell_lines():
    out, kept, code, _ = session('!echo shell-ran > marker.txt\nquit\n')
    check('shell line from standard input', kept.get('marker.txt') == b'shell-ran\n', sorted(kept))
    out, kept, code, _ = session('input cmd.txt\nquit\n', files={'cmd.txt': '!echo in-input-file\n'})
    check('shell line from an input file', 'in-input-file\n' in out, out)
    # A personality file is data: its shell lines are refused, its commands run.
    out, kept, code, _ = session('quit\n', files={'quorin.cpf': '!echo data-shell > marker.txt\nnoise 55\nexit\n'})
    check('shell line from a data file refused',
          'ERROR.  shell commands are not run from data files: !echo data-shell > marker.txt\n' in out and
          'marker.txt' not in kept and 'noise level set to 55.\n' in out, out)


def main():
    run_tests([v for k, v in sorted(globals().items()) if k.startswith('test_') and callable(v)],
              'all console sessions behaved')


if __name__ == '__main__':
    main()
