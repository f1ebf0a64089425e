/*
 * Handles the commands that set the search thread count and the parallel-search options. Handlers
 * take their value from arg_words[1], print a usage line when it is absent, and otherwise let
 * ReadInteger check the range and store the number. Four of them differ only in option, limits and
 * texts and go through SetOption or SetSwitch; the thread count has a path of its own because it
 * also ends helper threads.
 */
#include "interface/thread_commands.h"
#include <cstdio>
#include <cstdint>
#include "core/number_text.h"
#include "core/output.h"
#include "core/smp.h"
#include "interface/input.h"
#include "interface/session.h"

namespace {

// Sets an option from word 1 and confirms it, or prints the usage line. A
// value outside low..high is refused and the option keeps its value.
int SetOption(int *option, int low, int high, const char *usage, const char *confirmation) {
  if (arg_count < 2) {
    printf("%s", usage);
    return 1;
  }
  if (!ReadInteger(arg_words[1], low, high, option)) return 1;
  EmitMessage(128, confirmation, *option);
  return 1;
}

// ReadInteger stores into the option itself, so the text follows the new value: 1 picks on_text, 0
// off_text.
int SetSwitch(int *option, const char *usage, const char *on_text, const char *off_text) {
  if (arg_count < 2) {
    printf("%s", usage);
    return 1;
  }
  if (!ReadInteger(arg_words[1], 0, 1, option)) return 1;
  EmitMessage(128, "%s", *option ? on_text : off_text);
  return 1;
}

}  // namespace

int CommandSmpgroup(SearchBlock *) {
  return SetOption(&smpgroup, 1, max_search_threads, "usage:  smpgroup <threads>\n",
                   "maximum thread group size set to %d\n");
}

int CommandSmpmin(SearchBlock *) {
  return SetOption(&smpmin, 0, 100, "usage:  smpmin <percent>\n", "minimum thread depth set to %d%%\n");
}

int CommandSmpmt(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  smpmt=<threads>\n");
    return 1;
  }
  // A count that means nothing is refused without stopping a search.
  int threads;
  // The wide range lets a count above max_search_threads through, to be cut to that limit below
  // with a message. It goes to a local, so thread_limit is untouched when a running search makes
  // the command return 3.
  if (!ReadInteger(arg_words[1], 0, INT32_MAX, &threads)) return 1;
  // The helpers change only between searches.
  if (thinking || pondering) return 3;
  if (threads > max_search_threads) {
    EmitMessage(4095, "ERROR - Quorin was compiled with CPUS=%d.", max_search_threads);
    EmitMessage(4095, "  mt can not exceed this value.\n");
    threads = max_search_threads;
  }
  thread_limit = threads;
  if (thread_limit == 0)
    EmitMessage(128, "parallel threads disabled.\n");
  else
    EmitMessage(128, "max threads set to %d\n", thread_limit);
  EndHelperThreads(thread_limit);
  return 1;
}

int CommandSmpnice(SearchBlock *) {
  return SetSwitch(&smpnice, "usage:  smpnice 0|1\n", "SMP terminate extra processes when idle\n",
                   "SMP keep extra processes when idle\n");
}

int CommandSmproot(SearchBlock *) {
  return SetSwitch(&smproot, "usage:  smproot 0|1\n", "SMP search split at ply >= 1\n",
                   "SMP search split at ply > 1\n");
}
