#include "written_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "elo_data.h"

namespace vorn {

namespace {

using namespace written_layout;

constexpr size_t kNone = std::string_view::npos;

std::string record(std::string_view id, std::string_view wins, std::string_view rating,
                   std::string_view deviation = "350.0") {
  return std::string(kRecordOpen) + std::string(id) + std::string(kAfterId) + std::string(wins) +
         std::string(kAfterWins) + "0" + std::string(kAfterLosses) + "0" + std::string(kAfterTies) +
         std::string(rating) + std::string(kAfterRating) + std::string(deviation) +
         std::string(kAfterDeviation) + "0.06" + std::string(kRecordClose);
}

std::string pool_of(const std::vector<std::string>& records) {
  std::string text(kPoolOpen);
  for (size_t i = 0; i < records.size(); ++i) text += (i > 0 ? "," : "") + records[i];
  return text + std::string(kPoolClose);
}

TEST(WrittenPoolTest, TheLayoutIsTheWritersOwn) {
  Player player{"a\"\\\n\x01\u00e9", 7, 0, 0, {1623.4567890123458, 350.0, 0.06}};
  EXPECT_EQ(to_json(EloSystem{{player}}),
            pool_of({record("a\\\"\\\\\\n\\u0001\u00e9", "7", "1623.4567890123458")}));
  EXPECT_EQ(to_json(EloSystem{}), kEmptyPool);
}

TEST(WrittenPoolTest, FindsTheFirstOfEachIdAndTheBestByRating) {
  std::vector<std::string> records = {record("a", "1", "1500.0"),      record("b", "2", "1600.5"),
                                      record("a", "3", "1700.0"),      record("c", "4", "1600.5"),
                                      record("d\\\"", "5", "1400.25"), record("e", "6", "1600.5")};
  std::string text = pool_of(records);
  std::vector<size_t> starts;
  for (size_t at = text.find(kRecordOpen); at != kNone; at = text.find(kRecordOpen, at + 1)) {
    starts.push_back(at);
  }
  ASSERT_EQ(starts.size(), records.size());
  std::vector<std::string_view> ids = {"a", "d\"", "nobody", "e"};
  // Equal ratings keep pool order: b before c before e.
  for (size_t parts : {1, 2, 3, 6}) {
    for (size_t threads : {1, 2, 4}) {
      auto pool = scan_written_pool(text, ids, 3, true, parts, threads);
      ASSERT_TRUE(pool.has_value()) << parts << " parts";
      EXPECT_EQ(pool->found, (std::vector<size_t>{starts[0], starts[4], kNone, starts[5]}));
      std::ranges::sort(pool->best);
      EXPECT_EQ(pool->best, (std::vector<size_t>{starts[1], starts[2], starts[3]}));
      EXPECT_EQ(pool->players, records.size());
      EXPECT_EQ(pool->array_end, text.size() - kPoolClose.size());
    }
  }
  auto all = scan_written_pool(text, {}, 100, false);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->best.size(), records.size());

  auto empty = scan_written_pool(kEmptyPool, ids, 5, true);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->players, 0u);
  EXPECT_EQ(empty->found, std::vector<size_t>(ids.size(), kNone));
  EXPECT_EQ(kEmptyPool[empty->array_end], ']');
}

// Texts a step from the written layout, each of which reads (or fails) by
// the general reader, are not taken here; the digits of numbers are held to
// the shortest only where asked.
TEST(WrittenPoolTest, TakesNothingButTheWrittenLayout) {
  const std::string kGood = pool_of({record("alice", "3", "1543.1417800478118"),
                                     record("bob", "0", "1500.0", "172.59606898098485")});
  ASSERT_TRUE(scan_written_pool(kGood, {}, 0, true).has_value());
  struct Case {
    std::string from, to;
    bool laid_out;  // taken when only the layout of numbers is checked
  };
  const Case cases[] = {
      {"\"alice\"", "\"al\\/ice\"", false},           // an escape the writer does not write
      {"\"alice\"", "\"al\\u0041ice\"", false},       // nor this one
      {"\"alice\"", "\"al\\u000Aice\"", false},       // a short form written long
      {"\"alice\"", "\"al\\u001Fice\"", false},       // uppercase hex
      {"\"alice\"", "\"al\tice\"", false},            // a raw control character
      {"\"alice\"", "\"al\xC3ice\"", false},          // not UTF-8
      {"\"alice\"", "\"al\xED\xA0\x80ice\"", false},  // an encoded surrogate
      {"\"wins\": 3", "\"wins\": 03", false},
      {"\"wins\": 3", "\"wins\": 4294967296", false},
      {"\"wins\": 3", "\"wins\": 3.0", false},
      {"\"wins\": 3", "\"wins\":  3", false},
      {"\"wins\": 3,", "\"wins\": 3 ,", false},
      {"1543.1417800478118", "1543.14178004781180", false},
      {"1543.1417800478118", "1543.1417800478119", true},    // not the shortest
      {"1543.1417800478118", "1543.14178004781181", false},  // past 17 digits
      {"1500.0", "1500", false},
      {"1500.0", "1.5e3", false},
      {"1500.0", "1500.00", false},
      {"      \"wins\"", "     \"wins\"", false},
      {"\"rating\": {", "\"rating\":{", false},
      {"\n    }\n  ]", "\n    }\n   ]", false},
      {"\"players\"", "\"pl\\u0061yers\"", false},
  };
  for (const Case& c : cases) {
    std::string text = kGood;
    size_t at = text.find(c.from);
    ASSERT_NE(at, kNone) << c.from;
    text.replace(at, c.from.size(), c.to);
    EXPECT_FALSE(scan_written_pool(text, {}, 0, true).has_value()) << c.to;
    EXPECT_EQ(scan_written_pool(text, {}, 0, false).has_value(), c.laid_out) << c.to;
  }
  // Before or after the document, a byte more or less.
  for (std::string text :
       {kGood + "\n", " " + kGood, kGood.substr(0, kGood.size() - 1),
        std::string("{\n  \"players\": [\n  ]\n}"), std::string("{\n  \"players\": []\n}\n")}) {
    EXPECT_FALSE(scan_written_pool(text, {}, 0, false).has_value()) << text;
  }
}

// Whatever the parts and threads, a text is taken or not as in one part,
// with the same findings; and a text taken is one the general reader reads.
TEST(WrittenPoolTest, PartsGiveWhatOnePartGives) {
  std::mt19937_64 rng(41);
  std::vector<std::string> records;
  for (int i = 0; i < 300; ++i) {
    records.push_back(
        record("p" + std::to_string(i % 250), std::to_string(rng() % 100),
               std::to_string(1000 + rng() % 1000) + "." + std::to_string(1 + rng() % 9)));
  }
  const std::string kText = pool_of(records);
  std::vector<std::string_view> ids = {"p7", "p249", "p3"};
  for (int round = 0; round < 300; ++round) {
    std::string text = kText;
    if (round > 0) {
      size_t at = rng() % text.size();
      if (round % 2) {
        text.insert(at, 1, ",\n {}\"\\0. "[rng() % 10]);
      } else {
        text.erase(at, 1);
      }
    }
    auto one = scan_written_pool(text, ids, 4, true, 1, 1);
    if (one) {
      ASSERT_TRUE(parse_elo_data(text).has_value()) << text;
    }
    for (size_t parts : {2, 5, 64}) {
      auto parted = scan_written_pool(text, ids, 4, true, parts, 3);
      ASSERT_EQ(parted.has_value(), one.has_value()) << parts << " parts, round " << round;
      if (!one) continue;
      EXPECT_EQ(parted->found, one->found);
      std::ranges::sort(parted->best);
      std::ranges::sort(one->best);
      EXPECT_EQ(parted->best, one->best);
      EXPECT_EQ(parted->players, one->players);
      EXPECT_EQ(parted->array_end, one->array_end);
    }
  }
}

}  // namespace

}  // namespace vorn
