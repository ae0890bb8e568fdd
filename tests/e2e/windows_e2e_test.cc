// What only the Windows build meets, run against vorn.exe under Wine and
// skipped elsewhere: names Windows cannot hold or tells apart only by case,
// backslashes, arguments beyond any code page, output without carriage
// returns, a data file held open by another program during a save, the
// profile directory as the home without HOME, and a home deeper than 260
// characters.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "store_fixture.h"

namespace vorn {

namespace e2e {
namespace {

class WindowsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!under_wine()) GTEST_SKIP() << "a case of the Windows build, run under Wine";
  }
};

TEST_F(WindowsE2E, NamesWindowsCannotHoldAreRefusedBeforeAnyEffect) {
  const std::string device = "must not be a reserved device name";
  const std::string end = "must not end in a dot or a space";
  struct Case {
    std::string name;
    std::string why;
  };
  std::vector<Case> cases = {
      {"CON", device},
      {"nul.txt", device},
      {"COM1", device},
      {"lpt9", device},
      {"COM\u00B9", device},
      {"conin$", device},
      {"club.", end},
      {"club ", end},
      {"a\\b", "must not contain '\\'"},
      {"a:b", "must not contain ':'"},
      {"q?", "must not contain '?'"},
  };
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  auto before = snapshot(sandbox);
  for (const Case& c : cases) {
    for (std::string command : {"init", "activate", "delete"}) {
      expect_outcome(
          sandbox.run({command, c.name}), "",
          "Error: Invalid project name '" + c.name + "': a project name " + c.why + ".\n", 1,
          command + " " + c.name);
    }
  }
  EXPECT_EQ(snapshot(sandbox), before);
}

// Windows names ignore case: club, Club and CLUB are one project, listed
// under the name it was made with, active under the name it was activated
// with.
TEST_F(WindowsE2E, NamesDifferingInCaseAreOneProject) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  expect_outcome(sandbox.run({"init", "Club"}), "", "Error: Project 'Club' already exists.\n", 1);
  expect_outcome(sandbox.run({"activate", "CLUB"}), "Project 'CLUB' has been activated.\n", "", 0);
  expect_outcome(sandbox.run({"whoami"}), "Active project: CLUB\n", "", 0);
  expect_outcome(sandbox.run({"add", "alice"}), "Player with ID 'alice' added.\n", "", 0);
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"}));
  expect_outcome(sandbox.run({"list"}), "Projects:\n  - club\n", "", 0);
  expect_outcome(sandbox.run({"delete", "CLUB"}),
                 "Project has been deactivated.\nProject 'CLUB' has been deleted.\n", "", 0);
  EXPECT_EQ(names_in(sandbox.path(kProjects)), std::vector<std::string>{});
}

TEST_F(WindowsE2E, BackslashesInIdsAreKeptAsTyped) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  expect_outcome(sandbox.run({"add", "a\\b"}), "Player with ID 'a\\b' added.\n", "", 0);
  expect_outcome(sandbox.run({"add", "C:\\x\\"}), "Player with ID 'C:\\x\\' added.\n", "", 0);
  expect_outcome(sandbox.run({"info", "a\\b"}),
                 "Player: a\\b | ELO: 1500 | Wins: 0 | Losses: 0 | Ties: 0\n", "", 0);
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"a\\\\b", "C:\\\\x\\\\"}));
}

// Wine hands the arguments on as UTF-16; vorn.exe reads them so and writes
// UTF-8 to pipes and files.
TEST_F(WindowsE2E, ArgumentsBeyondTheCodePageRoundTrip) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "caf\u00E9"});
  EXPECT_TRUE(sandbox.exists(kProjects + "/caf\u00E9/elo_data.json"));
  expect_outcome(sandbox.run({"whoami"}), "Active project: caf\u00E9\n", "", 0);
  const std::vector<std::string> ids = {"Zo\u00EB", "\u540D\u524D", "\U0001F3B2 die"};
  for (const std::string& id : ids) {
    expect_outcome(sandbox.run({"add", id}), "Player with ID '" + id + "' added.\n", "", 0, id);
  }
  EXPECT_EQ(sandbox.read_file(data_file("caf\u00E9")), pool_text(ids));
  Outcome game = sandbox.run({"vs", ids[1], "gt", ids[2]});
  EXPECT_EQ(game.status, 0) << game.err;
  EXPECT_TRUE(game.out.starts_with("Game recorded!\nPlayer " + ids[1] + " ELO: 1500.00 -> "))
      << game.out;
  expect_outcome(sandbox.run({"info", ids[0]}),
                 "Player: " + ids[0] + " | ELO: 1500 | Wins: 0 | Losses: 0 | Ties: 0\n", "", 0);
  Outcome head = sandbox.run({"head"});
  for (const std::string& id : ids)
    EXPECT_NE(head.out.find("\u2502 " + id), std::string::npos) << id;
}

// Standard output and error are written in binary mode, into pipes and
// files alike: a line ends in a line feed alone.
TEST_F(WindowsE2E, OutputHoldsLineFeedsOnly) {
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  run_ok(sandbox, {"add", "alice"});
  std::vector<Outcome> outcomes = {sandbox.run({"head"}), sandbox.run({"-h"}),
                                   sandbox.run({"info", "nobody"}), sandbox.run({"lst"}),
                                   sandbox.run(std::vector<std::string>{})};
  sandbox.write_file(".vorn/projects/club/elo_data.json", "{");
  outcomes.push_back(sandbox.run({"head"}));
  for (const Outcome& outcome : outcomes) {
    EXPECT_FALSE(outcome.out.empty() && outcome.err.empty());
    EXPECT_EQ(outcome.out.find('\r'), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err.find('\r'), std::string::npos) << outcome.err;
  }
  run_ok(sandbox, {"init", "other"});
  run_ok(sandbox, {"add", "bob"});
  sandbox.run(Invocation{.args = {"head"}, .stdout_file = sandbox.path("table")});
  std::string table = sandbox.read_file("table");
  EXPECT_TRUE(table.ends_with("\u2518\n")) << table;
  EXPECT_EQ(table.find('\r'), std::string::npos) << table;
  EXPECT_EQ(sandbox.read_file(data_file("other")).find('\r'), std::string::npos);
}

// A Windows program holding the data file open for `milliseconds`, sharing
// it as `sharing` says (r, w, d: read, write, delete), started and holding
// it when this returns.
class Holder {
 public:
  Holder(const Sandbox& sandbox, const std::string& sharing, int milliseconds)
      : sandbox_(sandbox),
        running_(sandbox.start(
            Invocation{.args = {shown_path(sandbox.path(data_file("club"))), sharing,
                                std::to_string(milliseconds), shown_path(sandbox.path("held"))},
                       .windows_helper = std::getenv("VORN_E2E_HOLDER")})) {}
  bool holding() const {
    for (int i = 0; i < 1000 && !sandbox_.exists("held"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sandbox_.exists("held");
  }
  int wait() { return running_.wait().status; }

 private:
  const Sandbox& sandbox_;
  Running running_;
};

// The report of a save that found the data file in use for all its tries:
// refused access (Wine's answer to a replace, whatever the reader shares)
// or a sharing violation.
bool in_use_report(const Sandbox& sandbox, const std::string& report) {
  const std::string head = "Error: Failed to create Elo data file at " +
                           quoted(sandbox.path(data_file("club"))) +
                           "\n\nCaused by:\n    0: the file stayed in use by another program "
                           "(tried 10 times, 50 ms apart)\n    1: ";
  std::string shown = comparable_report(report);
  return shown == comparable_report(head + "Access is denied. (os error 5)\n") ||
         shown == comparable_report(head +
                                    "The process cannot access the file because it is "
                                    "being used by another process. (os error 32)\n");
}

// A save while another program reads the data file: it succeeds, or fails
// with the clear error and the old pool whole; no temporary file is left.
TEST_F(WindowsE2E, SaveBesideAReaderHoldingTheDataFile) {
  ASSERT_NE(std::getenv("VORN_E2E_HOLDER"), nullptr) << "VORN_E2E_HOLDER names no holder";
  for (std::string sharing : {"rwd", "rw", "r"}) {
    Sandbox sandbox;
    run_ok(sandbox, {"init", "club"});
    run_ok(sandbox, {"add", "alice"});
    Holder holder(sandbox, sharing, 3000);
    ASSERT_TRUE(holder.holding()) << sharing;
    Outcome save = sandbox.run({"add", "bob"});
    if (save.status == 0) {
      EXPECT_EQ(save.out, "Player with ID 'bob' added.\n") << sharing;
      EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice", "bob"})) << sharing;
    } else {
      EXPECT_EQ(save.status, 1) << sharing;
      EXPECT_TRUE(in_use_report(sandbox, save.err)) << sharing << ": " << save.err;
      EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice"})) << sharing;
    }
    EXPECT_EQ(holder.wait(), 0) << sharing;
    EXPECT_EQ(names_in(sandbox.path(kProjects + "/club")),
              std::vector<std::string>{"elo_data.json"})
        << sharing;
    run_ok(sandbox, {"add", "carol"});
    EXPECT_EQ(read_pool(sandbox).players.back().id, "carol") << sharing;
  }
}

// A reader that lets go within the retries: the save goes through.
TEST_F(WindowsE2E, SaveAfterAShortHoldSucceeds) {
  ASSERT_NE(std::getenv("VORN_E2E_HOLDER"), nullptr) << "VORN_E2E_HOLDER names no holder";
  Sandbox sandbox;
  run_ok(sandbox, {"init", "club"});
  run_ok(sandbox, {"add", "alice"});
  Holder holder(sandbox, "r", 150);
  ASSERT_TRUE(holder.holding());
  expect_outcome(sandbox.run({"add", "bob"}), "Player with ID 'bob' added.\n", "", 0);
  EXPECT_EQ(sandbox.read_file(data_file("club")), pool_text({"alice", "bob"}));
  EXPECT_EQ(holder.wait(), 0);
}

// Without HOME the store is in the profile directory: Wine's for this
// account, in the prefix (which no other case uses without a HOME).
TEST_F(WindowsE2E, HomeIsTheProfileDirectoryWhenHomeIsUnset) {
  const passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(account, nullptr);
  const std::string profile =
      std::string(std::getenv("WINEPREFIX")) + "/drive_c/users/" + account->pw_name;
  const std::string store = profile + "/.vorn";
  std::filesystem::remove_all(store);
  Sandbox sandbox;
  for (std::optional<std::string> home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto run = [&](std::vector<std::string> args) {
      return sandbox.run(Invocation{.args = std::move(args), .env = {{"HOME", home}}});
    };
    expect_outcome(run({"init", "club"}),
                   "Project 'club' has been initialized.\nProject 'club' has been activated.\n", "",
                   0);
    EXPECT_TRUE(std::filesystem::is_regular_file(store + "/projects/club/elo_data.json"));
    EXPECT_FALSE(sandbox.exists(".vorn"));
    expect_outcome(run({"add", "alice"}), "Player with ID 'alice' added.\n", "", 0);
    std::filesystem::remove_all(store);
  }
}

// A home whose path is longer than MAX_PATH (260): every command works in it.
TEST_F(WindowsE2E, HomeDeeperThan260Characters) {
  Sandbox sandbox;
  std::string relative;
  for (int i = 0; i < 6; ++i) relative += (i ? "/" : "") + std::string(50, char('a' + i));
  sandbox.make_dir(relative);
  std::string home = sandbox.path(relative);
  ASSERT_GT(shown_path(home).size(), 260u);
  auto run = [&](std::vector<std::string> args) {
    return sandbox.run(Invocation{.args = std::move(args), .env = {{"HOME", home}}});
  };
  expect_outcome(run({"init", "club"}),
                 "Project 'club' has been initialized.\nProject 'club' has been activated.\n", "",
                 0);
  expect_outcome(run({"add", "alice"}), "Player with ID 'alice' added.\n", "", 0);
  expect_outcome(run({"add", "bob"}), "Player with ID 'bob' added.\n", "", 0);
  EXPECT_EQ(run({"vs", "alice", "gt", "bob"}).status, 0);
  expect_outcome(run({"list"}), "Projects:\n  - club\n", "", 0);
  EXPECT_EQ(run({"head"}).status, 0);
  std::string data = relative + "/" + data_file("club");
  EXPECT_NE(sandbox.read_file(data).find("\"wins\": 1"), std::string::npos);
  sandbox.write_file(relative + "/" + kConfig, "x");
  expect_outcome(run({"whoami"}), "",
                 "Error: Failed to parse config file\n\nCaused by:\n    expected value at line 1 "
                 "column 1\n",
                 1);
  sandbox.write_file(relative + "/" + kConfig, config_naming("club"));
  expect_outcome(run({"delete", "club"}),
                 "Project has been deactivated.\nProject 'club' has been deleted.\n", "", 0);
  EXPECT_FALSE(sandbox.exists(relative + "/" + kProjects + "/club"));
}

}  // namespace
}  // namespace e2e

}  // namespace vorn
