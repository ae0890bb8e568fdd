// Standard output that cannot be written, end to end: a full device and a
// file size limit are failures, told on standard error with status 1, also
// where the change was saved and only its report was lost; a reader that has
// gone (a closed pipe) ends nothing, and every save still happens.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <optional>

#include "elo_data.h"
#include "harness.h"
#include "store_fixture.h"

namespace vorn {

namespace e2e {
namespace {

const std::string kNoSpace = by_system("No space left on device (os error 28)",
                                       "There is not enough space on the disk. (os error 112)");

// A sandbox with two projects, club (active, holding alice and bob) and other.
void make_two_projects(const Sandbox& sandbox) {
  run_ok(sandbox, {"init", "other"});
  run_ok(sandbox, {"init", "club"});
  run_ok(sandbox, {"add", "alice"});
  run_ok(sandbox, {"add", "bob"});
}

// What a command changes on disk, looked at once it has run.
struct Effect {
  std::vector<std::string> args;
  std::string report;  // its first line, as it prints it when it can
  std::function<void(const Sandbox&)> check_saved;
};

std::vector<Effect> effects() {
  auto config_names = [](std::optional<std::string> name) {
    return [name](const Sandbox& sandbox) {
      EXPECT_EQ(sandbox.read_file(kConfig), name ? config_naming(*name) : kNoActive);
    };
  };
  return {
      {{"add", "carol"},
       "Player with ID 'carol' added.",
       [](const Sandbox& sandbox) { EXPECT_EQ(read_pool(sandbox).players.back().id, "carol"); }},
      {{"vs", "alice", "gt", "bob"},
       "Game recorded!",
       [](const Sandbox& sandbox) { EXPECT_EQ(read_pool(sandbox).players[0].wins, 1u); }},
      {{"init", "new"},
       "Project 'new' has been initialized.",
       [](const Sandbox& sandbox) {
         EXPECT_EQ(sandbox.read_file(data_file("new")), pool_text({}));
       }},
      {{"activate", "other"}, "Project 'other' has been activated.", config_names("other")},
      {{"deactivate"}, "Project has been deactivated.", config_names(std::nullopt)},
      {{"delete", "other"}, "Project has been deactivated.", config_names(std::nullopt)},
  };
}

// Commands that change nothing, or print before any change: the report of a
// failed write is the whole story, and nothing is saved.
TEST(PosixOutputE2E, OutputOnAFullDeviceIsAFailure) {
  const std::string report =
      "Error: Failed to write to standard output\n\nCaused by:\n    " + kNoSpace + "\n";
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"head"},
           {"head", "1"},
           {"info", "alice"},
           {"info", "zed"},
           {"list"},
           {"whoami"},
           {"--help"},
           {"-V"},
           {"help", "vs"},
           {"add", "alice"},
           {"vs", "alice", "gt", "zed"},
       }) {
    Sandbox sandbox;
    make_two_projects(sandbox);
    auto before = snapshot(sandbox);
    expect_outcome(sandbox.run(Invocation{.args = args, .stdout_file = "/dev/full"}), "", report, 1,
                   testing::PrintToString(args));
    EXPECT_EQ(snapshot(sandbox), before) << testing::PrintToString(args);
  }
}

// A change saved, and its report lost: the status is 1, and standard error
// says that it was saved and which report was not written. The command goes
// no further than that report.
TEST(OutputE2E, SavedChangeWhoseReportCannotBeWrittenSaysSo) {
  for (const Effect& effect : effects()) {
    Sandbox sandbox;
    make_two_projects(sandbox);
    std::string label = testing::PrintToString(effect.args);
    expect_outcome(
        sandbox.run(Invocation{.args = effect.args, .stdout_file = "/dev/full"}), "",
        "Error: Saved, but the report could not be written: " + effect.report +
            "\n\nCaused by:\n    0: Failed to write to standard output\n    1: " + kNoSpace + "\n",
        1, label);
    effect.check_saved(sandbox);
  }
}

// A closed pipe, as in `vorn add carol | head -0`: every command runs to its
// end, saves included, and ends quietly with status 0.
TEST(OutputE2E, ClosedPipeEndsNothing) {
  for (const Effect& effect : effects()) {
    Sandbox sandbox;
    make_two_projects(sandbox);
    std::string label = testing::PrintToString(effect.args);
    expect_outcome(sandbox.run(Invocation{.args = effect.args, .stdout_closed = true}), "", "", 0,
                   label);
    effect.check_saved(sandbox);
  }
  Sandbox sandbox;
  make_two_projects(sandbox);
  run_ok(sandbox, {"deactivate"});
  // The later steps of init and delete run too.
  expect_outcome(sandbox.run(Invocation{.args = {"init", "new"}, .stdout_closed = true}), "", "",
                 0);
  EXPECT_EQ(sandbox.read_file(kConfig), config_naming("new"));
  expect_outcome(sandbox.run(Invocation{.args = {"delete", "other"}, .stdout_closed = true}), "",
                 "", 0);
  EXPECT_FALSE(sandbox.exists(kProjects + "/other"));
}

// A table larger than the file size limit lets through is not a success.
TEST(PosixOutputE2E, OutputBeyondAFileSizeLimitIsAFailure) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  EloSystem pool;
  for (int i = 0; i < 100000; ++i) pool.players.push_back(Player{.id = "p" + std::to_string(i)});
  sandbox.write_file(data_file("club"), to_json(pool));
  constexpr rlim_t kLimit = 1 << 20;
  expect_outcome(sandbox.run(Invocation{.args = {"head", "100000"},
                                        .stdout_file = sandbox.path("table"),
                                        .limits = {{RLIMIT_FSIZE, kLimit}}}),
                 "",
                 "Error: Failed to write to standard output\n\nCaused by:\n"
                 "    File too large (os error 27)\n",
                 1);
  EXPECT_EQ(sandbox.read_file("table").size(), kLimit);
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
