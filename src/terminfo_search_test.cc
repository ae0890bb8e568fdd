#include "terminfo_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing.h"

namespace vorn {

namespace {

namespace stdfs = std::filesystem;

using test::TempDir;
using test::TestTerminfoDatabase;

TEST(TerminfoSearchTest, NamesTheTerminal) {
  EXPECT_EQ(terminal_name({.term = "xterm"}), "xterm");
  EXPECT_EQ(terminal_name({.term = "", .msyscon = "mintty.exe"}), "");
  EXPECT_EQ(terminal_name({.msyscon = "mintty.exe"}), "msyscon");
  EXPECT_EQ(terminal_name({.msyscon = "cmd.exe"}), std::nullopt);
  EXPECT_EQ(terminal_name({}), std::nullopt);
}

TEST(TerminfoSearchTest, SearchesTheDirectoriesInOrder) {
  using Dirs = std::vector<std::string>;
  EXPECT_EQ(search_directories({.home = "/home/u"}),
            (Dirs{"/home/u/.terminfo", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                  "/boot/system/data/terminfo"}));
  EXPECT_EQ(search_directories({}), (Dirs{"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                          "/boot/system/data/terminfo"}));
  EXPECT_EQ(search_directories({.terminfo = "/t", .home = "/home/u"}),
            (Dirs{"/t", "/home/u/.terminfo", "/etc/terminfo", "/lib/terminfo",
                  "/usr/share/terminfo", "/boot/system/data/terminfo"}));
  // TERMINFO_DIRS replaces the default list; an empty entry is the system one.
  EXPECT_EQ(search_directories({.terminfo = "/t", .terminfo_dirs = "/a::/b:", .home = "/h"}),
            (Dirs{"/t", "/a", "/usr/share/terminfo", "/b", "/usr/share/terminfo"}));
  EXPECT_EQ(search_directories({.terminfo_dirs = ""}), (Dirs{"/usr/share/terminfo"}));
}

TEST(TerminfoSearchTest, FindsTheFirstExistingEntry) {
  TestTerminfoDatabase first, second;
  TempDir empty;
  auto vorn4 = parse_terminfo(first.compiled("vorn-4"));
  auto vorn8 = parse_terminfo(first.compiled("vorn-8"));
  ASSERT_TRUE(vorn4 && vorn8);
  // In the second directory vorn-4 holds the 8-colour entry, under the hex name.
  stdfs::create_directory(second.at("76"));
  stdfs::rename(second.at("v/vorn-8"), second.at("76/vorn-4"));
  stdfs::remove(second.at("v/vorn-4"));

  auto find = [&](std::string term, std::string terminfo, std::string dirs) {
    return find_description({.term = term, .terminfo = terminfo, .terminfo_dirs = dirs});
  };
  const std::string &a = first.path(), &b = second.path();
  const std::string& none = empty.path();
  EXPECT_EQ(find("vorn-4", a, b), vorn4);  // TERMINFO comes first
  EXPECT_EQ(find("vorn-4", none, b), vorn8);
  EXPECT_EQ(find("vorn-4", "/nonexistent", none + "::" + a), vorn4);
  EXPECT_EQ(find("vorn-nosuch", a, b), std::nullopt);
  // With no entry, a well-known name still gets the built-in description.
  EXPECT_EQ(find("xterm-nosuch", a, none), builtin_description("xterm"));
  EXPECT_EQ(find_description({.msyscon = "mintty.exe", .terminfo_dirs = none}),
            builtin_description("msyscon"));
  EXPECT_EQ(find_description({.terminfo_dirs = none}), std::nullopt);
  EXPECT_EQ(find("", a, none), std::nullopt);
}

TEST(TerminfoSearchTest, UnreadableEntryCountsAsNotFoundAndMalformedAsNone) {
  TempDir dir;
  TestTerminfoDatabase later;
  stdfs::create_directories(dir.at("x/xterm-odd"));  // exists, but reads fail
  std::ofstream(dir.at("x/xterm-bad")) << "not a compiled entry";
  stdfs::create_directory(later.at("x"));
  stdfs::copy_file(later.at("v/vorn-8"), later.at("x/xterm-odd"));
  stdfs::copy_file(later.at("v/vorn-8"), later.at("x/xterm-bad"));
  const std::string dirs = dir.path() + ":" + later.path();

  // The search stops at the first existing file; since it cannot be read the
  // name's built-in description applies, not the later entry.
  EXPECT_EQ(find_description({.term = "xterm-odd", .terminfo_dirs = dirs}),
            builtin_description("xterm"));
  // A malformed entry turns colour off, even for a well-known name.
  EXPECT_EQ(find_description({.term = "xterm-bad", .terminfo_dirs = dirs}), std::nullopt);
}

TEST(TerminfoSearchTest, NamesThatLeaveTheDatabaseAndFifosAreNotRead) {
  TestTerminfoDatabase dir;
  const std::string& dirs = dir.path();
  // "x/../../v/vorn-8" would reach a real entry through the "x" subdirectory.
  stdfs::create_directory(dir.at("x"));
  stdfs::create_directories(dir.at("x/x"));
  for (std::string term : {"x/../../v/vorn-8", ".", ".."}) {
    EXPECT_EQ(find_description({.term = term, .terminfo_dirs = dirs}), std::nullopt) << term;
  }
  // A FIFO in an entry's place would block a plain open; it counts as unreadable.
  ASSERT_EQ(::mkfifo(dir.at("x/xterm-fifo").c_str(), 0600), 0);
  EXPECT_EQ(find_description({.term = "xterm-fifo", .terminfo_dirs = dirs}),
            builtin_description("xterm"));
}

}  // namespace

}  // namespace vorn
