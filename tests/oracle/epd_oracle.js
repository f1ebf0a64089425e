// Test oracle for the EPD kit, on the chess.js rules library.
//   node epd_oracle.js moves <fen-file>
//     per position one line of "uci:san:state" words sorted by uci, where
//     state tells what the move leaves: m mate, s stalemate, c check, - none,
//     ? neither check nor mate (stalemate is looked for only when the side
//     left to move has at most six men: the library is slow at it);
//     "ERROR <reason>" when the position is refused.
//   node epd_oracle.js playouts <count> <seed>
//     positions of seeded random games from the start, one line each:
//     "<fen>|<san...>" with the legal moves in SAN sorted by character code.
//   node epd_oracle.js referee
//     reads lines of SAN moves from the start; answers per line "ok <san>"
//     with a random legal move of the position reached (or "ok -" when
//     there is none), or "bad <reason>" when the moves are not legal.
//   node epd_oracle.js pgn <pgn-file>...
//     per file one JSON line {"headers": {...}, "moves": [san...]} of the
//     game it holds, or {"error": reason}.
'use strict';
const fs = require('fs');
const { Chess } = require('chess.js');

const mode = process.argv[2];
const out = [];
if (mode === 'moves' && process.argv.length === 4) {
  for (const line of fs.readFileSync(process.argv[3], 'utf8').split('\n')) {
    const fen = line.trim();
    if (!fen) continue;
    let board;
    try {
      board = new Chess(fen);
    } catch (error) {
      out.push('ERROR ' + String(error.message || error).replace(/\s+/g, ' '));
      continue;
    }
    const other = board.turn() === 'w' ? 'b' : 'w';
    const men = board.board().flat().filter((square) => square && square.color === other).length;
    const words = board.moves({ verbose: true }).map((move) => {
      let state = move.san.endsWith('#') ? 'm' : move.san.endsWith('+') ? 'c' : men > 6 ? '?' : '-';
      if (state === '-') {
        board.move(move);
        if (board.isStalemate()) state = 's';
        board.undo();
      }
      return move.from + move.to + (move.promotion || '') + ':' + move.san + ':' + state;
    });
    words.sort();
    out.push(words.join(' '));
  }
} else if (mode === 'playouts' && process.argv.length === 5) {
  let state = Number(process.argv[4]) >>> 0 || 1;
  const next = () => {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state;
  };
  const count = Number(process.argv[3]);
  let board = new Chess();
  while (out.length < count) {
    const moves = board.moves();
    if (moves.length === 0 || board.isDraw() || board.history().length > 120) {
      board = new Chess();
      continue;
    }
    if (next() % 3 === 0) out.push(board.fen() + '|' + [...moves].sort().join(' '));
    board.move(moves[next() % moves.length]);
  }
} else if (mode === 'referee') {
  let state = 12345;
  const input = require('readline').createInterface({ input: process.stdin });
  input.on('line', (line) => {
    const board = new Chess();
    try {
      for (const san of line.split(/\s+/).filter((word) => word)) board.move(san);
    } catch (error) {
      process.stdout.write('bad ' + String(error.message || error).replace(/\s+/g, ' ') + '\n');
      return;
    }
    const moves = board.moves();
    state = (state * 1103515245 + 12345) % 2147483648;
    process.stdout.write('ok ' + (moves.length ? moves[state % moves.length] : '-') + '\n');
  });
  return;
} else if (mode === 'pgn' && process.argv.length >= 4) {
  for (const file of process.argv.slice(3)) {
    const board = new Chess();
    try {
      board.loadPgn(fs.readFileSync(file, 'utf8'));
      out.push(JSON.stringify({ headers: board.getHeaders(), moves: board.history() }));
    } catch (error) {
      out.push(JSON.stringify({ error: String(error.message || error) }));
    }
  }
} else {
  process.stderr.write('usage: node epd_oracle.js moves <fen-file> | pgn <pgn-file>...\n');
  process.exit(2);
}
process.stdout.write(out.join('\n') + '\n');
