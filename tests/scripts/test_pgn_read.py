#!/usr/bin/env python3
"""PGN games read into the program ("read", "reada"): the position reached is
the one chess.js computes for the same PGN (placement, side to move and
castling; chess.js writes an en-passant square only when a capture is
possible, so that field is left out), games written by "savegame" read back,
and the committed file of engine games goes through without a fault."""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, run_session, run_tests, text_of, without_prompts  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = os.path.join(HERE, '..', 'oracle')
ENGINE_GAMES = os.path.join(HERE, '..', 'data', 'engine_games.pgn')


def chess_js_positions(games):
    """The final position (FEN) of each PGN text according to chess.js, which
    is given only the tags that set up a position: it refuses escaped quotes."""
    games = [re.sub(r'^\[(?!FEN |SetUp ).*\n', '', g, flags=re.M) for g in games]
    script = """
const { Chess } = require('chess.js');
const games = JSON.parse(require('fs').readFileSync(0, 'utf8'));
console.log(JSON.stringify(games.map(g => { const c = new Chess(); c.loadPgn(g); return c.fen(); })));
"""
    run = subprocess.run(['node', '-e', script], cwd=ORACLE, input=json.dumps(games).encode(),
                         capture_output=True, timeout=120)
    if run.returncode != 0:
        raise RuntimeError(run.stderr.decode())
    return json.loads(run.stdout)


def key(fen):
    """Placement, side and castling of a FEN (ours writes "-" apart from the side)."""
    fields = fen.split()
    return ' '.join(fields[:3])


def saved_positions(out):
    return [key(fen) for fen in re.findall(r'setboard (.*)\nFEN save complete\.\n', without_prompts(out))]


def session(lines, files=None, timeout=300):
    out, kept, code, _ = run_session(text_of(['ponder off'] + lines + ['quit']), files=files, timeout=timeout)
    return out, kept, code


HAND_WRITTEN = {
    'comments and variations': """[Event "Hand \\"written\\""]
[Site "Here"]
[White "A"]
[Black "B"]
[Result "*"]

1. e4 {the king's pawn} e5 (1... c5 2. Nf3 (2. Nc3) d6) 2. Nf3 $1 Nc6 3. Bb5 a6
4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 10. d4 Nbd7 *
""",
    'castling queen side, under-promotion, checks': """[Event "Tricks"]
[Result "1-0"]

1. d4 d5 2. Nc3 Nf6 3. Bf4 e6 4. Qd2 Be7 5. O-O-O c5 6. e4 cxd4 7. e5 dxc3
8. exf6 cxd2+ 9. Rxd2 Bxf6 10. Nf3 d4 11. Kb1 Nc6 12. Bd3 O-O 13. h4 a5 14. h5 a4
15. h6 a3 16. hxg7 axb2 17. gxf8=N Kxf8 18. Kxb2 1-0
""",
    'glued numbers and nags': """1.e4 e5 2.Nf3!? Nc6?! 3.d4 exd4 4.Nxd4 Bc5 5.Be3 Qf6 6.c3 Nge7 7.Bc4 Ne5 8.Be2
Qg6 9.O-O d5 10.f3 Bh3 11.Rf2 O-O-O 12.Kh1 *
""",
    'en passant capture': """1. e4 Nf6 2. e5 d5 3. exd6 cxd6 4. c4 g6 5. d4 Bg7 6. Nc3 O-O 7. h3 b5 8. cxb5
a6 9. bxa6 Nxa6 10. a4 Nb4 11. a5 e5 12. dxe5 dxe5 13. Qxd8 Rxd8 *
""",
}


def read_like_chess_js(label, games, after=()):
    """Reads each game (one file each) and saves its final position; every
    position must be chess.js's. Returns the output and the files."""
    names = list(games)
    files = {f'{i}.pgn': games[name] for i, name in enumerate(names)}
    lines = []
    for i in range(len(names)):
        lines += [f'read {i}.pgn', 'savepos']
    out, _, code = session(lines + list(after), files)
    check(f'{label}: exit', code == 0, code)
    ours = saved_positions(out)
    theirs = [key(f) for f in chess_js_positions([games[n] for n in names])]
    check(f'{label}: all positions saved', len(ours) == len(names), out[-3000:])
    for name, got, want in zip(names, ours, theirs):
        check(f'{label}: {name}', got == want, (got, want))
    return out, files


def test_read_matches_chess_js():
    _, files = read_like_chess_js('read', HAND_WRITTEN)
    check('read: tag value unescaped', '"Hand \\"written\\""' in session(['read 0.pgn', 'tags'], files)[0])


def at_the_old_cut(head, tail):
    """One movetext line whose word Nf3 has its N at column 4,095, where a read
    of 4,095 characters would have split it."""
    line = head + ' ' * (4094 - len(head) - 3) + tail
    assert line.index('Nf3') == 4094
    return line + '\n'


def one_line_game(length):
    """The longest committed engine game, its movetext (comments and all) on
    one line of exactly length characters: blanks put before its first piece
    move after the opening bring that move's letter to column 4,095, the
    rest go before the result."""
    with open(ENGINE_GAMES) as f:
        games = [g for g in re.split(r'\n(?=\[Event )', f.read()) if g.strip()]
    text = max(games, key=lambda g: g.count('.'))
    tags, movetext = text.split('\n\n', 1)
    words = movetext.split()
    depth, at, chosen = 0, 0, None
    for i, word in enumerate(words):
        if chosen is None and depth == 0 and i > 20 and re.match(r'[NBRQK][a-h1-8x]*[a-h][1-8]', word):
            chosen = i
            break
        depth += word.count('{') - word.count('}')
        at += len(word) + 1
    line = ' '.join(words[:chosen]) + ' ' * (4094 - at + 1) + ' '.join(words[chosen:-1])
    line += ' ' * (length - len(line) - len(words[-1])) + words[-1]
    assert len(line) == length and re.match(r'[NBRQK]', line[4094]) and line[4093] == ' '
    return tags + '\n\n' + line + '\n'


LONG_LINES = {
    'move word at the old cut': '[Event "x"]\n\n' + at_the_old_cut('1. e4 e5 ', '2. Nf3 Nc6 3. Bb5 *'),
    'tag line of 5,000 characters, tags after it':
        '[Event "' + 'E' * 5000 + '"]\n[Site "After"]\n[White "W"]\n\n1. d4 d5 2. c4 *\n',
    'one line of 20,000 characters': one_line_game(20000),
}


def test_long_lines_match_chess_js():
    out, files = read_like_chess_js('long lines', LONG_LINES, ['tags'])
    check('long lines: no word refused', 'illegal' not in out and 'ERROR' not in out, out[-3000:])
    # The tags of the last file read: the long value cut to its field, nothing lost after it.
    out, _, _ = session(['read 1.pgn', 'tags'], files)
    check('long lines: tag values', f'[Event "{"E" * 127}"]\n[Site "After"]\n' in out and '[White "W"]' in out, out)


def test_read_keeps_the_names_before():
    # "read" names the live game's players: a game without name tags leaves
    # the names the game before gave.
    files = {'a.pgn': '[White "Alpha, A."]\n[WhiteElo "2100"]\n\n1. e4 *\n', 'b.pgn': '[Event "b"]\n\n1. d4 *\n'}
    out, _, _ = session(['read a.pgn', 'read b.pgn', 'tags'], files)
    check('read: names kept', '[Event "b"]' in out and '[White "Alpha, A."]' in out and '[WhiteElo "2100"]' in out,
          out)


def test_read_and_reada_from_the_console():
    # Moves typed after "read": a prompt before every word, an illegal word
    # reported and skipped, "exit" ends; "reada" goes on from there.
    lines = ['read', '1. e4 e5', 'Ke3', 'Nf3', 'exit', 'reada', 'Nc6', 'exit', 'savepos', 'history']
    out, _, code = session(lines)
    check('console read: exit', code == 0, code)
    check('console read: intro', 'type "exit" to terminate.\n' in out, out)
    check('console read: prompts', 'read.White(1): read.Black(1): read.White(2): ' in out, out)
    check('console read: illegal word', 'illegal move: Ke3\n' in out, out)
    check('console read: position',
          saved_positions(out) == ['r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq'], out)
    check('console read: history', '  1  e4          e5        \n  2  Nf3         Nc6       \n' in out, out)


def test_read_file_messages():
    out, _, _ = session(['read missing.pgn'])
    check('read: missing file', 'file missing.pgn does not exist.\n' in out, out)
    game = '1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 *\n'
    out, _, _ = session(['read g.pgn'], {'g.pgn': game})
    echo = 'e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7 Re1 b5 Bb3 d6 c3 O-O \nh3 \nNOTICE: 52 moves to next time control\n'
    check('read: echo and notice', echo in out, out)


def test_savegame_reads_back():
    # A game entered in force mode (xboard), once from the start and once from
    # a set-up position with Black to move, with a name that needs escapes.
    moves = ['e2e4', 'c7c5', 'g1f3', 'd7d6', 'd2d4', 'c5d4', 'f3d4', 'g8f6', 'b1c3', 'a7a6', 'c1e3', 'e7e5',
             'd4b3', 'c8e6', 'f2f3', 'f8e7', 'd1d2', 'e8g8', 'e1c1']
    setup = 'r3k2r/pp1n1ppp/2p5/3p4/3P4/2P5/PP1N1PPP/R3K2R b KQkq - 0 1'
    for name, start, played in (('start', [], moves), ('set-up', ['setboard ' + setup], ['e8c8', 'e1g1', 'd7f6'])):
        lines = ['xboard', 'force', 'name Quo"te\\d'] + start + played + ['savepos', 'savegame g.pgn']
        out, kept, code = session(lines)
        check(f'savegame {name}: exit', code == 0, code)
        pgn = kept.get('g.pgn', b'').decode()
        out2, _, _ = session(['read g.pgn', 'savepos', 'tags'], {'g.pgn': pgn})
        check(f'savegame {name}: escaped name', '[White "Quo\\"te\\\\d"]' in pgn, pgn)
        check(f'savegame {name}: name read back', '[White "Quo\\"te\\\\d"]' in out2, out2)
        check(f'savegame {name}: read back', saved_positions(out2) == saved_positions(out) != [], (out2, pgn))
        check(f'savegame {name}: chess.js agrees', [key(f) for f in chess_js_positions([pgn])] == saved_positions(out),
              pgn)


def test_engine_games_file():
    with open(ENGINE_GAMES) as f:
        text = f.read()
    games = [g for g in re.split(r'\n(?=\[Event )', text) if g.strip()]
    check('engine games: a few hundred', 200 <= len(games) <= 400, len(games))
    files = {f'g{i}.pgn': g for i, g in enumerate(games)}
    lines = []
    for i in range(len(games)):
        lines += [f'read g{i}.pgn', 'savepos']
    out, _, code = session(lines, files, timeout=600)
    check('engine games: exit', code == 0, code)
    ours = saved_positions(out)
    theirs = [key(f) for f in chess_js_positions(games)]
    check('engine games: every game read', len(ours) == len(games), len(ours))
    wrong = [i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b]
    check('engine games: positions', not wrong, [(i, ours[i], theirs[i]) for i in wrong[:3]])
    check('engine games: no fault', 'ERROR' not in out and 'illegal' not in out, out[:2000])


run_tests([test_read_matches_chess_js, test_long_lines_match_chess_js, test_read_keeps_the_names_before,
           test_read_and_reada_from_the_console, test_read_file_messages,
           test_savegame_reads_back, test_engine_games_file])
