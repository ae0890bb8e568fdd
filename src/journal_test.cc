#include "journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

using fs::JournalBinding;

const JournalBinding kBinding = {0x1a2b, 19, 0x0123456789abcdef, 400, 0xfedcba9876543210};

// A journal's name gives back what it was bound to; only the one spelling
// vorn gives names a journal, and of that file only.
TEST(JournalTest, NamesBindAJournalToItsFileAndTexts) {
  const std::string name = fs::journal_name("elo_data.json", kBinding);
  EXPECT_EQ(name, ".elo_data.json.pending-1a2b-13-0123456789abcdef-190-fedcba9876543210");
  EXPECT_EQ(fs::journal_binding(name, "elo_data.json"), kBinding);
  for (const std::string& other : std::vector<std::string>{
           ".elo_data.json.pending",
           ".elo_data.json.pending-",
           fs::journal_name("config.json", kBinding),
           ".elo_data.json.pending-1A2B-13-0123456789abcdef-190-fedcba9876543210",
           ".elo_data.json.pending-01a2b-13-0123456789abcdef-190-fedcba9876543210",
           ".elo_data.json.pending-1a2b-13-123456789abcdef-190-fedcba9876543210",
           ".elo_data.json.pending-1a2b-13-0123456789abcdef-190-fedcba98765432100",
           ".elo_data.json.pending-1a2b-13-0123456789abcdef-190",
           name + "-1",
           name + ".tmp",
       }) {
    EXPECT_FALSE(fs::journal_binding(other, "elo_data.json")) << other;
  }
}

// The mark starts with a NUL, lies within both texts, and tells journals
// apart, though they were made from one text.
TEST(JournalTest, TheMarkLiesWithinBothTextsAndNamesItsJournal) {
  EXPECT_EQ(fs::mark_length(kBinding), fs::kMarkBytes);
  std::string mark = fs::journal_mark(kBinding);
  ASSERT_EQ(mark.size(), fs::kMarkBytes);
  EXPECT_EQ(mark[0], '\0');
  JournalBinding sibling = kBinding;
  sibling.new_hash ^= 1;
  EXPECT_NE(fs::journal_mark(sibling), mark);
  JournalBinding short_old = kBinding;
  short_old.old_size = 4;
  JournalBinding short_new = kBinding;
  short_new.new_size = 0;
  EXPECT_EQ(fs::journal_mark(short_old).size(), 4u);
  EXPECT_EQ(fs::journal_mark(short_new), "");
}

}  // namespace
}  // namespace vorn
