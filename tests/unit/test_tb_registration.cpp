// Registration of table files on a path list, in temporary directories, and
// the material signatures.
#define _FILE_OFFSET_BITS 64
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include "platform/table_files.h"
#include "tablebases/tb_compressed.h"
#include "tablebases/tb_descriptors.h"
#include "tablebases/tb_registration.h"
#include "tests/unit/tb_files.h"
#include "tools/tablebase_generator/tbgen_encoder.h"

extern bool drive_check_enabled;

namespace {

using tbfiles::MakeDirectory;
using tbfiles::WriteFile;

using tbfiles::Entries;
int Number(const char *name) { return tbfiles::TableNumber(name); }
const char *Part(const char *name, int slot, int part = 0) { return tablebase_descriptors[Number(name)].partName[slot][part]; }
std::string PartText(const char *name, int slot, int part = 0) {
  const char *p = Part(name, slot, part);
  return p ? p : "(none)";
}

class TbRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::string root = tbfiles::EnterFreshDirectory();
    char name[32];
    snprintf(name, sizeof name, "case%d", serial++);
    MakeDirectory(root + "/" + name);
    ASSERT_EQ(chdir((root + "/" + name).c_str()), 0);
  }
  static int serial;
};
int TbRegistration::serial = 0;

TEST_F(TbRegistration, PathListsAndDirectories) {
  for (const char *d : {"a", "b", "c"}) MakeDirectory(d);
  WriteFile("a/kpk.nbw", Entries("kpk", 0));
  WriteFile("b/knk.nbw", Entries("knk", 0));
  WriteFile("c/kbk.nbw", Entries("kbk", 0));
  WriteFile("a/kqk.nbw", Entries("kqk", 0));
  WriteFile("b/kqk.nbb", Entries("kqk", 1));
  WriteFile("krk.nbb", Entries("krk", 1));
  EXPECT_EQ(SetUpTablebases("a;b,c"), 3);
  EXPECT_EQ(PartText("kpk", 0), "a\\kpk.nbw");
  EXPECT_EQ(PartText("knk", 0), "b\\knk.nbw");
  EXPECT_EQ(PartText("kbk", 0), "c\\kbk.nbw");
  // Slot 0 from the first directory, slot 1 only in the second.
  EXPECT_EQ(PartText("kqk", 0), "a\\kqk.nbw");
  EXPECT_EQ(PartText("kqk", 1), "b\\kqk.nbb");
  EXPECT_EQ(Part("krk", 1), nullptr);
  // An empty entry names the current directory.
  EXPECT_EQ(SetUpTablebases("a;;b"), 3);
  EXPECT_EQ(PartText("krk", 1), "krk.nbb");
  EXPECT_EQ(Part("kbk", 0), nullptr);  // a new set-up forgets the old list
  EXPECT_EQ(SetUpTablebases("nowhere"), 0);
  EXPECT_EQ(Part("kpk", 0), nullptr);
}

TEST_F(TbRegistration, SymmetricSplitAndReturnValue) {
  MakeDirectory("t");
  WriteFile("t/knkn.nbw", Entries("knkn", 0));
  WriteFile("t/knkn.nbb", 10);  // never opened: a wrong size would be fatal
  WriteFile("t/kppk.nbw", Entries("kppk", 0));
  EXPECT_EQ(SetUpTablebases("t"), 4);
  EXPECT_EQ(PartText("knkn", 0), "t\\knkn.nbw");
  MakeDirectory("five");
  WriteFile("five/kppkp.nbw", Entries("kppkp", 0));
  EXPECT_EQ(SetUpTablebases("five"), 5);
  EXPECT_EQ(Part("knkn", 1), nullptr);
  // Split parts stop at the first gap; unchecked sizes (16-bit entries).
  for (const char *p : {"t/krnkbn.0.nbw", "t/krnkbn.1.nbw", "t/krnkbn.3.nbw"}) WriteFile(p, 0);
  EXPECT_EQ(SetUpTablebases("t"), 6);
  EXPECT_EQ(TablePartCount(Number("krnkbn"), 0), 6);
  EXPECT_EQ(PartText("krnkbn", 0, 0), "t\\krnkbn.0.nbw");
  EXPECT_EQ(PartText("krnkbn", 0, 1), "t\\krnkbn.1.nbw");
  EXPECT_EQ(Part("krnkbn", 0, 2), nullptr);
  EXPECT_EQ(Part("krnkbn", 0, 3), nullptr);
}

TEST_F(TbRegistration, CompressedNameForms) {
  MakeDirectory("z");
  auto compressed = [](const char *path, long long entries) {
    tbfiles::WriteBytes(path, tbenc::Encode(std::vector<uint8_t>(size_t(entries), 3)));
  };
  compressed("z/kqk_nbw_emd", Entries("kqk", 0));
  compressed("z/krk.nbw.emd", Entries("krk", 0));
  compressed("z/krk_nbw.emd", Entries("krk", 0));
  compressed("z/kbknbw.emd", Entries("kbk", 0));
  compressed("z/knk_nbb.emd", Entries("knk", 1));
  WriteFile("z/knnknnnbw.emd", 100);  // not a form for tables after 145: never opened
  WriteFile("z/knkn.nbw", Entries("knkn", 0));  // a plain file comes before every compressed form
  WriteFile("z/knkn.nbw.emd", 100);
  u64 opened = compressed_files_opened;
  EXPECT_EQ(SetUpTablebases("z"), 4);
  EXPECT_EQ(PartText("kqk", 0), "z\\kqk_nbw_emd");
  EXPECT_EQ(PartText("krk", 0), "z\\krk.nbw.emd");
  EXPECT_EQ(PartText("kbk", 0), "z\\kbknbw.emd");
  EXPECT_EQ(PartText("knk", 1), "z\\knk_nbb.emd");
  EXPECT_EQ(Part("knnknn", 0), nullptr);
  EXPECT_EQ(PartText("knkn", 0), "z\\knkn.nbw");
  EXPECT_EQ(compressed_files_opened - opened, 4u);
  ASSERT_NE(tablebase_descriptors[Number("kqk")].partInfo[0][0], nullptr);
  EXPECT_EQ(tablebase_descriptors[Number("kqk")].partInfo[0][0]->block_count, 4);
  EXPECT_GT(decompression_memory, 0u);
}

TEST_F(TbRegistration, SignatureTrie) {
  MakeDirectory("s");
  WriteFile("s/kqk.nbw", Entries("kqk", 0));
  WriteFile("s/kpkp.nbw", Entries("kpkp", 0));
  SetUpTablebases("s");
  struct Case {
    int counts[10];
    int expected;
  } cases[] = {
      {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, Number("kqk")},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, -Number("kqk")},
      {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, -6},   // kpkp: always with colours exchanged
      {{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},    // no table of four pawns
      {{5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},    // five like men: beyond the trie
      {{0, 2, 0, 0, 0, 0, 2, 0, 0, 1}, 0},    // five men
      {{0, 0, 1, 1, 0, 0, 0, 1, 1, 0}, Number("krbkrb")},  // inserted by hand below
  };
  int krbkrb[10];
  ParseTableName(krbkrb, "krbkrb");
  InsertSignature(Number("krbkrb"), krbkrb);
  for (const Case &c : cases) EXPECT_EQ(LookupSignature(c.counts), c.expected);
  int counts[5];
  EXPECT_STREQ(CountPieceLetters(counts, "qrrkbn"), "kbn");
  EXPECT_EQ(counts[4], 1);
  EXPECT_EQ(counts[3], 2);
}

// Runs a set-up in a child process; its standard output and exit code.
std::pair<std::string, int> ChildSetUp(const char *paths) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return {"", -1};
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fd[1], 1);
    close(pipe_fd[0]);
    SetUpTablebases(paths);
    fflush(stdout);
    _exit(0);
  }
  close(pipe_fd[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fd[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(TbRegistration, DamagedFilesAreFatal) {
  MakeDirectory("TB");
  WriteFile("TB/krk.nbw", 27029);
  auto [out, code] = ChildSetUp("./TB");
  EXPECT_EQ(out, "*** ./TB\\krk.nbw corrupted 27030 27030 27029\n");
  EXPECT_EQ(code, 1);
  MakeDirectory("C");
  std::vector<uint8_t> file = tbenc::Encode(std::vector<uint8_t>(size_t(Entries("kqk", 0)), 1));
  file[10] ^= 1;
  tbfiles::WriteBytes("C/kqk.nbw.emd", file);
  auto [out2, code2] = ChildSetUp("C");
  EXPECT_EQ(out2, "*** Unable to read C\\kqk.nbw.emd - read error\n");
  EXPECT_EQ(code2, 1);
  MakeDirectory("D");
  tbfiles::WriteBytes("D/kqk.nbw.emd", tbenc::Encode(std::vector<uint8_t>(size_t(Entries("kqk", 0)), 1), true, 12));
  auto [out3, code3] = ChildSetUp("D");
  EXPECT_EQ(out3, "*** D\\kqk.nbw.emd: Unsupported block size 4096\n");
  EXPECT_EQ(code3, 1);
}

// The drive check: a drive that is not ready makes its files absent after
// one search of its root; a drive missing from the mask is not searched.
int root_searches = 0;
uint32_t FakeDrives() { return 1u << ('c' - 'a') | 1u << ('d' - 'a'); }
int FakeSearch(char letter) {
  root_searches++;
  return letter == 'c' ? drive_not_ready_error : 0;
}

TEST_F(TbRegistration, DrivesThatAreNotReady) {
  DriveProbe saved = drive_probe;
  bool saved_check = drive_check_enabled;
  drive_probe = {FakeDrives, FakeSearch};
  drive_check_enabled = true;
  root_searches = 0;
  EXPECT_EQ(SetUpTablebases("c:\\tb;C:\\more;x:\\tb"), 0);
  EXPECT_EQ(root_searches, 1);  // c searched once, x never
  root_searches = 0;
  SetUpTablebases("d:\\tb");
  EXPECT_EQ(root_searches, 1);  // checked once, then files are tried
  drive_probe = saved;
  drive_check_enabled = saved_check;
}

}  // namespace
