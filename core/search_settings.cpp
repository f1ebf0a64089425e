/*
 * Gives the shared search modes and settings their start-up values.
 */
#include "core/search_settings.h"

int thinking = 0;
std::atomic<int> pondering{0};
int puzzling = 0;
int analyze_mode = 0;
int predicted = 0;

int ponder_enabled = 1;
int output_node_threshold = 200000;
int line_length = 80;
