#!/usr/bin/env python3
"""The opening book through the program: creation from PGN checked by a
decoder of the file layout written here (with the keys recomputed from the
random generator, the key order and the key rule alone), book moves in
console and xboard play, result learning written back, damaged files."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorin_test_support import check, run_session, run_tests, text_of  # noqa: E402

# The generator's seed: 55 words, lagged additive steps from indices 23 and 54.
SEED = [
    1410651636, 3012776752, 3497475623, 2892145026, 1571949714, 3253082284, 3489895018, 387949491,
    2597396737, 1981903553, 3160251843, 129444464, 1851443344, 4156445905, 224604922, 1455067070,
    3953493484, 1460937157, 2528362617, 317430674, 3229354360, 117491133, 832845075, 1961600170,
    1321557429, 747750121, 545747446, 810476036, 503334515, 4088144633, 2824216555, 3738252341,
    3493754131, 3672533954, 29494241, 1180928407, 4213624418, 33062851, 3221315737, 1145213552,
    2957984897, 4078668503, 2262661702, 65478801, 2527208841, 1960622036, 315685891, 1196037864,
    804614524, 1421733266, 2017105031, 3882325900, 810735053, 384606609, 2393861397,
]


def position_keys():
    """piece[side][kind][square] (side 1 White, kinds 1-6) and the two book side keys."""
    state, j, k = list(SEED), 23, 54

    def draw32():
        nonlocal j, k
        value = (state[k] + state[j]) & 0xFFFFFFFF
        state[k] = value
        j = 54 if j == 0 else j - 1
        k = 54 if k == 0 else k - 1
        return value

    def draw64():
        low = draw32()
        return draw32() << 32 | low

    piece = [[[0] * 64 for _ in range(7)] for _ in range(2)]
    for square in range(64):
        for kind in range(1, 7):
            piece[1][kind][square] = draw64()
            piece[0][kind][square] = draw64()
    for _ in range(4 + 64):  # castling keys, e.p. keys
        draw64()
    side_keys = [draw64(), draw64()]
    return piece, side_keys


PIECE, SIDE_KEYS = position_keys()
BACK = [4, 2, 3, 5, 6, 3, 2, 4]


def start_key():
    key = 0
    for f in range(8):
        key ^= PIECE[1][BACK[f]][f] ^ PIECE[1][1][8 + f] ^ PIECE[0][1][48 + f] ^ PIECE[0][BACK[f]][56 + f]
    return key  # every castling right present, no e.p. square


def move_key(before, after, side):
    low48 = (1 << 48) - 1
    return (before & ~low48 & 0xFFFFFFFFFFFFFFFF) | ((after ^ SIDE_KEYS[side]) & low48)


def decode(book):
    """(records by key, problems) of a book file: index, clusters, version word."""
    problems, records = [], {}
    if len(book) < 131072 + 4:
        return records, ['file too short']
    version = struct.unpack_from('<I', book, len(book) - 4)[0]
    if version != 22 * 65536 + 4:
        problems.append(f'version word {version}')
    for i in range(32768):
        offset = struct.unpack_from('<i', book, 4 * i)[0]
        if offset < 1:
            if offset != -1:
                problems.append(f'index {i}: {offset}')
            continue
        count = struct.unpack_from('<I', book, offset)[0]
        keys = []
        for r in range(count):
            key, status, learn = struct.unpack_from('<QIf', book, offset + 4 + 16 * r)
            if key >> 49 != i:
                problems.append(f'key {key:x} in cluster {i}')
            keys.append(key)
            records[key] = (status, learn)
        if keys != sorted(keys):
            problems.append(f'cluster {i} not sorted')
    return records, problems


def game(result, moves, site='s'):
    return f'[Event "t"]\n[Site "{site}"]\n[Result "{result}"]\n\n{moves} {result}\n\n'


# Black answers 1. e4 with e5 (won for Black) or c5 (won for Black, played
# once more); White's first moves are e4 (won once) and d4 (never won).
PGN = (game('0-1', '1. e4 e5 2. Nf3 Nc6') * 3 + game('0-1', '1. e4 c5 2. Nf3 d6') * 4 +
       game('1-0', '1. e4 e5 2. Nf3 Nf6') + game('0-1', '1. d4 d5'))


def created_book(pgn=PGN, line='book create games.pgn 40'):
    out, files, code, _ = run_session(text_of([line, 'quit']), files={'games.pgn': pgn}, timeout=120)
    return out, files, code


def test_layout_and_keys():
    out, files, code = created_book()
    check('create: exit', code == 0, code)
    book = files.get('book.bin', b'')
    records, problems = decode(book)
    check('create: layout', not problems, problems)
    check('create: no run files left', not any(n.startswith('sort.') for n in files), sorted(files))
    check('create: summary', 'parsed 34 moves (9 games).' in out and 'book contains 10 unique positions.' in out, out)
    start = start_key()
    e4_after = start ^ PIECE[1][1][12] ^ PIECE[1][1][28]
    e4 = records.get(move_key(start, e4_after, 1))
    check('create: 1. e4 found by its recomputed key', e4 is not None, sorted(records)[:4])
    if e4:
        status, learn = e4
        check('create: 1. e4 played 8 times, both results', status & 0xFFFFFF == 8 and status >> 24 == 32 | 128,
              hex(status))
        check('create: learn 0.0', learn == 0.0, learn)


def first_move_key(from_square, to_square):
    """The book key of White's first move of a pawn."""
    start = start_key()
    return move_key(start, start ^ PIECE[1][1][from_square] ^ PIECE[1][1][to_square], 1)


def old_cut_line(head, tail):
    """A movetext line whose word Nf3 has its N at column 4,095."""
    line = head + ' ' * (4094 - len(head) - 3) + tail
    assert line.index('Nf3') == 4094
    return line + '\n'


E4, D4, C4 = first_move_key(12, 28), first_move_key(11, 27), first_move_key(10, 26)
WHITE_WON, DRAWN, BLACK_WON = 128, 64, 32

# One case per fault: the fixture, the summary lines, the result bits of first moves.
CREATION_CASES = [
    ('move word at the old cut', '[Event "x"]\n[Site "s"]\n[Result "1-0"]\n\n' +
     old_cut_line('1. e4 e5 ', '2. Nf3 Nc6 3. Bb5 1-0'), ['parsed 5 moves (1 games).', 'found 0 errors'],
     {E4: WHITE_WON}),
    ('tag line of 5,000 characters, tags after it',
     '[Event "' + 'E' * 5000 + '"]\n[Site "s"]\n[Result "0-1"]\n\n1. d4 d5 0-1\n',
     ['parsed 2 moves (1 games).', 'found 0 errors'], {D4: BLACK_WON}),
    ('games without Site or Result tags',
     game('1-0', '1. e4 e5') + '[Event "b"]\n\n1. d4 d5\n\n[Event "c"]\n[Result "1/2-1/2"]\n\n1. c4 c5 1/2-1/2\n',
     ['parsed 6 moves (3 games).', 'found 0 errors'], {E4: WHITE_WON, D4: WHITE_WON | BLACK_WON, C4: DRAWN}),
]


def test_creation_cases():
    for name, pgn, summary, results in CREATION_CASES:
        for command, book in (('book create games.pgn 40', 'book.bin'), ('books create games.pgn 40', 'books.bin')):
            out, files, code = created_book(pgn, command)
            check(f'{name} ({command}): exit', code == 0, code)
            for line in summary:
                check(f'{name} ({command}): {line}', line in out, out[-2000:])
            records, problems = decode(files.get(book, b''))
            check(f'{name} ({command}): layout', not problems, problems)
            for key, bits in results.items():
                status = records.get(key, (None,))[0]
                check(f'{name} ({command}): result bits', status is not None and status >> 24 & 0xE0 == bits,
                      (hex(key), status))


def test_book_moves_in_play():
    _, files, _ = created_book()
    book = {'book.bin': files['book.bin']}
    out, _, code, _ = run_session(text_of(['sd 2', 'go', 'quit']), files=book, timeout=120)
    check('white: book move e4', 'book moves {e4}' in out and 'book   0.0s     88%    e4 ' in out, out)
    out, _, code, _ = run_session(text_of(['sd 2', 'show book', 'e4', 'quit']), files=book, timeout=120)
    check('black: both replies considered', 'book moves {c5, e5}' in out or 'book moves {e5, c5}' in out, out)
    check('black: show book table', 'after screening, the following moves can be played' in out, out)
    out, _, code, _ = run_session(text_of(['sd 2', 'a3', 'quit']), files=book, timeout=120)
    check('out of book: a search', 'book moves' not in out and 'depth' in out, out)
    xb = ['xboard', 'protover 2', 'new', 'sd 2', 'go', 'ping 1']
    out, _, code, _ = run_session(text_of(xb), files=book, timeout=120)
    check('xboard: starts from the book', 'move e4\n' in out, out)


def test_result_learning():
    _, files, _ = created_book()
    book = {'book.bin': files['book.bin']}
    # The program plays Black's book reply, then two searched moves; the result
    # writes -300 from White's view, -3.0 pawns at the only choice (book
    # learning, which would average its own value in at "quit", is off).
    lines = ['xboard', 'protover 2', 'new', 'learn 2', 'sd 1', 'e4', 'ping 1', 'a3', 'ping 2', 'h3', 'ping 4',
             'result 0-1 {White resigns}', 'ping 3', 'quit']
    out, after, code, _ = run_session(text_of(lines), files=book, timeout=120)
    records, problems = decode(after['book.bin'])
    check('learn: layout kept', not problems, problems)
    start = start_key()
    e4 = start ^ PIECE[1][1][12] ^ PIECE[1][1][28]
    e5 = move_key(e4, e4 ^ PIECE[0][1][52] ^ PIECE[0][1][36], 0)
    c5 = move_key(e4, e4 ^ PIECE[0][1][50] ^ PIECE[0][1][34], 0)
    played = 'e5' if 'move e5\n' in out else 'c5' if 'move c5\n' in out else None
    check('learn: a book reply was played', played is not None, out)
    if played:
        learned = records[e5 if played == 'e5' else c5][1]
        other = records[c5 if played == 'e5' else e5][1]
        check('learn: -3.0 on the move played', abs(learned + 3.0) < 1e-6 and other == 0.0, (learned, other, out))
        check('learn: ran once', out.count('LearnBook() executed') <= 1, out)


def test_damaged_book_files():
    _, files, _ = created_book()
    good = files['book.bin']
    index = (start_key() >> 49) * 4
    offset = struct.unpack_from('<i', good, index)[0]
    bad_index = bytearray(good)
    struct.pack_into('<i', bad_index, index, 0x7FFFFFF0)
    bad_count = bytearray(good)
    struct.pack_into('<I', bad_count, offset, 5000000)
    cases = {'truncated': good[:offset + 6], 'bad index': bytes(bad_index), 'bad count': bytes(bad_count),
             'old version': good[:-4] + struct.pack('<I', 20 * 65536 + 16), 'empty': b''}
    for name, body in cases.items():
        out, _, code, _ = run_session(text_of(['sd 2', 'go', 'quit']), files={'book.bin': body}, timeout=120)
        check(f'{name}: no book move, a search', 'book moves' not in out and 'depth' in out, out)
        check(f'{name}: exit', code == 0, code)
        if name in ('truncated', 'bad index', 'bad count'):
            check(f'{name}: disabled with a message', 'book file book.bin is damaged, book disabled.' in out, out)
    out, _, _, _ = run_session(text_of(['quit']), files={'book.bin': cases['old version']}, timeout=60)
    check('old version: refused', 'book.bin not made by version 20.17 or later' in out, out)


def test_book_command_texts():
    cases = [
        ('book random 0', 'play best book line after search.'),
        ('book random 1', 'choose from book moves randomly (using weights.)'),
        ('book random 5', 'valid options are 0-1.'),
        ('book width 3', 'choose from 3 best moves.'),
        ('book trigger 9', 'search book moves if the most popular was not played\nat least 9 times.'),
        ('book mask accept', 'usage:  book mask accept|reject value'),
        ('book nonsense', 'usage:  book [option] [filename] [maxply] [minplay]'),
        ('book create', 'usage:  <binfile> create <pgn-filename> maxply [minplay] [win/lose %]'),
        ('book create none.pgn 40', 'file none.pgn does not exist.'),
        ('book off', 'book file disabled.'),
    ]
    out, _, _, _ = run_session(text_of([c for c, _ in cases] + ['quit']), timeout=60)
    for command, text in cases:
        check(f'"{command}"', text in out, out)


def test_book_search_mode():
    """"book random 0": a "!" move is played at once; otherwise the book moves
    are searched and a losing one (the queen into a pawn's capture) is no book move."""
    fen = '4k3/8/4p3/8/3Q4/8/8/4K3 w - - 0 1'
    for mark, played in (('', False), ('!', True)):
        pgn = f'[Event "t"]\n[Site "s"]\n[Result "1-0"]\n[FEN "{fen}"]\n[SetUp "1"]\n\n1. Qd5{mark} exd5 1-0\n\n'
        _, files, _ = created_book(pgn)
        lines = ['book random 0', 'setboard ' + fen, 'sd 3', 'go', 'quit']
        out, _, code, _ = run_session(text_of(lines), files={'book.bin': files['book.bin']}, timeout=120)
        check(f'search mode {mark!r}: the book move is found', 'book moves {Qd5}' in out, out)
        check(f'search mode {mark!r}: played from the book', ('book   0.0s' in out) == played, out)


run_tests([test_layout_and_keys, test_creation_cases, test_book_moves_in_play, test_result_learning, test_damaged_book_files,
           test_book_command_texts, test_book_search_mode])
