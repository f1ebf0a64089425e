// Search modes and display settings that the program sets and the search
// reads. The command interface writes them; the core only reads them.
#pragma once
#include <atomic>

// Search modes: the program searches its own move, a ponder or analysis
// search runs, the short search that picks a move to ponder, analyze mode.
extern int thinking;
// A ponder hit clears it while helper threads at a root split read it.
extern std::atomic<int> pondering;
extern int puzzling;
extern int analyze_mode;
extern int predicted;  // correctly predicted moves

extern int ponder_enabled;         // "ponder", "hard", "easy" (and "sn")
extern int output_node_threshold;  // "noise": nodes before search output starts
extern int line_length;            // "linelength"
