// What record_game does to the pool; its printed lines are checked end to end.
#include <gtest/gtest.h>

#include <limits>

#include "elo_system.h"

namespace vorn {

namespace {

constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

// Unnamed arguments leave zero counters and a default rating, so a case spells out just the values
// it is about.
Player player(std::string id, uint32_t wins = 0, uint32_t losses = 0, uint32_t ties = 0,
              Rating rating = {}) {
  return Player{std::move(id), wins, losses, ties, rating};
}

TEST(RecordGameTest, RefusalsLeaveThePoolAsItWas) {
  struct Case {
    PlayerList players;
    const char* id1;
    const char* id2;
  };
  const Case cases[] = {
      {{}, "alice", "bob"},
      {{player("alice")}, "alice", "bob"},
      {{player("alice")}, "bob", "alice"},
      {{player("alice")}, "alice", "alice"},
      {{player("alice")}, "zed", "zed"},
      {{player("alice"), player("bob")}, "Alice", "bob"},  // ids match byte for byte
  };
  for (const Case& c : cases) {
    for (VsResult result : {VsResult::gt, VsResult::lt, VsResult::eq}) {
      EloSystem pool{c.players};
      EXPECT_TRUE(pool.record_game(c.id1, result, c.id2).has_value());
      EXPECT_EQ(pool, EloSystem{c.players}) << c.id1 << " vs " << c.id2;
    }
  }
}

TEST(RecordGameTest, CountsTheOutcomeAndStoresBothNewRatings) {
  struct Case {
    VsResult result;
    // The outcome as the first-named player sees it: `lt` with alice first is her loss and bob's
    // win.
    glicko2::Outcome outcome;
    Player first_after;
    Player second_after;
  };
  // Alice starts at 3 wins, 2 losses, 1 tie and bob at zero, so `gt` must give 4, 2, 1 and 0, 1,
  // 0.
  const Case cases[] = {
      {VsResult::gt, glicko2::Outcome::kWin, player("alice", 4, 2, 1), player("bob", 0, 1, 0)},
      {VsResult::lt, glicko2::Outcome::kLoss, player("alice", 3, 3, 1), player("bob", 1, 0, 0)},
      {VsResult::eq, glicko2::Outcome::kDraw, player("alice", 3, 2, 2), player("bob", 0, 0, 1)},
  };
  // Differs from bob's default rating, so mixing up the two players' ratings would show.
  const Rating alice_rating{1612.5, 80.25, 0.0581};
  for (const Case& c : cases) {
    EloSystem pool{{player("alice", 3, 2, 1, alice_rating), player("bob")}};
    ASSERT_TRUE(pool.record_game("alice", c.result, "bob").has_value());
    // Both expected ratings come from one call on the ratings before the game. Rating bob against
    // alice's already updated rating would not match.
    auto expected = glicko2::rate_game(alice_rating, Rating{}, c.outcome);
    ASSERT_TRUE(expected.has_value());
    Player first = c.first_after, second = c.second_after;
    first.rating = expected->first;
    second.rating = expected->second;
    EXPECT_EQ(pool, (EloSystem{{first, second}}));
  }
}

// The first-named player may stand anywhere in the pool; other players keep
// every value and the pool keeps its order.
TEST(RecordGameTest, PoolOrderDoesNotMatterAndBystandersStay) {
  // Carol's values are all her own and she stands between the two players, so an update at a wrong
  // index would change her or leave one of them as they were.
  const Player carol = player("carol", 7, 1, 0, {1720.0, 95.0, 0.059});
  const Player alice = player("alice", 0, 0, 0, {1400.0, 200.0, 0.06});
  const Player bob = player("bob");

  EloSystem forward{{alice, carol, bob}};
  EloSystem backward{{bob, carol, alice}};
  ASSERT_TRUE(forward.record_game("alice", VsResult::lt, "bob").has_value());
  ASSERT_TRUE(backward.record_game("alice", VsResult::lt, "bob").has_value());

  // The pools mirror each other, so index 0 of one and index 2 of the other are the same player
  // and must end equal.
  EXPECT_EQ(forward.players[0], backward.players[2]);
  EXPECT_EQ(forward.players[2], backward.players[0]);
  EXPECT_EQ(forward.players[1], carol);
  EXPECT_EQ(backward.players[1], carol);
  EXPECT_EQ(forward.players[0].id, "alice");
  EXPECT_EQ(forward.players[0].losses, 1u);
}

// One more on a full uint32_t would wrap to 0. Each case fills one counter that its result would
// raise, on either the first or the second player.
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
    Status status = pool.record_game("alice", c.result, "bob");
    ASSERT_FALSE(status.has_value()) << c.cause;
    EXPECT_EQ(status.error().message(), "Failed to record the game");
    EXPECT_EQ(status.error().causes(), std::vector<std::string>{c.cause});
    // Where bob's losses are full, alice's wins still had room. Her unchanged entry shows that a
    // game is recorded for both players or for neither.
    EXPECT_EQ(pool, (EloSystem{{c.first, c.second}}));
  }
}

TEST(RecordGameTest, CountersAtTheirMaximumThatTheGameDoesNotTouchAreFine) {
  // With `gt` just alice's wins and bob's losses rise, and both start at 0, so the four full
  // counters must not block the game.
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
    // All counters are zero, so the refusal can come from the ratings alone.
    const EloSystem before{{player("alice", 0, 0, 0, first), player("bob", 0, 0, 0, second)}};
    EloSystem pool = before;
    Status status = pool.record_game("alice", VsResult::gt, "bob");
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "Failed to record the game");
    EXPECT_EQ(pool, before);
  }
}

}  // namespace

}  // namespace vorn
