#include "elo_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

namespace vorn {

namespace {

constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

Player player(std::string id, uint32_t wins = 0, uint32_t losses = 0, uint32_t ties = 0,
              Rating rating = {}) {
  return Player{std::move(id), wins, losses, ties, rating};
}

EloSystem pool_of(std::initializer_list<std::string> ids) {
  EloSystem pool;
  for (const std::string& id : ids) pool.players.push_back(Player{.id = id});
  return pool;
}

TEST(EloSystemTest, FindsTheFirstPlayerWithTheSameBytes) {
  EloSystem pool = pool_of({"alice", "Alice", "alice ", "alice"});
  // Makes the two "alice" entries differ in content too; the lookup must still stop at index 0.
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

// What record_game does to the pool, and what it has to tell of it.

TEST(RecordGameTest, RefusalsLeaveThePoolAsItWas) {
  const std::string missing = "Both players must exist before recording a game.\n";
  const std::string themselves = "A player cannot play against themselves.\n";
  struct Case {
    PlayerList players;
    const char* id1;
    const char* id2;
    const std::string& refusal;
  };
  const Case cases[] = {
      {{}, "alice", "bob", missing},
      {{player("alice")}, "alice", "bob", missing},
      {{player("alice")}, "bob", "alice", missing},
      {{player("alice")}, "alice", "alice", themselves},
      {{player("alice")}, "zed", "zed", missing},
      {{player("alice"), player("bob")}, "Alice", "bob", missing},  // ids match byte for byte
  };
  for (const Case& c : cases) {
    for (VsResult result : {VsResult::gt, VsResult::lt, VsResult::eq}) {
      EloSystem pool{c.players};
      EXPECT_EQ(pool.record_game(c.id1, result, c.id2).value(), (PoolReport{{c.refusal}, false}))
          << c.id1 << " vs " << c.id2;
      EXPECT_EQ(pool, EloSystem{c.players}) << c.id1 << " vs " << c.id2;
    }
  }
}

// The lines of a recorded game, a change that the caller prints once saved.
TEST(RecordGameTest, TellsBothChanges) {
  EloSystem pool{{player("alice"), player("bob")}};
  EXPECT_EQ(
      pool.record_game("alice", VsResult::gt, "bob").value(),
      (PoolReport{{"Game recorded!\n", "Player alice ELO: 1500.00 -> 1662.31 (\u0394162.31)\n",
                   "Player bob ELO: 1500.00 -> 1337.69 (\u0394-162.31)\n"},
                  true}));
}

// The figures were worked out apart from this code, by a separate
// calculation of the same Glicko-2 steps and constants (as in glicko2_test),
// and are matched to twelve significant digits: exp and log may differ in
// their last bits between C libraries.
void expect_player(const Player& actual, const Player& expected) {
  auto near = [](double a, double e) { return std::abs(a - e) <= 1e-12 * std::abs(e); };
  EXPECT_EQ(actual.id, expected.id);
  EXPECT_EQ(actual.wins, expected.wins) << actual.id;
  EXPECT_EQ(actual.losses, expected.losses) << actual.id;
  EXPECT_EQ(actual.ties, expected.ties) << actual.id;
  EXPECT_TRUE(near(actual.rating.rating, expected.rating.rating) &&
              near(actual.rating.deviation, expected.rating.deviation) &&
              near(actual.rating.volatility, expected.rating.volatility))
      << actual.id << std::setprecision(17) << ": got {" << actual.rating.rating << ", "
      << actual.rating.deviation << ", " << actual.rating.volatility << "}";
}

TEST(RecordGameTest, CountsTheOutcomeAndStoresBothNewRatings) {
  struct Case {
    VsResult result;
    Player first_after;
    Player second_after;
  };
  const Case cases[] = {
      {VsResult::gt,
       player("alice", 4, 2, 1, {1622.1863388160898, 79.96167701449563, 0.05809953123539469}),
       player("bob", 0, 1, 0, {1372.4063607509895, 256.34923544347134, 0.05999889938629125})},
      {VsResult::lt,
       player("alice", 3, 3, 1, {1597.5605133367542, 79.96170043510477, 0.05810064938227411}),
       player("bob", 1, 0, 0, {1738.9891566692863, 256.3492376888702, 0.060000006019286865})},
      {VsResult::eq,
       player("alice", 3, 2, 2, {1609.8734314859723, 79.96166127819086, 0.05809877994073965}),
       player("bob", 0, 0, 1, {1555.6977563019452, 256.3492347189143, 0.059998542287832114})},
  };
  for (const Case& c : cases) {
    EloSystem pool{{player("alice", 3, 2, 1, {1612.5, 80.25, 0.0581}), player("bob")}};
    ASSERT_TRUE(pool.record_game("alice", c.result, "bob").has_value());
    ASSERT_EQ(pool.players.size(), 2u);
    expect_player(pool.players[0], c.first_after);
    expect_player(pool.players[1], c.second_after);
  }
}

// The first-named player may stand anywhere in the pool; other players keep
// every value and the pool keeps its order.
TEST(RecordGameTest, PoolOrderDoesNotMatterAndBystandersStay) {
  const Player carol = player("carol", 7, 1, 0, {1720.0, 95.0, 0.059});
  const Player alice = player("alice", 0, 0, 0, {1400.0, 200.0, 0.06});
  const Player bob = player("bob");

  EloSystem forward{{alice, carol, bob}};
  EloSystem backward{{bob, carol, alice}};
  ASSERT_TRUE(forward.record_game("alice", VsResult::lt, "bob").has_value());
  ASSERT_TRUE(backward.record_game("alice", VsResult::lt, "bob").has_value());

  EXPECT_EQ(forward.players[0], backward.players[2]);
  EXPECT_EQ(forward.players[2], backward.players[0]);
  EXPECT_EQ(forward.players[1], carol);
  EXPECT_EQ(backward.players[1], carol);
  EXPECT_EQ(forward.players[0].id, "alice");
  EXPECT_EQ(forward.players[0].losses, 1u);
}

TEST(RecordGameTest, RefusesAGameACounterCannotHold) {
  struct Case {
    Player first;
    Player second;
    VsResult result;
    const char* cause;
  };
  const Case cases[] = {
      {player("alice", kMax), player("bob"), VsResult::gt,
       "The wins counter of player 'alice' is at its maximum of 4294967295"},
      {player("alice"), player("bob", 0, kMax), VsResult::gt,
       "The losses counter of player 'bob' is at its maximum of 4294967295"},
      {player("alice", 0, kMax), player("bob"), VsResult::lt,
       "The losses counter of player 'alice' is at its maximum of 4294967295"},
      {player("alice"), player("bob", 0, 0, kMax), VsResult::eq,
       "The ties counter of player 'bob' is at its maximum of 4294967295"},
  };
  for (const Case& c : cases) {
    EloSystem pool{{c.first, c.second}};
    Result<PoolReport> status = pool.record_game("alice", c.result, "bob");
    ASSERT_FALSE(status.has_value()) << c.cause;
    EXPECT_EQ(status.error().message(), "Failed to record the game");
    EXPECT_EQ(status.error().causes(), std::vector<std::string>{c.cause});
    EXPECT_EQ(pool, (EloSystem{{c.first, c.second}}));
  }
}

TEST(RecordGameTest, CountersAtTheirMaximumThatTheGameDoesNotTouchAreFine) {
  EloSystem pool{{player("alice", 0, kMax, kMax), player("bob", kMax, 0, kMax)}};
  ASSERT_TRUE(pool.record_game("alice", VsResult::gt, "bob").has_value());
  EXPECT_EQ(pool.players[0].wins, 1u);
  EXPECT_EQ(pool.players[1].losses, 1u);
}

TEST(RecordGameTest, RefusesAGameWhoseRatingsCannotBeComputed) {
  const Rating vague{1500.0, 1e300, 0.06};  // an opponent's weight underflows to 0
  const Rating remote{std::numeric_limits<double>::max(), 350.0, 0.06};
  const std::pair<Rating, Rating> cases[] = {{vague, vague}, {remote, Rating{}}};
  for (const auto& [first, second] : cases) {
    const EloSystem before{{player("alice", 0, 0, 0, first), player("bob", 0, 0, 0, second)}};
    EloSystem pool = before;
    Result<PoolReport> status = pool.record_game("alice", VsResult::gt, "bob");
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "Failed to record the game");
    EXPECT_EQ(pool, before);
  }
}

}  // namespace

}  // namespace vorn
