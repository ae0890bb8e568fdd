// The save over the seam under it (fault_system.h), on the real file system
// of the build's own system (Linux, or Windows under Wine), by rename and by
// copy in place: a power loss at any point of a save, and a failure or a
// kill at any call of one. Whatever happens, the next read sees the old text
// or the new one, whole, and the next save leaves nothing behind.
#include "replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "copy_in_place.h"
#include "fault_system.h"
#include "paths.h"
#include "read_file.h"
#include "testing.h"

namespace vorn {

namespace {

namespace stdfs = std::filesystem;

// A process id that no process has (larger than Linux gives, and no
// multiple of four as Windows' are), so that what a save stopped midway
// leaves is a dead writer's.
constexpr long kEndedProcess = 999999999;

const std::string kPool = "elo_data.json";

// A pool of `count` players whose first has `wins` wins: saved as the
// writer hands it, in pieces, the first of them short.
std::vector<std::string> pool_pieces(int count, int wins) {
  std::vector<std::string> pieces = {"{\n  \"players\": ["};
  for (int i = 0; i < count; ++i) {
    pieces.push_back(std::string(i == 0 ? "\n" : ",\n") + "    {\n      \"id\": \"p" +
                     std::to_string(i) +
                     "\",\n      \"wins\": " + std::to_string(i == 0 ? wins : 0) +
                     ",\n      \"losses\": 0,\n      \"ties\": 0\n    }");
  }
  pieces.push_back("\n  ]\n}");
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

std::function<void(const TextSink&)> handing(const std::vector<std::string>& pieces) {
  return [&pieces](const TextSink& sink) {
    for (const std::string& piece : pieces) sink(piece);
  };
}

// `text` without the spaces that a copy in place pads a file with before it
// copies: a reader of JSON reads them as nothing.
std::string without_padding(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A directory of the test's own, removed with everything in it.
class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int directories = 0;
    root_ = (stdfs::temp_directory_path() /
             ("vorn-save-" + std::to_string(fs::real_system().process_id()) + "-" +
              std::to_string(++directories)))
                .string();
    stdfs::remove_all(root_);
    stdfs::create_directories(root_);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  std::string at(std::string_view relative) const { return join_path(root_, relative); }

  void write(const std::string& path, const std::string& content) const {
    std::ofstream(path, std::ios::binary) << content;
  }

  std::vector<std::string> names_in(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A project directory "dir" holding the pool `text`; for a save in place,
  // with a second hard link to it elsewhere ("backup").
  std::string make_pool(const std::string& text, bool linked) const {
    stdfs::remove_all(at("dir"));
    stdfs::remove_all(at("backup"));
    stdfs::create_directories(at("dir"));
    write(at("dir/" + kPool), text);
    if (linked) {
      stdfs::create_directories(at("backup"));
      stdfs::create_hard_link(at("dir/" + kPool), at("backup/" + kPool));
    }
    return at("dir/" + kPool);
  }

  // What the next commands of the pool at `path` meet: a read sees the old
  // text or the new one (`texts`), whole; a save leaves the pool alone in
  // its directory, its second link (where `linked`) kept.
  void expect_next_commands_complete(const std::string& path, const std::vector<std::string>& texts,
                                     bool linked, const std::string& label) const {
    auto read = fs::read_file(path);
    ASSERT_TRUE(read) << label << ": " << read.error().error.message();
    std::string seen = without_padding(std::string(read->view()));
    EXPECT_TRUE(std::ranges::find(texts, seen) != texts.end()) << label << ":\n"
                                                               << seen.substr(0, 400);
    auto saved = fs::replace_file(path, "{\"players\": []}");
    ASSERT_TRUE(saved) << label << ": " << saved.error().error.message();
    EXPECT_EQ(names_in(at("dir")), std::vector<std::string>{kPool}) << label;
    EXPECT_EQ(test::read_whole_file(path), "{\"players\": []}") << label;
    if (linked) {
      EXPECT_EQ(test::read_whole_file(at("backup/" + kPool)), "{\"players\": []}") << label;
    }
  }

  std::string root_;
};

// The file operations of a recorded save on the files of its directory, and
// the files they leave at a crash after any number of them: all of them done
// (a kill), or those that no flush covered dropped (a power loss).
class SaveReplay {
 public:
  explicit SaveReplay(const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files) {
      names_[name] = contents_.size();
      contents_.push_back(content);
    }
    live_names_ = names_;
    files_named_ = contents_.size();
  }

  void read_calls(const std::vector<test::FaultSystem::Call>& calls) {
    for (const test::FaultSystem::Call& call : calls) {
      if (!call.failed) step(call);
    }
  }

  size_t size() const { return ops_.size(); }

  // How a crash treats the changes that no flush covered: the changes of
  // contents and of names each kept or dropped; the last unsynced write
  // perhaps torn, half of it on the disk.
  struct Loss {
    bool keep_unsynced_data;
    bool keep_unsynced_names;
    bool tear_last_write;
  };

  // The files after the first `count` operations.
  std::map<std::string, std::string> crash(size_t count, Loss loss) const {
    size_t names_synced = 0;
    std::map<size_t, size_t> data_synced;  // file: operations before its last flush
    for (size_t i = 0; i < count; ++i) {
      if (ops_[i].kind == Op::kSyncDirectory) names_synced = i;
      if (ops_[i].kind == Op::kSyncFile) data_synced[ops_[i].file] = i;
    }
    size_t last_write = count;
    for (size_t i = 0; i < count; ++i) {
      if (ops_[i].kind == Op::kData && i >= data_synced[ops_[i].file]) last_write = i;
    }
    std::map<std::string, size_t> names = names_;
    std::vector<std::string> contents = contents_initially();
    for (size_t i = 0; i < count; ++i) {
      const Op& op = ops_[i];
      if (op.kind == Op::kName && (loss.keep_unsynced_names || i < names_synced)) op.rename(names);
      if (op.kind == Op::kData && (loss.keep_unsynced_data || i < data_synced[op.file])) {
        op.change(contents[op.file], loss.tear_last_write && i == last_write);
      }
    }
    std::map<std::string, std::string> files;
    for (const auto& [name, file] : names) files[name] = contents[file];
    return files;
  }

 private:
  struct Op {
    enum Kind { kData, kName, kSyncFile, kSyncDirectory } kind;
    size_t file = 0;
    std::function<void(std::string&, bool torn)> change;
    std::function<void(std::map<std::string, size_t>&)> rename;
  };

  std::vector<std::string> contents_initially() const {
    std::vector<std::string> contents(files_named_, "");
    for (size_t file = 0; file < contents_.size(); ++file) contents[file] = contents_[file];
    return contents;
  }
  void data(int handle, std::function<void(std::string&, bool torn)> change) {
    if (!files_.contains(handle)) return;
    ops_.push_back({Op::kData, files_[handle], std::move(change), {}});
  }
  void name_change(std::function<void(std::map<std::string, size_t>&)> rename) {
    rename(live_names_);
    ops_.push_back({Op::kName, 0, {}, std::move(rename)});
  }
  // Opens the file `name` as `handle`, where a save makes it or finds it.
  void opened(int handle, const std::string& name, bool made) {
    if (made || !live_names_.contains(name)) {
      size_t file = files_named_++;
      name_change([name, file](std::map<std::string, size_t>& names) { names[name] = file; });
    }
    files_[handle] = live_names_[name];
    positions_[handle] = 0;
  }

  void step(const test::FaultSystem::Call& call) {
    auto write_at = [](std::string bytes, uint64_t offset) {
      return [bytes, offset](std::string& content, bool torn) {
        size_t size = torn ? bytes.size() / 2 : bytes.size();
        if (content.size() < offset + size) content.resize(offset + size, '\0');
        content.replace(offset, size, bytes, 0, size);
      };
    };
    if (call.op == "create_exclusive") {
      opened(call.file, call.name, true);
    } else if (call.op == "open_to_write" || call.op == "open_entry") {
      opened(call.file, call.name, false);
    } else if (call.op == "write_gathered") {
      data(call.file, write_at(call.data, positions_[call.file]));
      positions_[call.file] += call.data.size();
    } else if (call.op == "write_at") {
      data(call.file, write_at(call.data, call.offset));
    } else if (call.op == "set_size") {
      data(call.file, [size = call.size](std::string& content, bool torn) {
        if (!torn) content.resize(size, '\0');
      });
    } else if (call.op == "flush") {
      if (files_.contains(call.file)) ops_.push_back({Op::kSyncFile, files_[call.file], {}, {}});
    } else if (call.op == "flush_directory") {
      ops_.push_back({Op::kSyncDirectory, 0, {}, {}});
    } else if (call.op == "rename") {
      name_change([from = call.name, to = call.other_name](std::map<std::string, size_t>& names) {
        if (!names.contains(from)) return;
        names[to] = names[from];
        names.erase(from);
      });
    } else if (call.op == "remove") {
      name_change([name = call.name](std::map<std::string, size_t>& names) { names.erase(name); });
    }
  }

  std::map<std::string, size_t> names_;       // before the save
  std::map<std::string, size_t> live_names_;  // as the calls go
  std::vector<std::string> contents_;         // by file, before the save
  size_t files_named_ = 0;                    // those before the save first
  std::map<int, size_t> files_;               // by handle
  std::map<int, uint64_t> positions_;         // by handle
  std::vector<Op> ops_;
};

// A power loss (or a kill) at any point of a save, in place or by rename:
// the save's file operations, recorded, replayed up to each point with the
// changes that no flush covered kept or dropped, leave files in which the
// next read sees the old pool or the new one, whole, and the next save
// leaves nothing behind.
TEST_F(ReplaceFileTest, PowerLossAtAnyPointOfASaveLeavesTheOldPoolOrTheNew) {
  const std::string old_text = joined(pool_pieces(3000, 0));
  // A game changes the file from its first player on, so that a mix of old
  // and new text shows; the new text is written in more than one block.
  const std::vector<std::string> new_pieces = pool_pieces(3001, 1);
  const std::string new_text = joined(new_pieces);
  for (bool linked : {true, false}) {
    const std::string path = make_pool(old_text, linked);
    test::FaultSystem recorder(fs::real_system());
    recorder.pretend_process_id(kEndedProcess);
    ASSERT_TRUE(fs::replace_file(recorder, path, handing(new_pieces))) << linked;
    ASSERT_EQ(test::read_whole_file(path), new_text);
    SaveReplay replay(std::map<std::string, std::string>{{kPool, old_text}});
    replay.read_calls(recorder.calls());
    ASSERT_GE(replay.size(), 5u);  // make, write, flush, rename, flush
    EXPECT_EQ(replay.crash(replay.size(), {false, false, false}),
              (std::map<std::string, std::string>{{kPool, new_text}}))
        << linked;

    for (size_t count = 0; count <= replay.size(); ++count) {
      for (SaveReplay::Loss loss : std::vector<SaveReplay::Loss>{{true, true, false},
                                                                 {false, false, false},
                                                                 {true, false, false},
                                                                 {false, true, false},
                                                                 {true, false, true},
                                                                 {true, true, true}}) {
        std::string label = std::string(linked ? "in place, " : "by rename, ") +
                            std::to_string(count) + " operations, unsynced data " +
                            (loss.keep_unsynced_data ? "kept" : "dropped") + ", unsynced names " +
                            (loss.keep_unsynced_names ? "kept" : "dropped") +
                            (loss.tear_last_write ? ", the last write torn" : "");
        const std::string crashed = make_pool("", false);
        stdfs::remove(crashed);
        for (const auto& [name, content] : replay.crash(count, loss))
          write(at("dir/" + name), content);
        expect_next_commands_complete(crashed, {old_text, new_text}, false, label);
      }
    }
  }
}

// A failure after the commit leaves the change saved (the new text or its
// journal, which the next read and save complete); a save reports it so
// only where nothing fallible follows its commit (by rename).
constexpr bool kReportedSavedFromTheCommitOn = false;

// Every call of a save, by rename and in place, failed in turn with the
// system's own code for a full disk, an I/O error and an exceeded quota, or
// the process stopped there as a kill would: a failure before the commit
// reports the failure and leaves the old text whole and nothing behind; a
// save that goes on past a failure it can do without saves the new text;
// from the commit on, the next read sees the new text and the next save
// completes the copy; after a kill, the next read sees the old text or the
// new, and the next save leaves nothing behind.
TEST_F(ReplaceFileTest, AFailureOfAnyCallOfASaveLeavesTheOldPoolOrTheNew) {
  const std::string old_text = joined(pool_pieces(20, 0));
  const std::vector<std::string> new_pieces = pool_pieces(21, 1);
  const std::string new_text = joined(new_pieces);
  std::vector<test::StorageFailure> faults = test::storage_failures();
  faults.push_back({"a kill", 0});
  for (bool linked : {false, true}) {
    size_t calls;
    {
      make_pool(old_text, linked);
      test::FaultSystem counter(fs::real_system());
      ASSERT_TRUE(fs::replace_file(counter, at("dir/" + kPool), handing(new_pieces)));
      calls = counter.fallible_calls();
    }
    for (const test::StorageFailure& fault : faults) {
      for (size_t n = 1; n <= calls; ++n) {
        std::string label = std::string(linked ? "in place, " : "by rename, ") + fault.name +
                            " at call " + std::to_string(n) + " of " + std::to_string(calls);
        const std::string path = make_pool(old_text, linked);
        test::FaultSystem faulty(fs::real_system());
        faulty.pretend_process_id(kEndedProcess);
        if (fault.code == 0) {
          faulty.stop_at(n);
        } else {
          faulty.fail_call(n, fault.code);
        }
        auto saved = fs::replace_file(faulty, path, handing(new_pieces));
        label += " (" + faulty.injected_at() + ")";
        bool committed = faulty.succeeded("rename", kPool) ||
                         faulty.succeeded("rename", fs::journal_name(kPool));
        if (fault.code == 0) {
          expect_next_commands_complete(path, {old_text, new_text}, linked, label);
          continue;
        }
        if (committed) {
          if (kReportedSavedFromTheCommitOn) {
            EXPECT_TRUE(saved) << label;
          }
          expect_next_commands_complete(path, {new_text}, linked, label);
          continue;
        }
        if (saved) {
          EXPECT_EQ(test::read_whole_file(path), new_text) << label;
        } else {
          EXPECT_EQ(saved.error().error.message(), os_error(fault.code).message()) << label;
          EXPECT_EQ(test::read_whole_file(path), old_text) << label;
          if (linked) {
            EXPECT_EQ(test::read_whole_file(at("backup/" + kPool)), old_text) << label;
          }
          EXPECT_EQ(names_in(at("dir")), std::vector<std::string>{kPool}) << label;
        }
        expect_next_commands_complete(path, {saved ? new_text : old_text}, linked, label);
      }
    }
  }
}

}  // namespace

}  // namespace vorn
