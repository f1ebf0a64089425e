// Process life: start-up of the engine state and the one way out.
#pragma once

// One-time initialisation between the two command-line passes: tables,
// start position, book files, log and game files, hash tables.
void SetUpEngineState();

// Stops the search and helper threads, closes files and ends the process.
[[noreturn]] void ShutDownProgram(int code);
