// The program state every benchmark starts from: tables, block 0, word
// buffers, hash tables, no output and no time limit.
#pragma once
#include "core/hash_table.h"
#include "core/output.h"
#include "core/startup.h"
#include "core/timecontrol.h"
#include "interface/input.h"

inline void SetUpBenchmarkProgram() {
  BuildStartupTables();
  SetupStartPosition(AllocateRootBlock());
  AllocateArgWords();
  AllocateHashTablesAtStartup();
  display_mask = 0;
  fixed_search_time = 90000;
}
