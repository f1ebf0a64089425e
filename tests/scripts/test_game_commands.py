#!/usr/bin/env python3
"""Game and position commands through piped console sessions.

Each session runs in a fresh temporary directory; standard output, the game
file and the exit code are checked. Sessions enter no moves: on the console
the program answers a move with its own, so games built move by move (and
their read-back by chess.js) are tested in tests/unit/test_game_commands.cpp.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, run_session, run_tests, text_of, without_prompts  # noqa: E402

START = 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR'


def session(lines, files=None, dirs=()):
    """Runs the program on the lines; returns (stdout, game file, exit code, dir files as text)."""
    out, kept, code, _ = run_session(text_of(lines), files=files, dirs=dirs, timeout=300)
    return out, kept.get('game.001', b''), code, {name: body.decode(errors='replace') for name, body in kept.items()}


def saved_positions(out):
    return re.findall(r'setboard (.*)\nFEN save complete\.\n', out)


# --- setboard with Black to move: the pass slot, history, savegame ---------

def test_setboard_black_to_move():
    fen = 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -'
    out, game, code, _ = session(['setboard ' + fen, 'history', 'savegame', 'quit'])
    out = without_prompts(out)
    check('setboard b: exit', code == 0, code)
    check('setboard b: history', '    white       black\n  1  pass        ...\n' in out, out)
    check('setboard b: game file', game == b'     pass\n', game)
    tags = f'[Result "*"]\n[FEN "{fen}"]\n[SetUp "1"]\n\n1... *\nPGN save complete.\n'
    check('setboard b: savegame', tags in out, out)

    # A game begun with White's pass and no set-up: the initial position with Black to move.
    out, game, _, _ = session(['black', 'history', 'savegame', 'quit'])
    check('pass start: FEN tag',
          '[FEN "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"]\n[SetUp "1"]\n\n1... *\n' in out, out)
    check('pass start: history', '  1  pass        ...\n' in without_prompts(out), out)
    check('pass start: game file', game == b'     pass\n', game)


def test_savegame_tags_and_files():
    today = {time.strftime('%Y.%m.%d'), time.strftime('%Y.%m.%d', time.localtime(time.time() - 120))}
    out, _, _, kept = session(['pgn Event Club Final', 'pgn WhiteElo 2100 2200', 'pgn Black Some One',
                               'tags', 'savegame games/a.pgn', 'savegame nodir/b.pgn', 'quit'], dirs=['games'])
    out = without_prompts(out)
    m = re.search(r'\[Event "Club Final "\]\n\[Site "\?"\]\n\[Date "([0-9.]+)"\]\n\[Round "\?"\]\n'
                  r'\[White "unknown"\]\n\[WhiteElo "2100"\]\n\[Black "Some One "\]\n\[BlackElo ""\]\n'
                  r'\[Result "\*"\]\n', out)
    check('tags: lines', m is not None, out)
    check('tags: date', m is not None and m.group(1) in today, m and m.group(1))
    saved = kept.get('games/a.pgn', '')
    check('savegame path: written', saved.startswith('[Event "Club Final "]\n') and saved.endswith('\n\n*\n'), saved)
    check('savegame path: message', 'PGN save complete.\n' in out, out)
    check('savegame bad path', 'unable to open nodir/b.pgn for write.\n' in out, out)


# --- savepos, load, wild ---------------------------------------------------

def test_savepos_load_wild():
    out, _, _, kept = session(['savepos', 'setboard 4k3/8/8/8/8/8/8/4K3 w - -', 'savepos',
                               'setboard rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3', 'savepos',
                               'savepos positions/p.fen', 'savepos nodir/p.fen', 'quit'], dirs=['positions'])
    out = without_prompts(out)
    check('savepos: start', f'setboard {START} w KQkq -\nFEN save complete.\n' in out, out)
    check('savepos: texts', saved_positions(out) == [
        f'{START} w KQkq -', '4k3/8/8/8/8/8/8/4K3 w  - -',
        'rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3'], saved_positions(out))
    check('savepos: file', kept.get('positions/p.fen') ==
          'setboard rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3\nexit\n', kept.get('positions/p.fen'))
    check('savepos: bad path', 'unable to open nodir/p.fen for write.\n' in out, out)

    book = ('title first position\nsetboard 4k3/8/8/8/8/8/8/4K2R w K -\n'
            'title second one\r\nsetboard 4k3/8/8/8/8/8/8/R3K3 w Q -\n')
    out, _, _, _ = session(['load data/book.txt one', 'savepos', 'load data/book.txt', 'load missing.txt one',
                            'load data/book.txt nosuch', 'savepos', 'quit'],
                           files={'data/book.txt': book}, dirs=['data'])
    out = without_prompts(out)
    check('load: titled position', saved_positions(out)[:1] == ['4k3/8/8/8/8/8/8/R3K3 w Q -'], out)
    check('load: usage', 'usage:  load <file> <title>\n' in out, out)
    check('load: missing file', 'file does not exist.\n' in out, out)
    check('load: no title sets nothing', saved_positions(out)[1:] == ['4k3/8/8/8/8/8/8/R3K3 w Q -'], out)

    out, _, _, _ = session(['wild 7', 'savepos', 'wild 3', 'wild', 'quit'])
    out = without_prompts(out)
    check('wild 7', saved_positions(out) == ['4k3/5ppp/8/8/8/8/PPP5/3K4 w  - -'], out)
    check('wild 3', 'sorry, only wild7 implemented at present\n' in out, out)
    check('wild usage', 'usage:  wild <value>\n' in out, out)


# --- the editor -----------------------------------------------------------

def test_editor():
    lines = ['edit', '#', 'Ke1', 'Ra1', 'Rh1', 'e2', 'c', 'Ke8', 'Ra8', 'd7', 'Pi9', 'Zd4', 'Qd44', 'd9', 'Xa8',
             'd', '.', 'savepos', 'quit']
    out, _, code, _ = session(lines)
    prompts = re.findall(r'edit\((white|black)\): ', out)
    check('editor: prompts', prompts == ['white'] * 6 + ['black'] * 10, prompts)
    check('editor: messages', 'unrecognized square i9\n' in out and 'unrecognized piece Qd44\n' in out
          and 'unrecognized square d9\n' in out, out)
    check('editor: board shown', '|<K>|' in out and '|-R-|' in out, out)
    check('editor: position', saved_positions(out) == ['4k3/3p4/8/8/8/8/4P3/R3K2R w KQ -'], saved_positions(out))
    check('editor: exit', code == 0, code)

    # "white" changes only the colour; K then e1 with Black places a black king.
    out, _, _, _ = session(['edit', '#', 'black', 'Ke1', 'white', 'Ke8', 'end', 'savepos', 'quit'])
    check('editor: colours', saved_positions(out) == ['4K3/8/8/8/8/8/8/4k3 w  - -'], saved_positions(out))

    # Full start ranks with a changed back rank give no castling; the initial
    # arrangement gives all four rights.
    out, _, _, _ = session(['edit', 'Qb1', '.', 'savepos', 'new', 'edit', '.', 'savepos', 'quit'])
    check('editor: castling', saved_positions(out) == [
        'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RQBQKBNR w  - -', f'{START} w KQkq -'], saved_positions(out))

    # An illegal position falls back to the normal start.
    out, _, _, _ = session(['setboard 4k3/8/8/8/8/8/8/4K3 w - -', 'edit', '#', '.', 'savepos', 'quit'])
    check('editor: illegal', 'illegal position, no white king\n' in out and
          'Illegal position, using normal initial chess position\n' in out and
          saved_positions(out) == [f'{START} w KQkq -'], out)

    # Black to move: the edited position starts the game with a pass.
    out, game, _, _ = session(['setboard 4k3/8/8/8/8/8/8/4K3 b - -', 'edit', 'Qd1', '.', 'history', 'savepos',
                               'quit'])
    check('editor: black to move', '  1  pass        ...\n' in without_prompts(out) and game == b'     pass\n'
          and saved_positions(out) == ['4k3/8/8/8/8/8/8/3QK3 b  - -'], out)


# --- flip, flop --------------------------------------------------------------

def mirror_colours(fen):
    placement, side, castling, ep = fen.split()
    placement = '/'.join(reversed(placement.swapcase().split('/')))
    castling = '-' if castling == '-' else ''.join(c for c in 'KQkq' if c in castling.swapcase())
    ep = '-' if ep == '-' else ep[0] + ('6' if ep[1] == '3' else '3')
    return ' '.join([placement, 'b' if side == 'w' else 'w', castling, ep])


def test_flip_flop():
    fens = [f'{START} w KQkq -', 'rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3',
            'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w Kq -']
    for fen in fens:
        out, _, _, _ = session(['setboard ' + fen, 'perft 3', 'flip', 'savepos', 'perft 3', 'flip', 'savepos',
                                'quit'])
        counts = re.findall(r'total moves=(\d+)  time=', out)
        check(f'flip {fen}', saved_positions(out) == [mirror_colours(fen), fen], saved_positions(out))
        check(f'flip counts {fen}', len(counts) == 2 and counts[0] == counts[1], counts)
    flops = [(f'{START} w KQkq -', 'rnbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKQBNR w  - -'),
             ('r3k2r/8/8/8/8/8/8/R3K2R w KQkq -', 'r2k3r/8/8/8/8/8/8/R2K3R w  - -'),
             ('4k3/8/8/8/8/8/8/R3K3 w Q -', '3k4/8/8/8/8/8/8/3K3R w  - -'),
             ('rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3',
              'rnbkqbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBKQBNR b  - d3')]
    for before, after in flops:
        out, _, _, _ = session(['setboard ' + before, 'flop', 'savepos', 'quit'])
        check(f'flop {before}', saved_positions(out) == [after], saved_positions(out))


# --- perft -------------------------------------------------------------------

def test_perft():
    cases = [
        (f'{START} w KQkq -', 4, 197281), (f'{START} w KQkq -', 5, 4865609),
        ('r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -', 3, 97862),
        ('r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -', 4, 4085603),
        ('8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -', 5, 674624),
        ('r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1', 4, 422333),
        ('rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8', 3, 62379),
        ('r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10', 3, 89890),
    ]
    for fen, depth, leaves in cases:
        for twin in (False, True):
            text = mirror_colours(' '.join(fen.split()[:4])) if twin else fen
            if twin and depth > 4:
                continue
            out, _, code, _ = session([text, f'perft {depth}', 'quit'])
            got = re.findall(r'total moves=(\d+)  time=\d+\.\d\d\n', out)
            check(f'perft {depth} {text}', got == [str(leaves)] and code == 0, got)
    out, _, _, _ = session(['perft', 'perft 0', 'quit'])
    check('perft usage', 'usage:  perftest <depth>\n' in out and 'usage:  perft <maxply>\n' in out, out)

    # "perf" generates the 20 moves of the start position 4,000,000 times, twice.
    out, _, code, _ = session(['perf', 'quit'])
    lines = re.findall(r'generated (\d+) moves, time=\d+\.\d\d seconds\ngenerated \d+ moves per second\n'
                       r'generated/made/unmade (\d+) moves, time=\d+\.\d\d seconds\n'
                       r'generated/made/unmade \d+ moves per second\n', out)
    check('perf', lines == [('80000000', '80000000')] and code == 0, out)


def main():
    run_tests([test_setboard_black_to_move, test_savegame_tags_and_files, test_savepos_load_wild, test_editor,
               test_flip_flop, test_perft], 'all game-command sessions behaved')


if __name__ == '__main__':
    main()
