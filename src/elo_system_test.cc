#include "elo_system.h"

#include <gtest/gtest.h>

namespace vorn {

namespace {

EloSystem pool_of(std::initializer_list<std::string> ids) {
  EloSystem pool;
  for (const std::string& id : ids) pool.players.push_back(Player{.id = id});
  return pool;
}

TEST(EloSystemTest, FindsTheFirstPlayerWithTheSameBytes) {
  EloSystem pool = pool_of({"alice", "Alice", "alice ", "alice"});
  pool.players[3].wins = 7;  // a hand-edited file may repeat an id
  EXPECT_EQ(pool.find("alice"), &pool.players[0]);
  EXPECT_EQ(pool.find("Alice"), &pool.players[1]);
  EXPECT_EQ(pool.find("alice "), &pool.players[2]);
  EXPECT_EQ(pool.find("ALICE"), nullptr);
  EXPECT_EQ(pool.find(" alice"), nullptr);
  EXPECT_EQ(pool.find(""), nullptr);
  const EloSystem& constant = pool;
  EXPECT_EQ(constant.find("Alice"), &pool.players[1]);
}

TEST(EloSystemTest, AddPlayerAppendsANewPlayerOnce) {
  EloSystem pool;
  for (std::string id : {"alice", "Alice", "alice "}) {
    EXPECT_EQ(pool.add_player(id), (PoolReport{{"Player with ID '" + id + "' added.\n"}, true}));
  }
  EloSystem before = pool;
  // A refusal changes nothing, so it needs no save to be true.
  EXPECT_EQ(pool.add_player("alice"),
            (PoolReport{{"Player with ID 'alice' already exists.\n"}, false}));
  EXPECT_EQ(pool, before);

  ASSERT_EQ(pool.players.size(), 3u);
  EXPECT_EQ(pool.players[1].id, "Alice");
  EXPECT_EQ(pool.players[2].id, "alice ");
  const Player& added = pool.players[0];
  EXPECT_EQ(added.id, "alice");
  EXPECT_EQ(added.wins + added.losses + added.ties, 0u);
  EXPECT_EQ(added.rating, (Rating{1500.0, 350.0, 0.06}));
}

}  // namespace

}  // namespace vorn
