// The input layer on real pipes: standard input of this test process is
// replaced by a pipe that each case writes into.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/search.h"
#include "interface/ponder.h"
#include "interface/input.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "tests/unit/test_support.h"

namespace {

// Standard input becomes the read end of a fresh pipe; write() feeds it.
class InputPipe : public ::testing::Test {
 protected:
  int writer = -1;

  void SetUp() override {
    AllocateArgWords();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(dup2(ends[0], 0), 0);
    close(ends[0]);
    writer = ends[1];
    clearerr(stdin);
    input_stream = stdin;
    standard_input_ended = 0;
    thinking = pondering = 0;
    xboard_mode = ics_mode = 0;
    batch_mode = 0;
    command_runs_to_end = 0;
    analyze_mode = 0;
    stop_search_flag = 0;
  }

  void TearDown() override {
    // Drain whatever a case left, so the next starts with nothing pending.
    CloseWriter();
    char line[input_line_size];
    while (FetchInputLine(1, line) >= 0) {
    }
    standard_input_ended = 0;
    stop_search_flag = 0;
  }

  void Send(const std::string &text) {
    ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseWriter() {
    if (writer >= 0) close(writer);
    writer = -1;
  }
  std::string Fetch(int wait, int expected_result) {
    char line[input_line_size];
    EXPECT_EQ(FetchInputLine(wait, line), expected_result);
    return line;
  }
};

TEST_F(InputPipe, CarriageReturnBecomesABlank) {
  Send("e4\r\n");
  EXPECT_EQ(Fetch(1, 1), "e4 ");
  EXPECT_EQ(SplitIntoArguments("e4 ", arg_words, " \t;"), 1);
  EXPECT_STREQ(arg_words[0], "e4");
}

TEST_F(InputPipe, TwoLinesOfOneReadNeedNoSecondRead) {
  Send("first\nsecond\n");
  EXPECT_EQ(Fetch(1, 1), "first");
  // Nothing more waits in the pipe, and it is still open: the polling form
  // can only answer from the buffer.
  EXPECT_EQ(Fetch(0, 1), "second");
  EXPECT_EQ(Fetch(0, 0), "");
}

TEST_F(InputPipe, PartialLineStaysBufferedWhilePolling) {
  Send("mo");
  EXPECT_EQ(Fetch(0, 0), "");
  EXPECT_EQ(Fetch(0, 0), "");
  Send("ve\n");
  EXPECT_EQ(Fetch(0, 1), "move");
}

TEST_F(InputPipe, EmptyLineGivesNoWords) {
  Send("\n");
  EXPECT_EQ(Fetch(1, 1), "");
  EXPECT_EQ(SplitIntoArguments("", arg_words, " \t;"), 0);
}

TEST_F(InputPipe, LastLineWithoutNewlineIsWholeThenTheEnd) {
  Send("one\ntwo");
  CloseWriter();
  EXPECT_EQ(Fetch(1, 1), "one");
  EXPECT_EQ(Fetch(1, 1), "two");
  EXPECT_EQ(Fetch(1, -1), "");
  EXPECT_EQ(standard_input_ended, 1);
  EXPECT_EQ(Fetch(0, -1), "");
}

TEST_F(InputPipe, OverLongLineIsCutAndItsRestDropped) {
  std::string longer(5000, 'x');
  Send(longer + "\nnext\n");
  testing::internal::CaptureStdout();
  std::string line = Fetch(1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR.  input line longer than 4095 characters, the rest is ignored.\n");
  EXPECT_EQ(line.size(), 4095u);
  EXPECT_EQ(line, std::string(4095, 'x'));
  // The rest of the long line is not taken for a line of its own.
  EXPECT_EQ(Fetch(1, 1), "next");
}

TEST_F(InputPipe, OverLongLineLargerThanTheBufferIsNeverTheEnd) {
  std::string huge(20000, 'y');
  Send(huge + "\nafter\n");
  CloseWriter();
  EXPECT_EQ(Fetch(1, 1), std::string(4095, 'y'));
  EXPECT_EQ(Fetch(1, 1), "after");
  EXPECT_EQ(Fetch(1, -1), "");
}

TEST_F(InputPipe, CommandFileEndReturnsToStandardInput) {
  Send("input cmds\nafter the file\n");
  EXPECT_EQ(Fetch(1, 1), "input cmds");
  // Standard input's next line is already buffered; the file comes first.
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  fputs("file one\nfile two", file);
  rewind(file);
  BeginCommandFile(file, command_file_input);
  EXPECT_EQ(Fetch(1, 1), "file one");
  EXPECT_EQ(Fetch(1, 1), "file two");  // no newline: still a whole line, not glued
  EXPECT_EQ(Fetch(1, -1), "");          // the file ended
  EXPECT_EQ(input_stream, stdin);
  EXPECT_EQ(standard_input_ended, 0);
  EXPECT_EQ(Fetch(1, 1), "after the file");
}

TEST_F(InputPipe, NestedCommandFileReplacesTheFirst) {
  FILE *first = tmpfile(), *second = tmpfile();
  fputs("a1\na2\n", first);
  fputs("b1\n", second);
  rewind(first);
  rewind(second);
  BeginCommandFile(first, command_file_input);
  EXPECT_EQ(Fetch(1, 1), "a1");
  int first_fd = fileno(first);
  BeginCommandFile(second, command_file_input);
  EXPECT_EQ(fcntl(first_fd, F_GETFD), -1);  // the replaced file was closed
  EXPECT_EQ(Fetch(1, 1), "b1");
  EXPECT_EQ(Fetch(1, -1), "");
  Send("stdin\n");
  EXPECT_EQ(Fetch(1, 1), "stdin");
}

TEST_F(InputPipe, ExitFromACommandFileKeepsStandardInputText) {
  Send("typed\nheld back\n");
  EXPECT_EQ(Fetch(1, 1), "typed");
  FILE *file = tmpfile();
  fputs("in file\nnever read\n", file);
  rewind(file);
  BeginCommandFile(file, command_file_input);
  EXPECT_EQ(Fetch(1, 1), "in file");
  ReturnToStandardInput();  // what "exit" does
  EXPECT_EQ(input_stream, stdin);
  EXPECT_EQ(Fetch(1, 1), "held back");
}

// The files entered since the input left standard input, known by identity
// (a file opened again under the same name is the same file); the list
// empties when the input comes back, whether at a file's end or by "exit".
TEST_F(InputPipe, EnteredCommandFilesAreKnownUntilStandardInputReturns) {
  char name[] = "/tmp/quorin_entered_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "one\n", 4), 4);
  close(fd);
  FILE *other = tmpfile();
  fputs("x\n", other);
  rewind(other);
  EXPECT_EQ(CommandFilesInARow(), 0);
  BeginCommandFile(fopen(name, "r"), command_file_input);
  BeginCommandFile(other, command_file_input);
  EXPECT_EQ(CommandFilesInARow(), 2);
  FILE *again = fopen(name, "r");
  EXPECT_EQ(CommandFileEntered(fileno(again)), 1);
  FILE *unrelated = tmpfile();
  EXPECT_EQ(CommandFileEntered(fileno(unrelated)), 0);
  EXPECT_EQ(Fetch(1, 1), "x");
  EXPECT_EQ(Fetch(1, -1), "");  // the end of the file: back to standard input
  EXPECT_EQ(CommandFilesInARow(), 0);
  EXPECT_EQ(CommandFileEntered(fileno(again)), 0);
  BeginCommandFile(again, command_file_input);
  EXPECT_EQ(CommandFilesInARow(), 1);
  ReturnToStandardInput();
  EXPECT_EQ(CommandFilesInARow(), 0);
  fclose(unrelated);
  unlink(name);
}

TEST_F(InputPipe, SplitLimitsWordsAndWordLength) {
  struct Case {
    std::string line;
    int words;
    size_t last_word_length;
  };
  std::string six_hundred;
  for (int i = 0; i < 600; i++) {
    char word[16];
    snprintf(word, sizeof word, "w%d ", i);
    six_hundred.append(word);
  }
  std::string long_word(200, 'z');
  const Case cases[] = {
      {six_hundred, 512, std::string("w511").size()},
      {std::string("setboard ").append(long_word), 2, 127},
      {"  ;; a\t=b;", 2, 1},
  };
  for (const Case &c : cases) {
    int count = SplitIntoArguments(c.line.c_str(), arg_words, " \t;=");
    EXPECT_EQ(count, c.words) << c.line.substr(0, 40);
    EXPECT_EQ(strlen(arg_words[count - 1]), c.last_word_length) << c.line.substr(0, 40);
  }
  EXPECT_STREQ(arg_words[1], "b");
}

TEST_F(InputPipe, SearchOnAPipeLetsLinesWaitAndStopsAtTheEnd) {
  // The program's own search: a waiting line is not offered.
  thinking = 1;
  Send("e5\n");
  EXPECT_EQ(PollInputAvailable(), 0);
  EXPECT_EQ(stop_search_flag.load(), 0);
  // A ponder search ends at the next line.
  thinking = 0;
  pondering = 1;
  EXPECT_EQ(PollInputAvailable(), 1);
  EXPECT_EQ(Fetch(0, 1), "e5");
  EXPECT_EQ(PollInputAvailable(), 0);
  // The end of standard input stops any search; lines sent before it are
  // still read afterwards.
  pondering = 0;
  thinking = 1;
  Send("d4\nquit\n");
  CloseWriter();
  EXPECT_EQ(PollInputAvailable(), 0);
  EXPECT_EQ(PollInputAvailable(), 0);
  EXPECT_EQ(stop_search_flag.load(), 1);
  thinking = 0;
  EXPECT_EQ(Fetch(1, 1), "d4");
  EXPECT_EQ(Fetch(1, 1), "quit");
  EXPECT_EQ(Fetch(1, -1), "");
  EXPECT_EQ(Fetch(0, -1), "");
}

TEST_F(InputPipe, SuiteSearchesOnAPipeReadNothing) {
  // A test suite's or an annotation's search: neither a queued line nor the
  // end of the input stops it; both wait for the command to end.
  command_runs_to_end = 1;
  thinking = 1;
  Send("d4\n");
  CloseWriter();
  EXPECT_EQ(PollInputAvailable(), 0);
  EXPECT_EQ(PollInputAvailable(), 0);
  EXPECT_EQ(stop_search_flag.load(), 0);
  EXPECT_EQ(standard_input_ended, 0);
  // A ponder or analysis search inside such a command still ends at a line.
  thinking = 0;
  pondering = 1;
  EXPECT_EQ(PollInputAvailable(), 1);
  pondering = 0;
  command_runs_to_end = 0;
  EXPECT_EQ(Fetch(1, 1), "d4");
  EXPECT_EQ(Fetch(1, -1), "");
  // Once the command is done a search stops at the end again.
  thinking = 1;
  EXPECT_EQ(PollInputAvailable(), 0);
  EXPECT_EQ(stop_search_flag.load(), 1);
}

TEST_F(InputPipe, ReturnedLineIsReadFirst) {
  Send("second\n");
  ReturnLineToInput("first");
  pondering = 1;
  EXPECT_EQ(PollInputAvailable(), 1);
  pondering = 0;
  EXPECT_EQ(Fetch(1, 1), "first");
  EXPECT_EQ(Fetch(1, 1), "second");
}

// Lines typed during a search, through the interpreter (xboard mode polls pipes).
class SearchInput : public InputPipe {
 protected:
  void SetUp() override {
    InputPipe::SetUp();
    EngineBlock();
    xboard_mode = 1;
    abort_reason = 0;
  }
  void TearDown() override {
    xboard_mode = 0;
    thinking = pondering = 0;
    abort_reason = 0;
    InputPipe::TearDown();
  }
  std::string Handle() {
    testing::internal::CaptureStdout();
    HandleInputDuringSearch(3);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(SearchInput, RefusedCommandsWaitOrStopTheSearch) {
  thinking = 1;
  Send("easy\nnoise 321\n");
  Handle();
  EXPECT_EQ(stop_search_flag.load(), 0);  // refused: "command not legal now."
  EXPECT_EQ(output_node_threshold, 321);  // allowed during a search
  output_node_threshold = 200000;
  // A command that changes the game stops the search and is run again later.
  Send("new\nnoise 5\n");
  Handle();
  EXPECT_EQ(stop_search_flag.load(), 1);
  EXPECT_EQ(abort_reason, 2);
  EXPECT_EQ(Fetch(1, 1), "new");
  EXPECT_EQ(Fetch(1, 1), "noise 5");
  new_game_pending = 0;
}

TEST_F(SearchInput, AnalysisIgnoresClocks) {
  analyze_mode = 1;
  pondering = 1;
  int clock = time_remaining;
  Send("timeleft 100\ntimeleft 6000 6000\n");
  // Echoed, and nothing else: no usage text, no clock set, the search goes on.
  EXPECT_EQ(Handle(), "White(1): timeleft 100\nWhite(1): timeleft 6000 6000\n");
  EXPECT_EQ(time_remaining, clock);
  EXPECT_EQ(stop_search_flag.load(), 0);
  // Outside analysis the line is the command.
  analyze_mode = 0;
  Send("timeleft 100\n");
  EXPECT_NE(Handle().find("usage:  timeleft"), std::string::npos);
}

TEST_F(SearchInput, EndOfInputStopsTheSearch) {
  thinking = 1;
  CloseWriter();
  Handle();
  EXPECT_EQ(stop_search_flag.load(), 1);
}

TEST_F(InputPipe, BatchModeNeverPolls) {
  batch_mode = 1;
  pondering = 1;
  Send("x\n");
  EXPECT_EQ(PollInputAvailable(), 0);
  batch_mode = 0;
  EXPECT_EQ(PollInputAvailable(), 1);
}

TEST_F(InputPipe, BatchModeStillEndsAnAnalysis) {
  // An analysis has no limit of its own: only input ends it.
  batch_mode = 1;
  analyze_mode = 1;
  pondering = 1;
  Send("exit\n");
  EXPECT_EQ(PollInputAvailable(), 1);
  EXPECT_EQ(Fetch(0, 1), "exit");
  CloseWriter();
  EXPECT_EQ(PollInputAvailable(), 1);  // the end of the input is waiting
  EXPECT_EQ(Fetch(0, -1), "");
  EXPECT_EQ(stop_search_flag.load(), 0);
  EXPECT_EQ(PollInputAvailable(), 0);
  EXPECT_EQ(stop_search_flag.load(), 1);
  // Any other search in batch mode reads nothing.
  stop_search_flag = 0;
  analyze_mode = 0;
  EXPECT_EQ(PollInputAvailable(), 0);
  EXPECT_EQ(stop_search_flag.load(), 0);
}

TEST_F(InputPipe, XboardModePollsThePipe) {
  xboard_mode = 1;
  EXPECT_EQ(PollInputAvailable(), 0);
  Send("time 100\n");
  EXPECT_EQ(PollInputAvailable(), 1);
  EXPECT_EQ(Fetch(0, 1), "time 100");
}

TEST_F(InputPipe, OnlyFetchedLinesAreTrusted) {
  Send("!echo typed\n");
  ASSERT_EQ(FetchInputLine(1, input_line), 1);
  EXPECT_EQ(TakeInputLineTrust(), 1);
  EXPECT_EQ(TakeInputLineTrust(), 0);  // taken once
  // A line written by a reader of a data file.
  Send("title\n");
  ASSERT_EQ(FetchInputLine(1, input_line), 1);
  snprintf(input_line, sizeof input_line, "!echo from a data file");
  EXPECT_EQ(TakeInputLineTrust(), 0);
  // A stream that is not a registered command file is a data file.
  FILE *data = tmpfile();
  fputs("!echo data\n", data);
  rewind(data);
  input_stream = data;
  ASSERT_EQ(FetchInputLine(1, input_line), 1);
  EXPECT_EQ(TakeInputLineTrust(), 0);
  ASSERT_EQ(FetchInputLine(1, input_line), -1);
  EXPECT_EQ(input_stream, stdin);
}

TEST(Input, CountSlashes) {
  EXPECT_EQ(CountSlashes("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR"), 7);
  EXPECT_EQ(CountSlashes("no slashes"), 0);
}

}  // namespace
