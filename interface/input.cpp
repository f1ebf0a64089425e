#include "interface/input.h"
#include <cstring>
#include "core/output.h"
#include "core/search.h"
#include "interface/program.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "platform/platform.h"

FILE *input_stream = stdin;
char input_line[input_line_size];
char *arg_words[arg_word_limit];
int arg_count = 0;
int standard_input_ended = 0;
int command_runs_to_end = 0;

namespace {

constexpr size_t pending_capacity = 8192;
constexpr size_t read_chunk = 4096;
constexpr size_t line_limit = input_line_size - 1;

char pending_input[pending_capacity + 1];
size_t pending_length = 0;
// Standard input's unread text while a command file is the input.
char held_input[pending_capacity + 1];
size_t held_length = 0;
// The rest of an over-long line is being dropped up to its newline.
int discarding = 0;
// The stream the pending text belongs to, and the registered command file.
FILE *pending_stream = nullptr;
FILE *command_file = nullptr;
int command_kind = 0;

// The command files entered since the input last came from standard input,
// by device and inode: "input" of one of them again would read the same
// lines for ever. The count goes on past the array; the limit refuses more.
FileIdentity entered_files[command_file_chain_limit];
int entered_known[command_file_chain_limit];  // 0 when the system did not tell
int entered_count = 0;

void RecordEnteredFile(FILE *file) {
  if (entered_count < command_file_chain_limit)
    entered_known[entered_count] = ReadFileIdentity(fileno(file), &entered_files[entered_count]);
  entered_count++;
}

// A line handed back to be read again; it comes before the pending text.
char returned_line[input_line_size];
int has_returned_line = 0;

char trusted_line[input_line_size];
int trust_pending = 0;

// Standard input read ahead during a scripted search once the pending text
// is full: the search must see the end of the input, and the lines before
// the end still run afterwards, in order. Held in a scratch file, up to a
// limit past which the search simply runs its time.
FILE *spill = nullptr;
long spill_read = 0, spill_written = 0;
char spill_last = '\n';
constexpr long spill_limit = 64L << 20;

bool SpillHasText() { return spill_read < spill_written; }

// Standard input (or its spill) failed: the session cannot go on.
[[noreturn]] void StandardInputUnreadable() {
  EmitMessage(4095, "ERROR!  input I/O stream is unreadable, exiting.\n");
  ShutDownProgram(1);
}

void SpillWrite(const char *text, long length) {
  if (fseek(spill, spill_written, SEEK_SET) != 0 || fwrite(text, 1, length, spill) != static_cast<size_t>(length)) {
    StandardInputUnreadable();
  }
  spill_written += length;
  spill_last = text[length - 1];
}

// One read of standard input into the spill; at its end the input is marked
// ended, and a last line without its newline gets one.
void SpillStandardInput() {
  if (!spill) spill = tmpfile();
  if (!spill || spill_written >= spill_limit) return;
  if (!SpillHasText()) {
    spill_read = spill_written = 0;
    spill_last = pending_length ? pending_input[pending_length - 1] : '\n';
  }
  char chunk[read_chunk];
  long got = ReadDescriptor(fileno(stdin), chunk, sizeof chunk);
  if (got < 0) {
    StandardInputUnreadable();
  }
  if (got > 0) {
    SpillWrite(chunk, got);
    return;
  }
  if (spill_last != '\n') SpillWrite("\n", 1);
  standard_input_ended = 1;
}

// Spilled text back into the pending text, as much as fits.
void RefillFromSpill() {
  size_t room = pending_capacity - pending_length;
  long want = spill_written - spill_read;
  if (static_cast<long>(room) < want) want = static_cast<long>(room);
  if (want <= 0) return;
  size_t got = 0;
  if (fseek(spill, spill_read, SEEK_SET) == 0) got = fread(pending_input + pending_length, 1, want, spill);
  if (got == 0) {
    StandardInputUnreadable();
  }
  spill_read += static_cast<long>(got);
  pending_length += got;
  pending_input[pending_length] = 0;
}

void ClearPending() {
  pending_length = 0;
  pending_input[0] = 0;
}

// Someone may point input_stream elsewhere directly (the test drivers do);
// the pending text must follow the stream it was read from.
void FollowInputStream() {
  if (!pending_stream) pending_stream = stdin;
  if (input_stream == pending_stream) return;
  if (input_stream == stdin) entered_count = 0;
  if (pending_stream == stdin) {
    memcpy(held_input, pending_input, pending_length + 1);
    held_length = pending_length;
    ClearPending();
  } else if (input_stream == stdin) {
    memcpy(pending_input, held_input, held_length + 1);
    pending_length = held_length;
    held_length = 0;
  } else {
    ClearPending();
  }
  if (pending_stream == command_file) command_file = nullptr;
  pending_stream = input_stream;
  discarding = 0;
}

void DropPendingPrefix(size_t count) {
  memmove(pending_input, pending_input + count, pending_length - count + 1);
  pending_length -= count;
}

void TakeLine(char *line, size_t length, size_t consumed) {
  if (length > line_limit) {
    EmitMessage(4095, "ERROR.  input line longer than %d characters, the rest is ignored.\n",
                static_cast<int>(line_limit));
    length = line_limit;
  }
  memcpy(line, pending_input, length);
  line[length] = 0;
  char *carriage = strchr(line, '\r');
  if (carriage) *carriage = ' ';
  DropPendingPrefix(consumed);
  if (line == input_line) {
    trust_pending = input_stream == stdin || input_stream == command_file;
    if (trust_pending) memcpy(trusted_line, line, length + 1);
  }
}

// A whole line out of the pending text: 1 taken, 0 none yet.
int TakeBufferedLine(char *line) {
  if (has_returned_line) {
    has_returned_line = 0;
    snprintf(line, input_line_size, "%s", returned_line);
    if (line == input_line) {
      trust_pending = input_stream == stdin || input_stream == command_file;
      if (trust_pending) snprintf(trusted_line, sizeof trusted_line, "%s", line);
    }
    return 1;
  }
  if (discarding) {
    char *newline = static_cast<char *>(memchr(pending_input, '\n', pending_length));
    if (!newline) {
      ClearPending();
      return 0;
    }
    DropPendingPrefix(newline - pending_input + 1);
    discarding = 0;
  }
  char *newline = static_cast<char *>(memchr(pending_input, '\n', pending_length));
  if (newline) {
    size_t length = newline - pending_input;
    TakeLine(line, length, length + 1);
    return 1;
  }
  if (pending_length > line_limit) {
    // No newline within the limit: cut here and drop the rest of the line.
    TakeLine(line, pending_length, pending_length);
    discarding = 1;
    return 1;
  }
  return 0;
}

int PendingHasLine() {
  return has_returned_line || (!discarding && memchr(pending_input, '\n', pending_length) != nullptr);
}

}  // namespace

void BeginCommandFile(FILE *file, int kind) {
  FollowInputStream();
  if (input_stream != stdin) {
    if (input_stream == command_file) fclose(input_stream);
    ClearPending();
  } else {
    memcpy(held_input, pending_input, pending_length + 1);
    held_length = pending_length;
    ClearPending();
  }
  discarding = 0;
  input_stream = file;
  pending_stream = file;
  command_file = file;
  command_kind = kind;
  RecordEnteredFile(file);
}

int CommandFileEntered(int fd) {
  FileIdentity identity;
  if (!ReadFileIdentity(fd, &identity)) return 0;
  int known = entered_count < command_file_chain_limit ? entered_count : command_file_chain_limit;
  for (int i = 0; i < known; i++)
    if (entered_known[i] && SameFileIdentity(entered_files[i], identity)) return 1;
  return 0;
}

int CommandFilesInARow() { return entered_count; }

void ReturnToStandardInput() {
  FollowInputStream();
  entered_count = 0;
  if (input_stream == stdin) return;
  fclose(input_stream);
  if (input_stream == command_file) command_file = nullptr;
  input_stream = stdin;
  pending_stream = stdin;
  memcpy(pending_input, held_input, held_length + 1);
  pending_length = held_length;
  held_length = 0;
  discarding = 0;
}

bool RefillInputBuffer() {
  FollowInputStream();
  if (input_stream == stdin && SpillHasText()) {
    if (pending_length == pending_capacity) return true;  // its text is taken first
    RefillFromSpill();
    return true;
  }
  if (input_stream == stdin && standard_input_ended) return false;
  size_t room = pending_capacity - pending_length;
  if (room > read_chunk) room = read_chunk;
  if (room == 0) return true;  // the buffer is full; its text is taken first
  long got = ReadDescriptor(fileno(input_stream), pending_input + pending_length, room);
  if (got > 0) {
    pending_length += static_cast<size_t>(got);
    pending_input[pending_length] = 0;
    return true;
  }
  if (got < 0 && input_stream == stdin) {
    StandardInputUnreadable();
  }
  if (got < 0) {
    // A command file that fails ends there; the session goes on.
    EmitMessage(4095, "ERROR!  command file is unreadable, back to standard input.\n");
    ClearPending();
    discarding = 0;
    ReturnToStandardInput();
    return false;
  }
  // The end of the stream. A last line without its newline is still a whole
  // line, and it is handed out before the input moves to another stream.
  if (pending_length > 0 && !discarding && pending_input[pending_length - 1] != '\n') {
    pending_input[pending_length++] = '\n';
    pending_input[pending_length] = 0;
    return true;
  }
  // Whole lines read before the end are still handed out.
  if (discarding) ClearPending();
  discarding = 0;
  if (input_stream == stdin)
    standard_input_ended = 1;
  else
    ReturnToStandardInput();
  return false;
}

int FetchInputLine(int wait, char *line) {
  line[0] = 0;
  FollowInputStream();
  if (TakeBufferedLine(line)) return 1;
  if (wait) {
    for (;;) {
      if (!RefillInputBuffer()) return -1;
      if (TakeBufferedLine(line)) return 1;
    }
  }
  if (input_stream == stdin && SpillHasText()) {
    RefillInputBuffer();
    return TakeBufferedLine(line);
  }
  if (input_stream == stdin && standard_input_ended) return -1;
  if (!DescriptorReadable(fileno(input_stream))) return 0;
  if (!RefillInputBuffer()) return input_stream == stdin && standard_input_ended ? -1 : 0;
  return TakeBufferedLine(line);
}

int FetchInputChar() {
  FollowInputStream();
  if (has_returned_line) {
    // A handed-back line is read whole or not at all: its first character
    // goes, the rest stays a line.
    const char c = returned_line[0];
    memmove(returned_line, returned_line + 1, strlen(returned_line));
    if (!c) {
      has_returned_line = 0;
      return '\n';
    }
    return static_cast<unsigned char>(c);
  }
  while (pending_length == 0) {
    if (input_stream == stdin && standard_input_ended) return -1;
    if (!RefillInputBuffer()) return -1;
  }
  const char c = pending_input[0];
  DropPendingPrefix(1);
  if (c == '\n') discarding = 0;
  return static_cast<unsigned char>(c);
}

int PollInputAvailable() {
  // An analysis has no limit of its own: batch mode or not, only a line or
  // the end of the input ends it.
  if (batch_mode && !(analyze_mode && pondering)) return 0;
  FollowInputStream();
  int fd = fileno(input_stream);
  int from_stdin = input_stream == stdin;
  if (!xboard_mode && !ics_mode && !DescriptorIsTerminal(fd)) {
    // A scripted session. During the program's own search its lines wait
    // (buffered, so that the end can be seen); the end of the input stops
    // the search. A ponder or analysis search ends at the next line.
    if (!pondering || thinking) {
      // A suite or annotation run reports on its searches: they run to
      // their own limits, and the input is read once the command is done.
      if (command_runs_to_end) return 0;
      if (from_stdin && !standard_input_ended && DescriptorReadable(fd)) {
        if (pending_length < pending_capacity && !SpillHasText())
          RefillInputBuffer();
        else
          SpillStandardInput();
      }
      if (from_stdin && standard_input_ended) stop_search_flag = 1;
      return 0;
    }
    if (PendingHasLine() || (from_stdin && SpillHasText())) return 1;
    if (from_stdin && standard_input_ended) {
      stop_search_flag = 1;
      return 0;
    }
    return DescriptorReadable(fd);
  }
  if (PendingHasLine() || (from_stdin && SpillHasText())) return 1;
  if (from_stdin && standard_input_ended) {
    stop_search_flag = 1;
    return 0;
  }
  return DescriptorReadable(fd);
}

int SplitIntoArguments(const char *line, char **words, const char *delimiters) {
  char work[input_line_size];
  snprintf(work, sizeof work, "%s", line);
  for (int i = 0; i < arg_word_limit; i++) words[i][0] = 0;
  int count = 0;
  char *save = nullptr;
  for (char *token = strtok_r(work, delimiters, &save); token && count < arg_word_limit;
       token = strtok_r(nullptr, delimiters, &save)) {
    snprintf(words[count], arg_word_size, "%s", token);
    count++;
  }
  return count;
}

int CountSlashes(const char *text) {
  int count = 0;
  for (; *text; text++)
    if (*text == '/') count++;
  return count;
}

void ReturnLineToInput(const char *line) {
  FollowInputStream();
  snprintf(returned_line, sizeof returned_line, "%s", line);
  has_returned_line = 1;
}

void TrustInputLine() {
  snprintf(trusted_line, sizeof trusted_line, "%s", input_line);
  trust_pending = 1;
}

int TakeInputLineTrust() {
  int trusted = trust_pending && !strcmp(trusted_line, input_line);
  trust_pending = 0;
  return trusted;
}

void AllocateArgWords() {
  static char word_buffers[arg_word_limit][arg_word_size];
  if (arg_words[0]) return;
  for (int i = 0; i < arg_word_limit; i++) arg_words[i] = word_buffers[i];
}
