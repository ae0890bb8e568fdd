// The removal of a tree over the seam under it (fault_system.h), on the
// real file system of the build's own system (Linux, or Windows under
// Wine): what it does with the links in a tree, whatever the machine can
// make of them.
#include "directories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_system.h"
#include "paths.h"
#include "testing.h"

namespace vorn {

namespace {

namespace stdfs = std::filesystem;

class DirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (stdfs::temp_directory_path() /
             ("vorn-tree-" + std::to_string(fs::real_system().process_id())))
                .string();
    stdfs::remove_all(root_);
    stdfs::create_directories(root_);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  std::string at(std::string_view relative) const { return join_path(root_, relative); }

  // A link at `relative` to `target` (a directory where `to_directory`);
  // where the machine makes none (Wine, Windows without the privilege), an
  // empty directory or file there that `seam` answers as a link, as Windows
  // answers for a junction or a symbolic link.
  void make_link(test::FaultSystem& seam, const std::string& relative, const std::string& target,
                 bool to_directory) const {
    const std::string link = at(relative);
    std::error_code error;
    if (to_directory) {
      stdfs::create_directory_symlink(at(target), link, error);
    } else {
      stdfs::create_symlink(at(target), link, error);
    }
    if (!error && stdfs::is_symlink(stdfs::symlink_status(link, error))) return;
    stdfs::remove(link, error);
    if (to_directory) {
      stdfs::create_directory(link);
    } else {
      std::ofstream{link};
    }
    seam.answer_as_link(fs::base_name_of(link));
  }

  std::string root_;
};

// A project's removal removes each link in it, to a directory or to a
// file, at any depth, and the project's own path where that is a link, as
// an entry of its own: nothing is listed, opened or removed through a link,
// and what the links name stays whole.
TEST_F(DirectoriesTest, RemovalRemovesLinksAndNeverWhatTheyName) {
  stdfs::create_directories(at("elsewhere/inner"));
  std::ofstream(at("elsewhere/keep.json")) << "kept";
  stdfs::create_directories(at("project/sub"));
  std::ofstream(at("project/elo_data.json")) << "{}";
  test::FaultSystem seam(fs::real_system());
  make_link(seam, "project/linked", "elsewhere", true);
  make_link(seam, "project/file_link", "elsewhere/keep.json", false);
  make_link(seam, "project/sub/deeper_link", "elsewhere", true);
  make_link(seam, "project_link", "elsewhere", true);

  ASSERT_TRUE(fs::remove_tree(seam, at("project")));
  ASSERT_TRUE(fs::remove_tree(seam, at("project_link")));

  std::error_code error;
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at("project"), error)));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(at("project_link"), error)));
  EXPECT_EQ(test::read_whole_file(at("elsewhere/keep.json")), "kept");
  EXPECT_TRUE(stdfs::is_directory(at("elsewhere/inner")));
  const std::vector<std::string> links = {"linked", "file_link", "deeper_link", "project_link"};
  for (const test::FaultSystem::Call& call : seam.calls()) {
    for (const std::string& link : links) {
      if (call.op == "list_entries" || call.op == "open_parent" || call.op == "directory_info") {
        EXPECT_EQ(call.name.find(link), std::string::npos) << call.op << " " << call.name;
      } else if (call.name == link) {
        EXPECT_TRUE(call.op == "remove" || call.op == "status_in" || call.op == "mount_of")
            << call.op << " " << link;
      }
    }
  }
  for (const std::string& link : links) {
    EXPECT_EQ(std::ranges::count_if(seam.calls(),
                                    [&](const test::FaultSystem::Call& call) {
                                      return call.op == "remove" && call.name == link &&
                                             !call.failed;
                                    }),
              1)
        << link;
  }
}

}  // namespace

}  // namespace vorn
