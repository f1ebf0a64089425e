// The console "." display of the search tree: per ply the moves left and
// the moves of the list, and the lines of the blocks that share a split.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "core/iterate.h"
#include "core/search_display.h"
#include "core/smp.h"
#include "tests/unit/test_support.h"

namespace {

// Ply p's list gets `total` moves of which `left` are still nonzero.
void SetPlyList(SearchBlock *block, int ply, int total, int left) {
  PackedMove *start = block->move_ends[ply - 1];
  for (int i = 0; i < total; i++) start[i] = i < left ? PackMove(12, 28, pawn, 0, 0) : 0;
  block->move_ends[ply] = start + total;
}

class TreeState : public ::testing::Test {
 protected:
  SearchBlock *block = nullptr;
  void SetUp() override {
    block = EngineBlock();
    block->move_ends[1] = block->move_buffer;
    block->helper_count = 0;
    block->split_ply = 1;
    for (auto &child : block->children) child = nullptr;
    root_list_count = 3;
    for (int i = 0; i < 3; i++) root_list[i].flags = 0;
    root_list[0].flags = root_searched;
  }
  void TearDown() override {
    block->helper_count = 0;
    for (auto &child : block->children) child = nullptr;
    thread_limit = 0;
    root_list_count = 0;
  }
};

TEST_F(TreeState, OneThread) {
  SetPlyList(block, 2, 5, 3);
  SetPlyList(block, 3, 4, 4);
  EXPECT_EQ(CaptureStdout([&] { ShowSearchTreeState(block, 1, 0, 3); }), "1:2/3  2:3/5  3:4/4  \n");
  // At ply 1 only the root list shows.
  EXPECT_EQ(CaptureStdout([&] { ShowSearchTreeState(block, 1, 0, 1); }), "1:2/3  \n");
}

TEST_F(TreeState, BreaksAfterEveryEighthPly) {
  for (int ply = 2; ply <= 10; ply++) SetPlyList(block, ply, 2, 1);
  EXPECT_EQ(CaptureStdout([&] { ShowSearchTreeState(block, 1, 0, 10); }),
            "1:2/3  2:1/2  3:1/2  4:1/2  5:1/2  6:1/2  7:1/2  8:1/2  \n9:1/2  10:1/2  \n");
}

TEST_F(TreeState, ListNotYetMadeCountsAsEmpty) {
  SetPlyList(block, 2, 5, 3);
  // The node just entered at ply 3 still has the end of an older, longer list.
  block->move_ends[3] = block->move_ends[2] - 2;
  EXPECT_EQ(CaptureStdout([&] { ShowSearchTreeState(block, 1, 0, 3); }), "1:2/3  2:3/5  3:0/0  \n");
}

TEST_F(TreeState, HelpersFollowUnderTheSplitPly) {
  SetPlyList(block, 2, 5, 3);
  SetPlyList(block, 3, 4, 2);
  SetPlyList(block, 4, 6, 6);
  auto first = std::make_unique<SearchBlock>();
  auto second = std::make_unique<SearchBlock>();
  int index = 0;
  for (SearchBlock *child : {first.get(), second.get()}) {
    child->thread_index = index++;
    child->move_ends[3] = child->move_buffer;
    SetPlyList(child, 4, 7, index + 1);
    SetPlyList(child, 5, 3, 3);
  }
  block->split_ply = 3;
  block->helper_count = 2;
  thread_limit = 2;
  block->children[0] = first.get();
  block->children[1] = second.get();
  // Block 0 stops at its split ply; each helper shows the ply after it, one
  // ply only, indented so that it starts under that ply.
  std::string expected = "1:2/3  2:3/5  3:2/4  \n";
  expected += std::string(21 - 6, ' ') + "[p 0] 4:2/7  \n";
  expected += std::string(21 - 6, ' ') + "[p 1] 4:3/7  \n";
  EXPECT_EQ(CaptureStdout([&] { ShowSearchTreeState(block, 1, 0, 5); }), expected);
}

// A root split: block 0's line ends with the root item, and the helpers
// show ply 2 under it.
TEST_F(TreeState, HelpersOfARootSplit) {
  SetPlyList(block, 2, 5, 3);
  auto first = std::make_unique<SearchBlock>();
  auto second = std::make_unique<SearchBlock>();
  int index = 0;
  for (SearchBlock *child : {first.get(), second.get()}) {
    child->thread_index = index++;
    child->move_ends[1] = child->move_buffer;
    SetPlyList(child, 2, 9, index);
  }
  block->split_ply = 1;
  block->helper_count = 2;
  thread_limit = 2;
  block->children[0] = first.get();
  block->children[1] = second.get();
  EXPECT_EQ(CaptureStdout([&] { ShowSearchTreeState(block, 1, 0, 4); }),
            "1:2/3  \n [p 0] 2:1/9  \n [p 1] 2:2/9  \n");
}

}  // namespace
