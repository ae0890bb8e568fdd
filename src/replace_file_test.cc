// The save over the seam under it (fault_system.h), on the real file system
// of the build's own system (Linux, or Windows under Wine), by rename and by
// copy in place: a power loss at any point of a save, and a failure or a
// kill at any call of one; the journal a copy in place leaves, taken only
// for the file and the state it was made for. Whatever happens, the next
// read sees the old text or the new one, whole, no name of the file ever
// holds a mix of the two that parses, and the next save leaves nothing
// behind.
#include "replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "elo_data.h"
#include "fault_system.h"
#include "journal.h"
#include "paths.h"
#include "read_file.h"
#include "testing.h"
#include "text_hash.h"

namespace vorn {

namespace {

namespace stdfs = std::filesystem;

const std::string kPool = "elo_data.json";

// A pool of `count` players whose first has `first_wins` wins and whose last
// has `last_losses` losses: saved as the writer hands it, in pieces, the
// first of them short.
std::vector<std::string> pool_pieces(int count, int first_wins, int last_losses = 0) {
  std::vector<std::string> pieces = {"{\n  \"players\": ["};
  for (int i = 0; i < count; ++i) {
    pieces.push_back(std::string(i == 0 ? "\n" : ",\n") + "    {\n      \"id\": \"p" +
                     std::to_string(i) +
                     "\",\n      \"wins\": " + std::to_string(i == 0 ? first_wins : 0) +
                     ",\n      \"losses\": " + std::to_string(i == count - 1 ? last_losses : 0) +
                     ",\n      \"ties\": 0,\n      \"rating\": {\n        \"rating\": "
                     "1500.0,\n        \"deviation\": 350.0,\n        \"volatility\": "
                     "0.06\n      }\n    }");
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

// Whether `text` is a pool that vorn reads.
bool parses(const std::string& text) { return parse_elo_data(text).has_value(); }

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

  // Writes `content` over the file at `path`, on the file that is there.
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
  // with a second hard link to it in another directory ("backup").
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
    std::string seen(read->view());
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

  // Where a save in place over the pool at `path` stops, as a kill there
  // would stop it.
  enum class Stop {
    kAtTheCommit,    // its journal named, the file not yet touched
    kAfterTheMark,   // the mark flushed over the file's start
    kInsideTheCopy,  // the first piece of the text past the mark copied
  };

  // Saves `pieces` over the pool at `path` (which has a second link), the
  // save stopped at `stop`: the journal it leaves, and the file as it is.
  void save_stopped(const std::string& path, const std::vector<std::string>& pieces,
                    Stop stop) const {
    const std::string before = test::read_whole_file(path);
    size_t stop_at = 0;
    {
      test::FaultSystem recorder(fs::real_system());
      ASSERT_TRUE(fs::replace_file(recorder, path, handing(pieces)));
      std::vector<test::FaultSystem::Call> calls = recorder.calls();
      auto commit = std::ranges::find_if(calls, [](const test::FaultSystem::Call& call) {
        return call.op == "rename" && fs::journal_binding(call.other_name, kPool).has_value();
      });
      ASSERT_NE(commit, calls.end()) << "no copy in place";
      auto after = std::find_if(commit, calls.end(), [&](const test::FaultSystem::Call& call) {
        return stop == Stop::kAtTheCommit    ? call.number > commit->number
               : stop == Stop::kAfterTheMark ? call.op == "flush" && call.number > commit->number
                                             : call.op == "write_at" && call.offset > 0;
      });
      ASSERT_NE(after, calls.end());
      stop_at = after->number + (stop == Stop::kAtTheCommit ? 0 : 1);
    }
    write(path, before);  // on the file, which keeps its names
    test::FaultSystem stopped(fs::real_system());
    stopped.stop_at(stop_at);
    (void)fs::replace_file(stopped, path, handing(pieces));
  }

  // What a stopped copy left of the pool at `path`: the file's text and its
  // journal.
  struct Left {
    std::string file;
    std::string journal;
    std::string journal_text;
  };
  Left left_by(const std::string& path) const {
    std::vector<std::string> journals = journals_beside(path);
    EXPECT_EQ(journals.size(), 1u);
    if (journals.size() != 1) return {};
    std::string journal = (stdfs::path(path).parent_path() / journals[0]).string();
    return {test::read_whole_file(path), journal, test::read_whole_file(journal)};
  }
  // Puts back what `left` holds, after a command completed the copy.
  void put_back(const std::string& path, const Left& left) const {
    write(path, left.file);
    write(left.journal, left.journal_text);
  }

  // The number of the first call named `op` (and, given, naming a journal)
  // that a read of the pool at `path` over the seam makes.
  size_t call_of_read(const std::string& path, const std::string& op, bool of_journal) const {
    test::FaultSystem reader(fs::real_system());
    EXPECT_TRUE(fs::read_file(reader, path));
    for (const test::FaultSystem::Call& call : reader.calls()) {
      if (call.op == op && (!of_journal || fs::journal_binding(call.name, kPool))) {
        return call.number;
      }
    }
    return 0;
  }

  // The journals beside the pool at `path`.
  std::vector<std::string> journals_beside(const std::string& path) const {
    std::vector<std::string> journals;
    for (const std::string& name : names_in(stdfs::path(path).parent_path().string())) {
      if (fs::journal_binding(name, kPool)) journals.push_back(name);
    }
    return journals;
  }

  std::string root_;
};

// The file operations of a recorded save on the files of its directory, and
// the files they leave at a crash after any number of them: all of them done
// (a kill), or those that no flush covered dropped (a power loss), or only
// the sizes they gave the files kept (a power loss after a file system wrote
// a file's new size before its data, which then reads as zeros).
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

  // What a crash keeps of the changes of contents that no flush covered.
  enum class Data { kKept, kDropped, kSizesOnly };

  // How a crash treats the changes that no flush covered: the changes of
  // contents and of names each kept or dropped; the last unsynced write
  // perhaps torn, half of it on the disk.
  struct Loss {
    Data unsynced_data;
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
      if (op.kind != Op::kData) continue;
      if (loss.unsynced_data == Data::kKept || i < data_synced[op.file]) {
        op.change(contents[op.file], loss.tear_last_write && i == last_write);
      } else if (loss.unsynced_data == Data::kSizesOnly) {
        op.resize(contents[op.file]);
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
    std::function<void(std::string&)> resize;  // the size it gives, no data
    std::function<void(std::map<std::string, size_t>&)> rename;
  };

  std::vector<std::string> contents_initially() const {
    std::vector<std::string> contents(files_named_, "");
    for (size_t file = 0; file < contents_.size(); ++file) contents[file] = contents_[file];
    return contents;
  }
  void data(int handle, std::function<void(std::string&, bool torn)> change,
            std::function<void(std::string&)> resize) {
    if (!files_.contains(handle)) return;
    ops_.push_back({Op::kData, files_[handle], std::move(change), std::move(resize), {}});
  }
  void name_change(std::function<void(std::map<std::string, size_t>&)> rename) {
    rename(live_names_);
    ops_.push_back({Op::kName, 0, {}, {}, std::move(rename)});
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
    auto write_at = [this](int handle, std::string bytes, uint64_t offset) {
      data(
          handle,
          [bytes, offset](std::string& content, bool torn) {
            size_t size = torn ? bytes.size() / 2 : bytes.size();
            if (content.size() < offset + size) content.resize(offset + size, '\0');
            content.replace(offset, size, bytes, 0, size);
          },
          [end = offset + bytes.size()](std::string& content) {
            if (content.size() < end) content.resize(end, '\0');
          });
    };
    if (call.op == "create_exclusive") {
      opened(call.file, call.name, true);
    } else if (call.op == "open_to_write" || call.op == "open_entry") {
      opened(call.file, call.name, false);
    } else if (call.op == "write_gathered") {
      write_at(call.file, call.data, positions_[call.file]);
      positions_[call.file] += call.data.size();
    } else if (call.op == "write_at") {
      write_at(call.file, call.data, call.offset);
    } else if (call.op == "set_size") {
      auto cut = [size = call.size](std::string& content) { content.resize(size, '\0'); };
      data(
          call.file,
          [cut](std::string& content, bool torn) {
            if (!torn) cut(content);
          },
          cut);
    } else if (call.op == "flush") {
      if (files_.contains(call.file))
        ops_.push_back({Op::kSyncFile, files_[call.file], {}, {}, {}});
    } else if (call.op == "flush_directory") {
      ops_.push_back({Op::kSyncDirectory, 0, {}, {}, {}});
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
// changes that no flush covered kept, dropped, or dropped but for the sizes
// they gave, leave files in which the next read sees the old pool or the new
// one, whole, and the next save leaves nothing behind. The pool is put back
// on the file it was (a second name keeps it), as a crash leaves it: its
// journal is bound to that file.
TEST_F(ReplaceFileTest, PowerLossAtAnyPointOfASaveLeavesTheOldPoolOrTheNew) {
  const std::string old_text = joined(pool_pieces(3000, 0));
  // A game changes the file from its first player on, so that a mix of old
  // and new text shows; the new text is written in more than one block.
  const std::vector<std::string> new_pieces = pool_pieces(3001, 1);
  const std::string new_text = joined(new_pieces);
  const std::string kept = at("kept");
  for (bool linked : {true, false}) {
    const std::string path = make_pool(old_text, linked);
    test::FaultSystem recorder(fs::real_system());
    ASSERT_TRUE(fs::replace_file(recorder, path, handing(new_pieces))) << linked;
    ASSERT_EQ(test::read_whole_file(path), new_text);
    ASSERT_EQ(recorder.succeeded("rename", kPool), !linked);
    // In place, still the file that the save began on.
    stdfs::remove(kept);
    stdfs::create_hard_link(path, kept);
    SaveReplay replay(std::map<std::string, std::string>{{kPool, old_text}});
    replay.read_calls(recorder.calls());
    ASSERT_GE(replay.size(), 5u);  // make, write, flush, rename, flush
    EXPECT_EQ(replay.crash(replay.size(), {SaveReplay::Data::kDropped, false, false}),
              (std::map<std::string, std::string>{{kPool, new_text}}))
        << linked;

    using enum SaveReplay::Data;
    for (size_t count = 0; count <= replay.size(); ++count) {
      for (SaveReplay::Loss loss : std::vector<SaveReplay::Loss>{{kKept, true, false},
                                                                 {kDropped, false, false},
                                                                 {kKept, false, false},
                                                                 {kDropped, true, false},
                                                                 {kSizesOnly, true, false},
                                                                 {kSizesOnly, false, false},
                                                                 {kKept, false, true},
                                                                 {kKept, true, true}}) {
        std::string label = std::string(linked ? "in place, " : "by rename, ") +
                            std::to_string(count) + " operations, unsynced data " +
                            (loss.unsynced_data == kKept      ? "kept"
                             : loss.unsynced_data == kDropped ? "dropped"
                                                              : "dropped but for its sizes") +
                            ", unsynced names " + (loss.keep_unsynced_names ? "kept" : "dropped") +
                            (loss.tear_last_write ? ", the last write torn" : "");
        const std::string crashed = make_pool("", false);
        stdfs::remove(crashed);
        for (const auto& [name, content] : replay.crash(count, loss)) {
          if (name != kPool) {
            write(at("dir/" + name), content);
            continue;
          }
          write(kept, content);
          stdfs::create_hard_link(kept, crashed);
        }
        expect_next_commands_complete(crashed, {old_text, new_text}, false, label);
      }
    }
  }
}

// Where a move over the file would lose what it is beyond its text and the
// system cannot make a new file so (Windows: an owner or DACL other than a
// new file's, a named data stream, a compressed or not-indexed file; POSIX:
// an owner, attribute or flag the process may not set), carry_over answers
// so, and the save is made in place through the journal: the file stays
// the one it was, and so keeps what it is. What carry_over gives the new
// file (a DACL) it gives before the file holds any text, so that the text
// is never readable by more than could read the old one. Where all of it
// carries over, the new file is moved over the old.
TEST_F(ReplaceFileTest, WhatCannotCarryOverToANewFileKeepsTheFileInPlace) {
  const std::string old_text = joined(pool_pieces(20, 0));
  const std::vector<std::string> new_pieces = pool_pieces(21, 1);
  for (fs::CarryOver answer : {fs::CarryOver::kWriteInPlace, fs::CarryOver::kCarried}) {
    const bool in_place = answer == fs::CarryOver::kWriteInPlace;
    const std::string label = in_place ? "in place" : "by rename";
    const std::string path = make_pool(old_text, false);
    auto before = fs::real_system().status(path);
    ASSERT_TRUE(before);
    test::FaultSystem system(fs::real_system());
    system.answer_carry_over(answer);
    ASSERT_TRUE(fs::replace_file(system, path, handing(new_pieces))) << label;

    EXPECT_EQ(test::read_whole_file(path), joined(new_pieces)) << label;
    auto after = fs::real_system().status(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id == before->id, in_place) << label;
    EXPECT_EQ(std::ranges::any_of(system.calls(),
                                  [](const test::FaultSystem::Call& call) {
                                    return call.op == "rename" && !call.failed &&
                                           fs::journal_binding(call.other_name, kPool);
                                  }),
              in_place)
        << label;
    EXPECT_EQ(names_in(at("dir")), std::vector<std::string>{kPool}) << label;
    const std::vector<test::FaultSystem::Call> calls = system.calls();
    auto carried = std::ranges::find(calls, "carry_over", &test::FaultSystem::Call::op);
    ASSERT_NE(carried, calls.end()) << label;
    auto first_text = std::ranges::find_if(calls, [&](const test::FaultSystem::Call& call) {
      return (call.op == "write_gathered" || call.op == "write_at") && call.file == carried->file;
    });
    ASSERT_NE(first_text, calls.end()) << label;
    EXPECT_LT(carried, first_text) << label << ": the new file held text before carry_over";
  }
}

// Every call of a save, by rename and in place, failed in turn with the
// system's own code for a full disk, an I/O error and an exceeded quota, or
// the process stopped there as a kill would: a failure before the commit
// reports the failure and leaves the old text whole and nothing behind; a
// save that goes on past a failure it can do without saves the new text;
// from the commit on the save has happened, and says so: the next read sees
// the new text and the next save completes the copy; after a kill, the next
// read sees the old text or the new, and the next save leaves nothing
// behind.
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
        if (fault.code == 0) {
          faulty.stop_at(n);
        } else {
          faulty.fail_call(n, fault.code);
        }
        auto saved = fs::replace_file(faulty, path, handing(new_pieces));
        label += " (" + faulty.injected_at() + ")";
        bool committed = std::ranges::any_of(faulty.calls(), [](const auto& call) {
          return call.op == "rename" && !call.failed &&
                 (call.other_name == kPool || fs::journal_binding(call.other_name, kPool));
        });
        if (fault.code == 0) {
          expect_next_commands_complete(path, {old_text, new_text}, linked, label);
          continue;
        }
        if (committed) {
          EXPECT_TRUE(saved) << label << ": " << saved.error().error.message();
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

// A copy in place stopped at any call leaves the file, seen through its
// other name (where no journal lies beside it), either whole (the old text
// or the new) or not a pool at all: never a mix that parses, as a game
// whose winner comes first and loser last would be, halfway copied, were
// the file written from its start on (the winner's win without the loser's
// loss). The texts have the same length, so that any mix lines up, and are
// longer than one piece of the copy.
TEST_F(ReplaceFileTest, ACopyInPlaceStoppedAnywhereNeverLeavesAMixThatParses) {
  const std::string old_text = joined(pool_pieces(9000, 0, 0));
  const std::vector<std::string> new_pieces = pool_pieces(9000, 1, 1);
  const std::string new_text = joined(new_pieces);
  ASSERT_EQ(old_text.size(), new_text.size());
  ASSERT_GT(old_text.size(), size_t{1} << 20);
  size_t calls;
  {
    make_pool(old_text, true);
    test::FaultSystem counter(fs::real_system());
    ASSERT_TRUE(fs::replace_file(counter, at("dir/" + kPool), handing(new_pieces)));
    calls = counter.fallible_calls();
  }
  for (size_t n = 1; n <= calls; ++n) {
    const std::string path = make_pool(old_text, true);
    test::FaultSystem stopped(fs::real_system());
    stopped.stop_at(n);
    (void)fs::replace_file(stopped, path, handing(new_pieces));
    std::string label = "stopped at call " + std::to_string(n) + " (" + stopped.injected_at() + ")";
    const std::string seen = test::read_whole_file(at("backup/" + kPool));
    if (seen != old_text && seen != new_text) {
      EXPECT_FALSE(parses(seen)) << label;
    }
    expect_next_commands_complete(path, {old_text, new_text}, true, label);
  }
}

// The pool saved through one of its names since a copy through another
// stopped at its commit, or put back from a backup since: the journal that
// copy left was made for the text that is gone, so it is never read in the
// file's place nor copied over it, and the next save removes it.
TEST_F(ReplaceFileTest, AJournalMadeForATextSinceReplacedIsNotTaken) {
  const std::string old_text = joined(pool_pieces(30, 0));
  const std::vector<std::string> lost = pool_pieces(31, 1);
  const std::string kept_text = joined(pool_pieces(30, 2));
  for (std::string since : {"saved through the other name", "put back from a backup"}) {
    const std::string path = make_pool(old_text, true);
    save_stopped(path, lost, Stop::kAtTheCommit);
    ASSERT_EQ(journals_beside(path).size(), 1u) << since;
    if (since == "saved through the other name") {
      ASSERT_TRUE(fs::replace_file(at("backup/" + kPool), kept_text)) << since;
    } else {
      write(path, kept_text);
    }
    EXPECT_EQ(fs::read_file(path).value(), kept_text) << since;
    EXPECT_EQ(test::read_whole_file(path), kept_text) << since;
    ASSERT_TRUE(fs::replace_file(path, kept_text + " ")) << since;
    EXPECT_EQ(names_in(at("dir")), std::vector<std::string>{kPool}) << since;
    EXPECT_EQ(test::read_whole_file(at("backup/" + kPool)), kept_text + " ") << since;
  }
}

// A file that a copy left marked is completed from the journal whose mark it
// carries, and from no other: a journal beside one name of the file, left
// at its commit, is not copied over the file that a copy through its other
// name (saved through that name since) left marked, though both may have
// been made from one text; that copy's own name completes it.
TEST_F(ReplaceFileTest, AMarkedFileIsCompletedOnlyFromTheJournalItsMarkNames) {
  const std::string old_text = joined(pool_pieces(30, 0));
  const std::vector<std::string> own = pool_pieces(31, 1);
  {
    const std::string path = make_pool(old_text, true);
    save_stopped(path, own, Stop::kAfterTheMark);
    EXPECT_FALSE(parses(test::read_whole_file(at("backup/" + kPool))));
    EXPECT_EQ(fs::read_file(path).value(), joined(own));
    EXPECT_EQ(test::read_whole_file(at("backup/" + kPool)), joined(own));
    EXPECT_EQ(names_in(at("dir")), std::vector<std::string>{kPool});
  }
  const std::string path = make_pool(old_text, true);
  const std::string other = at("backup/" + kPool);
  save_stopped(path, own, Stop::kAtTheCommit);
  const std::vector<std::string> first_since = pool_pieces(30, 3);
  const std::vector<std::string> second_since = pool_pieces(32, 4);
  ASSERT_TRUE(fs::replace_file(other, handing(first_since)));
  save_stopped(other, second_since, Stop::kAfterTheMark);
  ASSERT_EQ(journals_beside(path).size(), 1u);
  ASSERT_EQ(journals_beside(other).size(), 1u);
  // The journal beside `path` is not taken: the file stays marked, as it is.
  EXPECT_FALSE(parses(std::string(fs::read_file(path).value().view())));
  EXPECT_EQ(journals_beside(path).size(), 1u);
  EXPECT_EQ(fs::read_file(other).value(), joined(second_since));
  EXPECT_EQ(fs::read_file(path).value(), joined(second_since));
  ASSERT_TRUE(fs::replace_file(path, joined(second_since)));
  EXPECT_EQ(names_in(at("dir")), std::vector<std::string>{kPool});
  EXPECT_EQ(names_in(at("backup")), std::vector<std::string>{kPool});
}

// A copy left midway is read from its journal where the file cannot be
// written, leaving the file as it is, and completed first by the next save,
// whether that save copies in place or (the second name gone since) renames.
TEST_F(ReplaceFileTest, ACopyLeftMidwayIsReadFromItsJournalWhereTheFileCannotBeWritten) {
  const std::string old_text = joined(pool_pieces(30, 0));
  const std::vector<std::string> new_pieces = pool_pieces(31, 1);
  for (bool renamed : {false, true}) {
    const std::string path = make_pool(old_text, true);
    save_stopped(path, new_pieces, Stop::kInsideTheCopy);
    const Left left = left_by(path);
    ASSERT_FALSE(parses(left.file));
    // The file's opening to write refused, as to a user who may not write it.
    size_t open_to_write = call_of_read(path, "open_to_write", false);
    ASSERT_NE(open_to_write, 0u) << "the copy was not completed by the read";
    put_back(path, left);
    test::FaultSystem refused(fs::real_system());
    refused.fail_call(open_to_write, test::access_denied_code(), fs::ErrorKind::kAccessDenied);
    EXPECT_EQ(fs::read_file(refused, path).value(), joined(new_pieces)) << renamed;
    EXPECT_EQ(test::read_whole_file(path), left.file) << renamed;

    if (renamed) stdfs::remove(at("backup/" + kPool));
    ASSERT_TRUE(fs::replace_file(path, "newer")) << renamed;
    EXPECT_EQ(test::read_whole_file(path), "newer") << renamed;
    EXPECT_EQ(names_in(at("dir")), std::vector<std::string>{kPool}) << renamed;
  }
}

// Files by the journal's fixed name of older versions (empty, a pool cut
// short, a directory) and files by a journal's name that are not vorn's own
// for this file (made for another file, a directory, one with a second
// name) never stop a read or a save, and stay where they are. A journal of
// vorn's own that cannot be read fails the read, naming it; one cut short
// since is not taken while the file is its old text, and fails the read and
// the save, naming it, once the copy has begun.
TEST_F(ReplaceFileTest, OnlyAWholeJournalOfVornsOwnIsTaken) {
  const std::string old_text = joined(pool_pieces(30, 0));
  const std::vector<std::string> new_pieces = pool_pieces(31, 1);
  const std::string new_text = joined(new_pieces);
  {
    const std::string path = make_pool(old_text, true);
    // Named for the file as it is, holding a text whose size and hash their
    // names give.
    const std::string offered = joined(pool_pieces(31, 7));
    fs::JournalBinding present{fs::real_system().status(path).value().id.index, old_text.size(), 0,
                               offered.size(), text_hash(offered)};
    present.old_hash = text_hash(std::string_view(old_text).substr(fs::mark_length(present)));
    fs::JournalBinding other_file = present;
    ++other_file.file_index;
    std::map<std::string, std::string> planted = {
        {".elo_data.json.pending", ""},
        {".elo_data.json.pending-x", old_text.substr(0, 100)},
        {fs::journal_name(kPool, other_file), offered},
        {fs::journal_name(kPool, present) + "0", offered},
    };
    for (const auto& [name, content] : planted) write(at("dir/" + name), content);
    fs::JournalBinding directory = present;
    ++directory.new_size;
    stdfs::create_directory(at("dir/" + fs::journal_name(kPool, directory)));
    write(at("second"), offered);
    stdfs::create_hard_link(at("second"), at("dir/" + fs::journal_name(kPool, present)));
    std::vector<std::string> before = names_in(at("dir"));

    EXPECT_EQ(fs::read_file(path).value(), old_text);
    ASSERT_TRUE(fs::replace_file(path, new_text));
    EXPECT_EQ(test::read_whole_file(path), new_text);
    EXPECT_EQ(names_in(at("dir")), before);
    for (const auto& [name, content] : planted) {
      EXPECT_EQ(test::read_whole_file(at("dir/" + name)), content) << name;
    }
  }
  for (Stop stop : {Stop::kAtTheCommit, Stop::kAfterTheMark}) {
    const bool begun = stop == Stop::kAfterTheMark;
    const std::string path = make_pool(old_text, true);
    save_stopped(path, new_pieces, stop);
    const Left left = left_by(path);
    size_t opened = call_of_read(path, "open_entry", true);
    ASSERT_NE(opened, 0u);
    put_back(path, left);
    test::FaultSystem failing(fs::real_system());
    const int io_error = test::storage_failures()[1].code;
    failing.fail_call(opened, io_error);
    auto unread = fs::read_file(failing, path);
    ASSERT_FALSE(unread) << begun;
    EXPECT_TRUE(unread.error().opening) << begun;
    EXPECT_TRUE(unread.error().journal.ends_with(stdfs::path(left.journal).filename().string()))
        << unread.error().journal;
    EXPECT_EQ(unread.error().error.message(), os_error(io_error).message()) << begun;

    write(left.journal, new_text.substr(0, 100));
    auto read = fs::read_file(path);
    auto saved = fs::replace_file(path, "newer");
    if (!begun) {
      EXPECT_EQ(read.value(), old_text);
      EXPECT_TRUE(saved);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().journal.ends_with(stdfs::path(left.journal).filename().string()));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().journal.ends_with(stdfs::path(left.journal).filename().string()));
    EXPECT_EQ(test::read_whole_file(path), left.file);
  }
}

}  // namespace

}  // namespace vorn
