#!/usr/bin/env python3
"""The EPD kit's glue commands through piped console sessions: the move list
and position display, the error texts, tags and PGN, the file commands, and
the Duplex slave mode with a referee on named pipes. chess.js (through node)
is the oracle for moves and PGN."""
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import (check, program, program_environment, run_held_open, run_session,  # noqa: E402
                                 run_tests, text_of, without_prompts)

ORACLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'oracle', 'epd_oracle.js')
START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -'


def fault(word):
    return f'EG fault: a problem occurred during {word} processing\n'


def session(lines, files=None, timeout=300):
    out, kept, code, _ = run_session(text_of(lines), files=files, timeout=timeout)
    return without_prompts(out), {k: v.decode(errors='replace') for k, v in kept.items()}, code


def oracle(*args, text=None):
    run = subprocess.run(['node', ORACLE, *args], input=text, capture_output=True, text=True, timeout=300)
    check('oracle ran', run.returncode == 0, run.stderr[-300:])
    return run.stdout.splitlines()


def pgn_of(path_text_pairs):
    """chess.js's reading of PGN texts: [{headers, moves} | {error}]."""
    with tempfile.TemporaryDirectory() as work:
        names = []
        for i, text in enumerate(path_text_pairs):
            names.append(os.path.join(work, f'{i}.pgn'))
            with open(names[-1], 'w') as f:
                f.write(text)
        return [json.loads(line) for line in oracle('pgn', *names)]


# --- move list and position -------------------------------------------------

def test_move_list_and_show():
    out, _, code = session(['epddsml', 'epdshow', 'quit'])
    check('dsml: exit', code == 0, code)
    check('dsml: banner', 'EPD Kit revision date: 1996.04.21\n' in out and 'Quorin v22.4 KV' in out, out)
    moves = ' Na3 Nc3 Nf3 Nh3 a3 a4 b3 b4 c3 c4 d3 d4 e3 e4 f3 f4 g3 g4 h3 h4\n'
    check('dsml: start', 'There are 20 moves available.\n' + moves in out, out)
    check('show: start', START + '\n' in out, out)


def test_move_lists_equal_chess_js():
    positions = [line.split('|') for line in oracle('playouts', '300', '20261226')]
    lines = []
    for fen, _ in positions:
        lines += ['setboard ' + fen, 'epddsml']
    out, _, code = session(lines + ['quit'])
    check('dsml oracle: exit', code == 0, code)
    blocks = re.findall(r'(No moves are available\.\n|There is 1 move available\.\n(?: \S+\n)|'
                        r'There are \d+ moves available\.\n(?:[^\n]*\n)*?)(?=There |No moves|$)', out)
    answers = re.split(r'(?=No moves are available\.|There is 1 move|There are \d+ moves)', out)[1:]
    check('dsml oracle: one answer each', len(answers) == len(positions), (len(answers), len(positions), blocks[:1]))
    bad = 0
    for (fen, sans), answer in zip(positions, answers):
        head, _, rest = answer.partition('\n')
        want = sans.split()
        count = {0: 'No moves are available.', 1: 'There is 1 move available.'}.get(
            len(want), f'There are {len(want)} moves available.')
        got = rest.split()
        long_line = any(len(line) > 79 for line in rest.splitlines())
        if head != count or got != want or long_line:
            bad += 1
            if bad <= 5:
                check('dsml oracle: ' + fen, False, (head, got[:8], want[:8]))


# --- error texts ------------------------------------------------------------

ERRORS = [
    ('epdtest', 'This command is not yet implemented.\n' + fault('epdtest')),
    ('epdtest x', 'This command takes no parameters.\n' + fault('epdtest')),
    ('epdlpgn f', 'This command is not yet implemented.\n' + fault('epdlpgn')),
    ('epdcics host', 'This command takes two parameters\n' + fault('epdcics')),
    ('epdcics host 5000', 'This command is not yet implemented.\n' + fault('epdcics')),
    ('epdlink host 5000', 'This command is not yet implemented.\n' + fault('epdlink')),
    ('epdshow x', 'This command takes no parameters.\n' + fault('epdshow')),
    ('epdmore', 'This command takes one parameter.\n' + fault('epdmore')),
    ('epdstpv White', 'This command takes two parameters\n' + fault('epdstpv')),
    ('epdenum 1 a', 'This command takes three parameters\n' + fault('epdenum')),
    ('epddtpv white', 'Unknown tag name; available tag names are:\n   Event   Site   Date   Round   White   Black'
                      '   Result\n' + fault('epddtpv')),
    ('epdmore nosuch', 'Unknown command: nosuch\n' + fault('epdmore')),
    ('epdlrec two.epd 0', fault('epdlrec')),
    ('epdlrec two.epd 3', fault('epdlrec')),
    ('epdlrec two.epd 2', fault('epdlrec')),  # two white kings
    ('epdlrec missing.epd 1', fault('epdlrec')),
    ('epdpflc missing.epd', "Can't open missing.epd for reading\n" + fault('epdpflc')),
    ('epdpfdn two.epd two.epd', 'input and output are the same file\n' + fault('epdpfdn')),
    ('epdnoop a b c', ''),
    ('epdcert', ''),
]


def test_error_texts():
    files = {'two.epd': '4k3/8/8/8/8/8/8/4K3 w - -\n4k3/8/8/8/8/8/8/3KK3 w - -\n'}
    for line, expected in ERRORS:
        out, kept, code = session([line, 'epdshow', 'quit'], files=files)
        body = out[out.index('KV (1 cpus)\n\n') + len('KV (1 cpus)\n\n'):]
        check('error: ' + line, body == expected + START + '\n', body)
        check('error: input intact ' + line, kept.get('two.epd') == files['two.epd'], kept.get('two.epd'))
    out, _, _ = session(['EPDHELP', 'quit'])
    check('upper case is no glue command', 'EPD glue command list' not in out, out)


def test_load_record_and_help():
    files = {'two.epd': '4k3/8/8/8/8/8/8/4K3 w - -\nr3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 hmvc 3; fmvn 20;\n'}
    out, _, code = session(['epdlrec two.epd 2', 'epdshow', 'epddsml', 'quit'], files=files)
    check('lrec: shown', 'r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3\n' in out, out)
    check('lrec: moves include e.p.', 'fxe3' in out, out)
    # The loaded position is the game's set-up position from now on.
    out, _, code = session(['epdlrec two.epd 2', 'savegame', 'quit'], files=files)
    check('lrec: set-up position', '[FEN "r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3"]\n' in out, out)
    # One character before the pages and one at each of the two prompts.
    out, _, code = session(['epdhelp', '', '', '', 'epdshow', 'quit'])
    check('help: pages', out.count('Available EPD glue command list\n-------------------------------\n') == 3, out)
    check('help: line', 'epdapgn: Append PGN game to <file>\n' in out and 'epdtest: EPD glue developer testing\n' in out,
          out)
    check('help: prompt', out.count('\nPress <return> for more command help\n') == 2, out)
    check('help: the next line still runs', START + '\n' in out, out)
    out, _, code = session(['epdhelp'])
    check('help: input closed', code == 0 and out.count('Available EPD glue command list') == 3, (code, out[-200:]))
    out, _, _ = session(['epdmore epdpfdn', 'quit'])
    check('more: title', 'epdpfdn:  Process file: data normalization\n\n' in out, out)


# --- tags and PGN -----------------------------------------------------------

def test_tags_and_saved_game():
    moves = ['e4', 'c5', 'Nf3', 'd6', 'd4', 'cxd4', 'Nxd4', 'Nf6', 'Nc3', 'a6', 'Be2', 'e5', 'Nb3', 'Be7', 'O-O',
             'O-O', 'Be3', 'Be6', 'Qd2', 'Nbd7', 'a4', 'Rc8', 'f3', 'Qc7', 'Rfd1', 'Rfd8', 'a5', 'h6']
    lines = ['epdstpv White A_B', 'epddtpv White', 'epdstpv Event Kit_test', 'xboard', 'force', *moves,
             'epdspgn game.pgn',
             'epdapgn game.pgn', 'epddstr', 'quit']
    out, kept, code = session(lines)
    check('tags: value', '[White "A B"]\n' in out, out)
    check('tags: roster', '[Event "Kit test"]\n[Site ""]\n' in out, out)
    text = kept.get('game.pgn', '')
    games = text.split('\n\n[')
    check('pgn: appended twice', len(games) == 2, text)
    check('pgn: lines', all(len(line) <= 79 for line in text.splitlines()), text)
    read = pgn_of([text.split('\n\n[')[0] + '\n'])
    check('pgn: chess.js moves', read and read[0].get('moves') == moves, read)
    check('pgn: chess.js tags', read and read[0].get('headers', {}).get('White') == 'A B', read)
    # A take-back leaves the last slot in the game file; the rebuild stops
    # at the current move.
    out, kept, code = session(['xboard', 'force', 'e4', 'e5', 'Nf3', 'undo', 'epddpgn', 'quit'])
    check('pgn after undo', '\n1. e4 e5 *\n' in out, out)


# --- file commands ----------------------------------------------------------

PERFT = [('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -', 8902),
         ('r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -', 97862),
         ('8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -', 2812),
         ('r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -', 9467),
         ('rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -', 62379),
         ('r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -', 89890)]


def test_enumerate():
    text = ''.join(f'{fen} id "p{i}";\n' for i, (fen, _) in enumerate(PERFT))
    out, kept, code = session(['epdenum 3 in.epd out.epd', 'quit'], files={'in.epd': text})
    total = sum(n for _, n in PERFT)
    check('enum: total', f'Enumeration to depth 3 totals {total}\n' in out, out)
    lines = kept.get('out.epd', '').splitlines()
    check('enum: records', len(lines) == len(PERFT), lines)
    for line, (fen, n) in zip(lines, PERFT):
        check('enum: ' + fen, line.startswith(fen + ' acd 3; acn ' + str(n) + '; acs ') and line.endswith(';'), line)
    out, _, _ = session(['epdenum -1 in.epd out.epd', 'quit'], files={'in.epd': text})
    check('enum: negative depth', 'The depth must not be negative.\n' + fault('epdenum') in out, out)


# (depth, records, message, written records): depths beyond the played-move
# stack are refused outright, and the acd written is the depth counted.
STALEMATE = '7k/5Q2/6K1/8/8/8/8/8 b - -'
DEEP_ENUMERATIONS = [
    ('5000', ['4k3/8/8/8/8/8/8/4K3 w - -'],
     'The depth must not exceed 511, the deepest the kit can enumerate.\n' + fault('epdenum'), None),
    ('512', [STALEMATE], 'The depth must not exceed 511, the deepest the kit can enumerate.\n' + fault('epdenum'),
     None),
    ('99999999999999999999', [STALEMATE],
     'The depth must not exceed 511, the deepest the kit can enumerate.\n' + fault('epdenum'), None),
    ('511', [STALEMATE, START, f'{STALEMATE} id "s";'],
     'Record on line 2 refused: move tree size limit (16384 moves) reached\nEnumeration to depth 511 totals 0\n',
     [f'{STALEMATE} acd 511; acn 0; acs 0;', f'{STALEMATE} acd 511; acn 0; acs 0; id "s";']),
    ('5', [STALEMATE], 'Enumeration to depth 5 totals 0\n', [f'{STALEMATE} acd 5; acn 0; acs 0;']),
]


def test_enumerate_deep():
    for depth, records, message, written in DEEP_ENUMERATIONS:
        out, kept, code = session([f'epdenum {depth} in.epd out.epd', 'epdshow', 'quit'],
                                  files={'in.epd': '\n'.join(records) + '\n'}, timeout=120)
        name = f'enum {depth}: '
        check(name + 'exit', code == 0 and 'Fatal' not in out, (code, out[-300:]))
        check(name + 'message', message + START + '\n' in out, out[-400:])
        check(name + 'output', (kept.get('out.epd') is None) if written is None else
              kept.get('out.epd', '').splitlines() == written, kept.get('out.epd'))


def test_repair_normalise_purge():
    source = ('rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e2e4 Ng1-f3 Xx9; pv e2e4 e7-e5 ng1f3 zz e4;'
              ' id "r1";\n'
              'r3k2r/8/8/8/8/8/8/R3K2R w KQkq - am 0-0 Ke1c1; sm Ra1:a8+;\n')
    out, kept, code = session(['epdpfdr in.epd out.epd', 'epdpfdn out.epd norm.epd', 'epdpfdn norm.epd again.epd',
                               'epdpfop pv norm.epd purged.epd', 'quit'], files={'in.epd': source})
    repaired = kept.get('out.epd', '').splitlines()
    check('pfdr: first', repaired[:1] == ['rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm Nf3 Xx9 e4; '
                                          'id "r1"; pv e4 e5 Nf3 zz e4;'], repaired)
    check('pfdr: second', repaired[1:] == ['r3k2r/8/8/8/8/8/8/R3K2R w KQkq - am O-O O-O-O; sm Rxa8+;'], repaired)
    check('pfdn: idempotent', kept.get('norm.epd') == kept.get('again.epd') == kept.get('out.epd'),
          (kept.get('norm.epd'), kept.get('again.epd')))
    purged = kept.get('purged.epd', '').splitlines()
    check('pfop', purged == ['rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm Nf3 Xx9 e4; id "r1";',
                             'r3k2r/8/8/8/8/8/8/R3K2R w KQkq - am O-O O-O-O; sm Rxa8+;'], purged)
    out, kept, code = session(['epdpfdn in.epd out.epd', 'quit'], files={'in.epd': source + '\n' + source})
    check('pfdn: stops at a blank line', fault('epdpfdn') in out and len(kept.get('out.epd', '').splitlines()) == 2,
          (out[-200:], kept.get('out.epd')))
    out, kept, code = session(['epdbfix in.epd out.epd', 'quit'],
                              files={'in.epd': '8/8/8/8/8/8/8/K6k w - - pv a2; bm x; ce 5; id "q";\n'})
    check('bfix', kept.get('out.epd') == '8/8/8/8/8/8/8/K6k w - - ce 5; pv a2;\n', kept.get('out.epd'))


SAN_OF = '''
const { Chess } = require('chess.js');
const out = [];
for (const [fen, from, to] of JSON.parse(process.argv[1])) out.push(new Chess(fen + ' 0 1').move({ from, to }).san);
process.stdout.write(JSON.stringify(out));
'''

B_PAWN = 'rnq1kb1r/p2ppp1p/bp5n/2p2P2/4P2p/1QP5/PP1P2P1/RNB1KBNR b KQkq -'

# Long forms whose letter is both the b-file and, in lower case, the bishop:
# (position, operand, the move chess.js is asked to name).
LONG_FORMS = [
    (B_PAWN, 'b6b5', 'b6', 'b5'),
    (B_PAWN, 'b6-b5', 'b6', 'b5'),
    (B_PAWN, 'Ba6b5', 'a6', 'b5'),
    ('4k3/8/8/8/8/8/1P1B4/4K3 w - -', 'b2b4', 'b2', 'b4'),
    ('4k3/8/8/8/8/8/1P1B4/4K3 w - -', 'bd2b4', 'd2', 'b4'),
    ('4k3/8/b7/8/8/8/8/4K3 b - -', 'b6b5', 'a6', 'b5'),  # no pawn: still the bishop
    ('4k3/8/8/8/2n5/1P6/8/4KB2 w - -', 'bc4', 'b3', 'c4'),
    ('4k3/8/8/4b3/1p6/2N5/8/4K3 b - -', 'bxc3', 'b4', 'c3'),
    ('4k3/8/8/4b3/1p6/2N5/8/4K3 b - -', 'bxc3+', 'e5', 'c3'),
]


def test_repair_long_forms_as_chess_js():
    asked = json.dumps([[fen, a, b] for fen, _, a, b in LONG_FORMS])
    run = subprocess.run(['node', '-e', SAN_OF, asked], capture_output=True, text=True, timeout=60,
                         cwd=os.path.dirname(ORACLE))
    check('long forms: chess.js', run.returncode == 0, run.stderr[-300:])
    sans = json.loads(run.stdout or '[]')
    source = ''.join(f'{fen} bm {text};\n' for fen, text, _, _ in LONG_FORMS)
    out, kept, code = session(['epdpfdr in.epd out.epd', 'quit'], files={'in.epd': source})
    lines = kept.get('out.epd', '').splitlines()
    check('long forms: records', len(lines) == len(LONG_FORMS) and code == 0, (out[-300:], lines))
    for (fen, text, _, _), san, line in zip(LONG_FORMS, sans, lines):
        check(f'long forms: {text} in {fen}', line == f'{fen} bm {san};', (line, san))


def knight_shuffle(plies):
    return ' '.join(['Nf3', 'Nf6', 'Ng1', 'Ng8'][i % 4] for i in range(plies))


def test_long_variations_are_refused_record_by_record():
    # 509 moves fit the played-move stack with the look-ahead of the legality
    # marks; 510 do not. Queens shuffling with forty-odd moves a list fill
    # the move tree long before that.
    queens = ' '.join(['Qf3', 'Qf6', 'Qd3', 'Qd6'][i % 4] for i in range(400))
    records = [f'{START} pv {knight_shuffle(509)};',
               f'{START} pv {knight_shuffle(510)};',
               f'r3k2r/8/3q4/8/8/3Q4/8/R3K2R w - - pv {queens};',
               f'{START} bm e2e4; sv {knight_shuffle(602)};',
               f'{B_PAWN} bm b6b5; pv b6b5 Qc2;']
    out, kept, code = session(['epdpfdr in.epd out.epd', 'epdshow', 'quit'], files={'in.epd': '\n'.join(records) + '\n'})
    check('long pv: exit', code == 0 and 'Fatal' not in out, (code, out[-300:]))
    check('long pv: messages',
          'Record on line 2 refused: played move history limit (511 moves) reached\n'
          'Record on line 3 refused: move tree size limit (16384 moves) reached\n'
          'Record on line 4 refused: played move history limit (511 moves) reached\n' in out, out[-600:])
    check('long pv: command succeeds', fault('epdpfdr') not in out and START + '\n' in out, out[-300:])
    lines = kept.get('out.epd', '').splitlines()
    check('long pv: the other records', lines == [records[0], f'{B_PAWN} bm b5; pv b5 Qc2;'],
          [line[:120] for line in lines])


def test_score_and_cooks():
    records = ('4k3/8/8/8/8/8/8/4K3 w - - bm Kd2; pv Kd2; acd 4; acn 1000; acs 2;\n'
               '4k3/8/8/8/8/8/8/4K3 w - - am Kd2; pv Kd2; acd 6; acn 3000; acs 1;\n'
               '4k3/8/8/8/8/8/8/4K3 w - - bm Kd2 Ke2; pm Ke2; acd 5; acn 500; acs 2;\n'
               '4k3/8/8/8/8/8/8/4K3 w - - bm Kd2; acd 9;\n'
               '4k3/8/8/8/8/8/8/4K3 w - - pv Kd2;\n')
    out, _, _ = session(['epdscor in.epd', 'quit'], files={'in.epd': records})
    report = ('total: 3\n'
              'total acd: 15   mean total acd: 5.00\n'
              'total acn: 4500   mean total acn: 1500.00\n'
              'total acs: 5   mean total acs: 1.67\n'
              'total mean node frequency: 900.00 Hz\n'
              'solve: 2   solve percent: 66.67\n'
              'solve acd: 9   mean solve acd: 4.50\n'
              'solve acn: 1500   mean solve acn: 750.00\n'
              'solve acs: 4   mean solve acs: 2.00\n'
              'solve mean node frequency: 375.00 Hz\n'
              'unsol: 1   unsol percent: 33.33\n'
              'unsol acd: 6   mean unsol acd: 6.00\n'
              'unsol acn: 3000   mean unsol acn: 3000.00\n'
              'unsol acs: 1   mean unsol acs: 1.00\n'
              'unsol mean node frequency: 3000.00 Hz\n')
    check('scor: report', report in out, out)
    out, _, _ = session(['epdscor empty.epd', 'epdshow', 'quit'], files={'empty.epd': ''})
    check('scor: empty', 'total: 0\n' + START in out, out)
    cooks = ('8/8/8/8/8/8/8/K6k w - - ce 30720; pv Qh5; bm Qg4; id "c1";\n'
             '8/8/8/8/8/8/8/K6k w - - ce 30719; pv Qh5; bm Qg4;\n'
             '8/8/8/8/8/8/8/K6k w - - ce 32000; pv Qh5; bm Qh5 Qg4;\n'
             '8/8/8/8/8/8/8/K6k w - - ce 32000; pv Qh5;\n'
             '8/8/8/8/8/8/8/K6k w - - ce 32760; pv Qa1;  bm Qb1;\n')
    out, _, _ = session(['epdpflc in.epd', 'epdshow', 'quit'], files={'in.epd': cooks})
    check('pflc', 'PFLC: record 1:   cook: Qh5   ID: c1\nPFLC: record 5:   cook: Qa1\n' + START in out, out)


def test_analyse_mate_in_two():
    # Mate in one, and two mates in two (the ladder and the rook against a
    # cornered king).
    mates = ['r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - id "m1";',
             '6k1/8/8/8/8/8/R7/1R4K1 w - - id "m2";',
             'k7/8/2K5/8/8/8/8/7R w - - id "m3";']
    out, kept, code = session(['sd 4', 'epdpfga in.epd out.epd', 'quit'], files={'in.epd': '\n'.join(mates) + '\n'},
                              timeout=600)
    lines = kept.get('out.epd', '').splitlines()
    check('pfga: records', len(lines) == 3, (out[-500:], lines))
    check('pfga: log lines', all(f'PFGA: EPD record: {i + 1}   ID: m{i + 1}\n' in out for i in range(3)), out[-800:])
    log = ''.join(v for k, v in kept.items() if k.startswith('log.'))
    check('pfga: log file', 'PFGA: EPD record: 3   ID: m3\n' in log, log[-300:])
    for line in lines:
        pv = re.search(r' pv ([^;]*);', line)
        ce = re.search(r' ce (-?\d+);', line)
        check('pfga: fields', ' acd ' in line and ' acn ' in line and ' acs ' in line and pv and ce, line)
        if not (pv and ce):
            continue
        mate_in = {'m1': 32766, 'm2': 32764, 'm3': 32764}[re.search(r'id "(m\d)"', line).group(1)]
        check('pfga: ce ' + line, int(ce.group(1)) == mate_in, line)
        fen = line.split(' ')[:4]
        checked = subprocess.run(['node', '-e', PV_CHECK, ' '.join(fen) + ' 0 1', pv.group(1)], capture_output=True,
                                 text=True, timeout=60, cwd=os.path.dirname(ORACLE))
        check('pfga: pv legal in chess.js ' + line, checked.stdout.strip() == 'mate', checked.stdout + checked.stderr)


def test_analyse_file_from_a_script():
    # The end of the input right behind the command stops none of its
    # searches: every record gets the analysis of a run held open.
    records = '3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - id "a";\n' \
              'r1b1kb1r/3q1ppp/pBp1pn2/8/Np3P2/5B2/PPP3PP/R2QK2R w KQkq - id "b";\n' \
              'r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - id "c";\n'
    lines = ['st 100', 'sd 10', 'epdpfga in.epd out.epd']

    def analysis(files):
        # Each record without its elapsed seconds.
        return [re.sub(r' acs \d+;', '', line) for line in files.get('out.epd', b'').decode().splitlines()]

    _, held, code = run_held_open(lines + ['mn 9'], r'move number set to 9', {'in.epd': records})
    check('pfga held open: exit', code == 0, code)
    want = analysis(held)
    check('pfga held open: depth 10', len(want) == 3 and all(' acd 10;' in line for line in want), want)
    out, piped, code, _ = run_session(text_of(lines + ['mn 9', 'quit']), files={'in.epd': records}, timeout=300)
    check('pfga piped: exit', code == 0, code)
    check('pfga piped: the same acd, acn, ce and pv', analysis(piped) == want, (analysis(piped), want))


PV_CHECK = '''
const { Chess } = require('chess.js');
const board = new Chess(process.argv[1]);
for (const san of process.argv[2].split(' ')) board.move(san);
process.stdout.write(board.isCheckmate() ? 'mate' : 'no mate ' + board.fen());
'''


# --- Duplex -----------------------------------------------------------------

class Referee:
    """Drives the program's slave mode over two named pipes, with a timeout."""

    def __init__(self, work, lines_before=()):
        self.work = work
        self.base = os.path.join(work, 'duplex')
        os.mkfifo(self.base + '.pc0')
        os.mkfifo(self.base + '.pc1')
        self.proc = subprocess.Popen([program()], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=program_environment(), text=True)
        for line in lines_before:
            self.proc.stdin.write(line + '\n')
        self.proc.stdin.write(f'epdcomm {self.base}\nepdshow\nquit\n')
        self.proc.stdin.flush()
        self.reader = open(self.base + '.pc0', 'r')
        self.writer = open(self.base + '.pc1', 'w')

    def send(self, record):
        self.writer.write(record + '\n')
        self.writer.flush()

    def receive(self, timeout=60):
        result = []
        thread = threading.Thread(target=lambda: result.append(self.reader.readline()))
        thread.daemon = True
        thread.start()
        thread.join(timeout)
        return result[0].rstrip('\n') if result else None

    def finish(self, timeout=120):
        try:
            out, _ = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, _ = self.proc.communicate()
        self.reader.close()
        self.writer.close()
        return out, self.proc.returncode


def test_duplex_games():
    helper = subprocess.Popen(['node', ORACLE, 'referee'], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(moves):
        helper.stdin.write(' '.join(moves) + '\n')
        helper.stdin.flush()
        return helper.stdout.readline().split()

    with tempfile.TemporaryDirectory() as work:
        referee = Referee(work, ['sd 2'])
        sign_on = referee.receive()
        check('duplex: sign on', sign_on == START + ' refreq sign_on;', sign_on)
        played_games = []
        for game in range(2):
            moves = []
            referee.send(START + ' refcom reset;')
            for turn in range(8):
                # The program plays white by respond; black comes by execute
                # (odd turns) or by sm inside respond (even turns).
                if turn % 2 == 1:
                    answer = ask(moves)
                    if answer[1] == '-':
                        break
                    referee.send(f'{START} refcom execute; sm {answer[1]};')
                    moves.append(answer[1])
                    continue
                if moves and len(moves) % 2 == 1:
                    answer = ask(moves)
                    referee.send(f'{START} refcom respond; sm {answer[1]};')
                    moves.append(answer[1])
                else:
                    referee.send(START + ' refcom respond;')
                reply = referee.receive()
                sm = re.search(r' sm (\S+);', reply or '')
                check('duplex: reply', reply and ' refreq reply;' in reply and sm, reply)
                if not sm:
                    break
                verdict = ask(moves + [sm.group(1)])
                check('duplex: legal ' + sm.group(1), verdict[0] == 'ok', (moves, verdict))
                moves.append(sm.group(1))
            played_games.append(moves)
            referee.send(START + ' refcom inform; ptp White Quorin Black Referee Result "1/2-1/2";')
            referee.send(START + ' refcom conclude;')
        referee.send(START + ' refcom disconnect;')
        out, code = referee.finish()
        helper.stdin.close()
        helper.wait()
        check('duplex: ends', re.search(r'Duplex slave mode begin\n(.*\n)*Duplex slave mode end\n', out) and code == 0,
              (code, out[-400:]))
        check('duplex: no fault', 'EG fault' not in out, out[-400:])
        names = os.listdir(work)
        check('duplex: history removed', not [n for n in names if n.endswith('.pml')], names)
        pgns = [n for n in names if re.fullmatch(r'c-?\d{5}\.pgn', n)]
        check('duplex: pgn file', len(pgns) == 1, names)
        if pgns:
            with open(os.path.join(work, pgns[0])) as f:
                text = f.read()
            games = ['[' + g if i else g for i, g in enumerate(text.split('\n\n['))]
            read = pgn_of(games)
            check('duplex: two games', len(read) == 2, text)
            for got, want in zip(read, played_games):
                check('duplex: chess.js game', got.get('moves') == want and
                      got.get('headers', {}).get('Result') == '1/2-1/2', (got, want))
            check('duplex: result token', text.count('1/2-1/2\n') == 2, text)


def test_duplex_game_longer_than_the_kit_stack():
    # Each record plays one move and the kit keeps no history, so a game of
    # more moves than the kit's played-move stack holds is served whole.
    moves = knight_shuffle(520).split()
    with tempfile.TemporaryDirectory() as work:
        referee = Referee(work, ['sd 1'])
        referee.receive()
        referee.send(START + ' refcom reset;')
        for move in moves:
            referee.send(f'{START} refcom execute; sm {move};')
        referee.send(START + ' refcom respond;')
        reply = referee.receive(120)
        sm = re.search(r' sm (\S+);', reply or '')
        check('duplex long: reply', reply and reply.startswith(START + ' refreq reply;') and sm, reply)
        referee.send(START + ' refcom conclude;')
        referee.send(START + ' refcom disconnect;')
        out, code = referee.finish()
        check('duplex long: success', code == 0 and 'Duplex slave mode end\n' in out and 'EG fault' not in out
              and 'Fatal' not in out, (code, out[-300:]))
        pgns = [n for n in os.listdir(work) if n.endswith('.pgn') and n.startswith('c')]
        text = open(os.path.join(work, pgns[0])).read() if len(pgns) == 1 else ''
        read = pgn_of([text])
        check('duplex long: chess.js game', sm and read and read[0].get('moves') == moves + [sm.group(1)],
              (read[0].get('error') if read else None, text[-200:]))


def test_duplex_mate_and_failures():
    # The pipes are opened for reading and writing, so the mode never sees
    # their end: every session here ends by a record.
    with tempfile.TemporaryDirectory() as work:
        referee = Referee(work, ['sd 2'])
        referee.receive()
        for record in ['reset;', 'execute; sm f3;', 'execute; sm e5;', 'execute; sm g4;', 'respond;']:
            referee.send(START + ' refcom ' + record)
        reply = referee.receive(60)
        check('duplex: mating reply', reply and reply.endswith(' refreq reply; sm Qh4#;'), reply)
        referee.send(START + ' refcom respond;')  # white is mated: no move to send
        reply = referee.receive(60)
        check('duplex: mated reply', reply == 'rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - refreq reply;',
              reply)
        referee.send(START + ' refcom disconnect;')
        out, code = referee.finish()
        check('duplex mate: success', 'Duplex slave mode end\n' in out and 'EG fault' not in out, out[-300:])
    failures = [
        ['garbage line'],
        [START + ' id "no command";'],
        [START + ' refcom fault;'],
        [START + ' refcom respond;'],  # before any reset
        [START + ' refcom reset;', START + ' refcom execute; sm e5;'],  # not white's move
        [START + ' refcom reset;', START + ' refcom execute;'],  # no move
    ]
    for records in failures:
        with tempfile.TemporaryDirectory() as work:
            referee = Referee(work, ['sd 2'])
            referee.receive()
            for record in records:
                referee.send(record)
            out, code = referee.finish()
            name = 'duplex failure: ' + records[-1]
            check(name, 'Duplex slave mode end\n' + fault('epdcomm') in out, out[-300:])
            check(name + ': interpreter goes on', START + '\n' in out.split('Duplex slave mode end')[-1], out[-200:])
            if records[-1].endswith('refcom fault;'):
                check('duplex fault text', 'EPDCommHandler: refcom fault\n' in out, out[-300:])
            check(name + ': exit', code == 0, code)


if __name__ == '__main__':
    run_tests([v for k, v in sorted(globals().items()) if k.startswith('test_') and callable(v)])
