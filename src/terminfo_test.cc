#include "terminfo.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "testing.h"

namespace vorn {

namespace {

namespace stdfs = std::filesystem;

using test::read_whole_file;
using test::TestTerminfoDatabase;

TEST(TerminfoTest, ReadsSystemEntriesInBothNumberFormats) {
  // xterm-256color is stored with 32-bit numbers, linux with 16-bit ones.
  std::string xterm = read_whole_file("/lib/terminfo/x/xterm-256color");
  ASSERT_EQ(xterm.substr(0, 2), "\x1e\x02");
  EXPECT_EQ(
      parse_terminfo(xterm),
      (Terminfo{.colors = 256,
                .setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
                .setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m",
                .sgr0 = "\x1b(B\x1b[m",
                .sgr =
                    "%?%p9%t\x1b(0%e\x1b(B%;\x1b[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;"
                    "%?%p4%t;5%;%?%p7%t;8%;m",
                .op = "\x1b[39;49m"}));
  std::string linux_console = read_whole_file("/lib/terminfo/l/linux");
  ASSERT_EQ(linux_console.substr(0, 2), "\x1a\x01");
  auto linux_entry = parse_terminfo(linux_console);
  ASSERT_TRUE(linux_entry);
  EXPECT_EQ(linux_entry->colors, 8);
  EXPECT_EQ(linux_entry->setaf, "\x1b[3%p1%dm");
  EXPECT_EQ(linux_entry->sgr0, "\x1b[m\x0f");
}

TEST(TerminfoTest, ReadsEveryEntryOfTheSystemDatabase) {
  int entries = 0;
  for (const auto& file : stdfs::recursive_directory_iterator("/lib/terminfo")) {
    if (!file.is_regular_file()) continue;
    ++entries;
    EXPECT_TRUE(parse_terminfo(read_whole_file(file.path()))) << file.path();
  }
  EXPECT_GT(entries, 20);
}

TEST(TerminfoTest, ReadsTestTerminfoDatabase) {
  TestTerminfoDatabase dir;
  EXPECT_EQ(
      parse_terminfo(dir.compiled("vorn-4")),
      (Terminfo{.colors = 4, .setaf = "\x1b[3%p1%dm", .setab = "\x1b[4%p1%dm", .sgr0 = "\x1b[0m"}));
  EXPECT_EQ(
      parse_terminfo(dir.compiled("vorn-op")),
      (Terminfo{
          .colors = 8, .setaf = "\x1b[3%p1%dm", .setab = "\x1b[4%p1%dm", .op = "\x1b[39;49m"}));
  std::string direct = dir.compiled("vorn-direct");
  ASSERT_EQ(direct.substr(0, 2), "\x1e\x02");
  EXPECT_EQ(parse_terminfo(direct)->colors, 0x1000000);
}

// Offsets into an entry compiled from "vorn-8|eight colours": 12 header
// bytes, 21 name bytes, no booleans, a byte aligning the 14 numbers, then
// the string offsets.
constexpr size_t kNumbers = 12 + 21 + 1;
constexpr size_t kStringOffsets = kNumbers + 14 * 2;
// sgr0 is string 39, counting from zero, and each offset takes two bytes: 34 + 28 = 62 for the
// first offset, then 62 + 78 = 140. The sum depends on the length of the name line, so renaming
// vorn-8 or changing its description moves it.
constexpr size_t kSgr0Offset = kStringOffsets + 39 * 2;

// Stores the value low byte first, as the entry's 16-bit fields are laid out: -2 becomes FE FF,
// and 1000 becomes E8 03. The two bytes must already exist, as nothing grows the string.
void put_short(std::string& bytes, size_t at, int16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

TEST(TerminfoTest, RefusesDamagedEntries) {
  TestTerminfoDatabase dir;
  const std::string entry = dir.compiled("vorn-8");
  ASSERT_EQ(parse_terminfo(entry)->sgr0, "\x1b[0m");

  // Every truncation falls short of some table.
  for (size_t size = 0; size < entry.size(); ++size) {
    EXPECT_FALSE(parse_terminfo(entry.substr(0, size))) << size;
  }

  struct Damage {
    const char* what;
    size_t at;
    int16_t value;
  };
  std::vector<Damage> damages = {
      {"unknown magic", 0, 0x011B},
      {"negative name size", 2, -3},
      {"negative string count", 8, -1},
      {"more numbers than the file holds", 6, 2000},
      {"string offset past the table", kSgr0Offset, 1000},
      {"string offset below the markers", kSgr0Offset, -3},
  };
  for (const Damage& damage : damages) {
    std::string bytes = entry;
    put_short(bytes, damage.at, damage.value);
    EXPECT_FALSE(parse_terminfo(bytes)) << damage.what;
  }

  std::string unterminated = entry;
  unterminated.back() = 'x';  // the last string loses its NUL
  EXPECT_FALSE(parse_terminfo(unterminated));

  std::string oversized = entry + std::string(kMaxEntrySize, '\0');
  EXPECT_FALSE(parse_terminfo(oversized));
}

TEST(TerminfoTest, CancelledAndMissingCapabilitiesAreAbsent) {
  TestTerminfoDatabase dir;
  std::string entry = dir.compiled("vorn-8");
  put_short(entry, kSgr0Offset, -2);  // cancelled
  auto parsed = parse_terminfo(entry);
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->sgr0);
  EXPECT_EQ(parsed->setaf, "\x1b[3%p1%dm");

  // Too few numbers to reach colors: no colour count, still a valid entry.
  std::string short_numbers = dir.compiled("vorn-8");
  put_short(short_numbers, 6, 0);  // no numbers
  put_short(short_numbers, 8, 0);  // no strings
  put_short(short_numbers, 10, 0);
  short_numbers.resize(kNumbers);
  EXPECT_EQ(parse_terminfo(short_numbers), Terminfo{});
}

TEST(TerminfoTest, BuiltinDescriptionForWellKnownNames) {
  const Terminfo ansi{
      .colors = 8, .setaf = "\x1b[3%p1%dm", .setab = "\x1b[4%p1%dm", .sgr0 = "\x1b[0m"};
  for (const char* name :
       {"ansi", "Eterm", "eterm-color", "iterm2", "konsole-256color", "linux", "mrxvt", "msyscon",
        "rxvt-unicode", "screen.xterm", "tmux-256color", "xterm", "xterm-nosuch"}) {
    EXPECT_EQ(builtin_description(name), ansi) << name;
  }
  // These show the limits of the prefix match: it respects case, it starts at the front of the
  // name, and a name shorter than a known one, such as "ans" for "ansi", does not match.
  for (const char* name : {"", "dumb", "vt100", "XTERM", "Konsole", "my-xterm", "ans"}) {
    EXPECT_FALSE(builtin_description(name)) << name;
  }
}

TEST(TerminfoTest, ExpandsParameterisedCapabilities) {
  const std::string xterm_setaf =
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  const std::string xterm_sgr =
      "%?%p9%t\x1b(0%e\x1b(B%;\x1b[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;"
      "%?%p4%t;5%;%?%p7%t;8%;m";
  struct Case {
    std::string capability;
    std::vector<int32_t> params;
    std::string expanded;
  };
  // For xterm_setaf, 4 passes the test below 8 and gives "34"; 12 fails it but is below 16, so it
  // gives "9" and 12 - 8 = 4; 200 fails both and is written in full after "38;5;". In the format
  // cases, the colon in %:-3d and %:+d marks the sign as a flag, because %- and %+ alone are
  // operators.
  std::vector<Case> cases = {
      {"\x1b[3%p1%dm", {4}, "\x1b[34m"},
      {xterm_setaf, {4}, "\x1b[34m"},
      {xterm_setaf, {12}, "\x1b[94m"},
      {xterm_setaf, {200}, "\x1b[38;5;200m"},
      {xterm_sgr, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "\x1b(B\x1b[0m"},
      {xterm_sgr, {1, 0, 0, 0, 0, 1, 0, 0, 1}, "\x1b(0\x1b[0;1;7m"},
      {"\x1b[0;10%?%p1%t;7%;m%?%p9%t\x0e%e\x0f%;", {0, 0, 0, 0, 0, 0, 0, 0, 0}, "\x1b[0;10m\x0f"},
      {"plain, 100%%", {}, "plain, 100%"},
      {"\x1b[%i%p1%d;%p2%dH", {3, 4}, "\x1b[4;5H"},  // %i counts from one
      {"%i%p1%d", {2147483647}, "-2147483648"},
      {"%p1%p2%-%d", {7, 2}, "5"},  // the first pushed is the left operand
      {"%p1%p2%/%d,%p1%p2%m%d", {7, 2}, "3,1"},
      {"%p1%{0}%/%d", {7}, "0"},              // division by zero gives 0
      {"%p1%p2%*%d", {2147483647, 2}, "-2"},  // wraps instead of overflowing
      {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", {6, 3}, "2 7 5"},
      {"%p1%p2%A%d%p1%p2%O%d%p1%!%d%p1%~%d", {0, 5}, "011-1"},
      {"%p1%{5}%=%d%p1%{5}%>%d%p1%{5}%<%d", {5}, "100"},
      {"%p1%c%'A'%c", {66}, "BA"},
      {"%p1%PA%p2%Pz%gz%d%gA%d", {1, 2}, "21"},
      {"[%p1%3d][%p1%:-3d][%p1%03x][%p1%#o][%p1%X][%p1%.4d]",
       {10},
       "[ 10][10 ][00a][012][A][0010]"},
      {"%p1%:+d", {5}, "+5"},
      {"%?%p1%t1%e%p2%t2%e3%;", {0, 1}, "2"},  // else-if chain
      {"%?%p1%t1%e%p2%t2%e3%;", {0, 0}, "3"},
      {"%?%p1%t%?%p2%ta%eb%;%ec%;!", {1, 0}, "b!"},  // nested conditional
      {"%?%p1%t%?%p2%ta%eb%;%ec%;!", {0, 1}, "c!"},
      {"%p9%d", {}, "0"},  // missing parameters are zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_capability(c.capability, c.params), c.expanded)
        << testing::PrintToString(c.capability);
  }

  // The one parameter is 1, so a leading %p1 succeeds and the failure lies in what follows it. %d
  // and %t pop an empty stack, and %p1%+ has one operand where two are needed; parameters count
  // from 1, which rules out %p0.
  for (const char* broken : {"%", "%p", "%p0", "%d", "%p1%s", "%l", "%z", "%{12", "%'a", "%P",
                             "%g1", "%p1%1025d", "%p1%5.1025d", "%t", "%p1%+"}) {
    EXPECT_FALSE(expand_capability(broken, std::array<int32_t, 1>{1})) << broken;
  }
}

TEST(TerminfoTest, DropsPadding) {
  // Around each of these, "a" and "b" are all that is kept.
  for (const char* padding : {"$<5>", "$<0>", "$<1.5*>", "$<2/>", "$<5*/>", "$<5/*>", "$<5**//>",
                              "$<.5>", "$<5.>", "$<1.25>", "$<12345678901234567890>"}) {
    // The letters on both sides catch a removal that takes too much as well as one that takes too
    // little. The last number exceeds a signed 64-bit integer and is still padding.
    EXPECT_EQ(without_padding(std::string("a") + padding + "b"), "ab") << padding;
  }
  // None of these is padding: all is kept.
  for (const char* text : {"$",     "$$",    "100$",  "$5>",      "<5>",    "$ <5>",   "$<",
                           "$<5",   "$<>",   "$<.>",  "$<*>",     "$<*5>",  "$< 5>",   "$<5 >",
                           "$<5x>", "$<-1>", "$<+1>", "$<1.2.3>", "$<..5>", "$<5*.5>", "$<5/*5>"}) {
    EXPECT_EQ(without_padding(std::string("a") + text + "b"), std::string("a") + text + "b")
        << text;
  }

  struct Case {
    std::string capability;
    std::string kept;
  };
  std::vector<Case> cases = {
      {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
      {"$<5>>", ">"},
      {"$$<5>", "$"},
      // Padding left once another is removed goes too.
      {"$$<5><5>", ""},
      {"$<5$<1>>", ""},
      {"$<1$<2>.$<3>5*$<4>/>x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(without_padding(c.capability), c.kept) << testing::PrintToString(c.capability);
  }
}

TEST(TerminfoTest, ExpansionDropsPaddingAfterwards) {
  const std::string vt100_sgr =
      "\x1b[0%?%p1%p6%|%t;1%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;m%?%p9%t\x0e%e\x0f%;$<2>";
  struct Case {
    std::string capability;
    std::vector<int32_t> params;
    std::string expanded;
  };
  // The order matters here: "$<%p1%d>" is no padding as written and becomes "$<20>" only once
  // expanded, while -1 gives "$<-1>", whose minus sign keeps it as text.
  std::vector<Case> cases = {
      {vt100_sgr, {0, 0, 0, 0, 0, 0, 0, 0, 0}, "\x1b[0m\x0f"},
      {"\x1b[3%p1%dm$<5>", {4}, "\x1b[34m"},
      {"\x1b[3%p1%d$<1.5*>m", {4}, "\x1b[34m"},
      // Padding made by the expansion is padding all the same.
      {"$<%p1%d>", {20}, ""},
      {"%p1%c<2/>", {'$'}, ""},
      {"$<%p1%d>", {-1}, "$<-1>"},
      {"100%%$<5>", {}, "100%"},
      {"$%p1%d", {5}, "$5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_capability(c.capability, c.params), c.expanded)
        << testing::PrintToString(c.capability);
  }
}

}  // namespace

}  // namespace vorn
