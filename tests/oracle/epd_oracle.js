// Test oracle for the EPD kit, on the chess.js rules library.
//   node epd_oracle.js moves <fen-file>
//     per position one line of "uci:san:state" words sorted by uci, where
//     state tells what the move leaves: m mate, s stalemate, c check, - none,
//     ? neither check nor mate (stalemate is looked for only when the side
//     left to move has at most six men: the library is slow at it);
//     "ERROR <reason>" when the position is refused.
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
