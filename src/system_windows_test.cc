#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "directories.h"
#include "path_lock.h"
#include "paths.h"
#include "read_file.h"
#include "replace_file.h"
#include "utf16.h"

namespace vorn {

namespace {

// A fresh directory with a name outside every code page, removed afterwards.
class FsWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u);
    dir_ = join_path(from_utf16(std::wstring_view(temp, length)),
                     "vorn-Zo\xC3\xAB-\xE5\x90\x8D-" + std::to_string(::GetCurrentProcessId()));
    ASSERT_TRUE(fs::create_directories(dir_));
  }
  void TearDown() override { (void)fs::remove_all(dir_); }
  std::string path(std::string_view name) const { return join_path(dir_, name); }

  std::string dir_;
};

TEST_F(FsWindowsTest, SavesAndReadsBackTheBytes) {
  std::string file = path("elo_data.json");
  std::string text = "{\n  \"players\": []\n}";
  ASSERT_TRUE(fs::replace_file(file, text));
  EXPECT_EQ(fs::read_file(file).value(), text);
  ASSERT_TRUE(fs::replace_file(file, "second"));
  EXPECT_EQ(fs::read_file(file).value(), "second");
  auto entries = fs::list_directory(dir_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u) << "a temporary file stayed behind";
  EXPECT_EQ((*entries)[0].name, "elo_data.json");
}

TEST_F(FsWindowsTest, SaveInPieces) {
  std::string file = path("pieces");
  ASSERT_TRUE(fs::replace_file(file, [](const TextSink& write) {
    write("one\n");
    write("two\n");
  }));
  EXPECT_EQ(fs::read_file(file).value(), "one\ntwo\n");
}

TEST_F(FsWindowsTest, ReadFailures) {
  auto missing = fs::read_file(path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().opening);
  EXPECT_TRUE(missing.error().error.message().ends_with(" (os error 2)"));
  auto directory = fs::read_file(dir_);
  ASSERT_FALSE(directory);
  EXPECT_TRUE(directory.error().error.message().ends_with(" (os error 5)"));
  EXPECT_FALSE(fs::read_file(std::string("a\0b", 3)));
}

TEST_F(FsWindowsTest, SaveOverADirectoryFailsInCreating) {
  ASSERT_TRUE(fs::create_directories(path("taken")));
  auto saved = fs::replace_file(path("taken"), "x");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().creating);
  auto entries = fs::list_directory(dir_);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

TEST_F(FsWindowsTest, DirectoriesMadeListedAndRemoved) {
  std::string deep = path("projects\\club\\inner");
  ASSERT_TRUE(fs::create_directories(deep));
  ASSERT_TRUE(fs::create_directories(deep));  // already there
  EXPECT_TRUE(fs::is_directory(deep));
  ASSERT_TRUE(fs::replace_file(path("projects\\notes"), "n"));
  ASSERT_TRUE(fs::replace_file(path("projects\\club\\inner\\elo_data.json"), "{}"));
  ::SetFileAttributesW(to_utf16(path("projects\\notes"))->c_str(), FILE_ATTRIBUTE_READONLY);

  auto entries = fs::list_directory(path("projects"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  for (const fs::DirectoryEntry& entry : *entries) {
    EXPECT_EQ(entry.is_directory, entry.name == "club") << entry.name;
  }
  EXPECT_FALSE(fs::list_directory(path("projects\\notes")));
  EXPECT_FALSE(fs::remove_all(path("projects\\notes")));

  ASSERT_TRUE(fs::remove_all(path("projects\\club")));
  EXPECT_FALSE(fs::exists(path("projects\\club")));
  ASSERT_TRUE(fs::remove_all(path("projects")));
  EXPECT_FALSE(fs::exists(path("projects")));
}

TEST_F(FsWindowsTest, DirectoryInTheWayOfAFile) {
  ASSERT_TRUE(fs::replace_file(path("file"), "x"));
  EXPECT_FALSE(fs::create_directories(path("file\\below")));
  EXPECT_FALSE(fs::create_directories(path("file")));
}

TEST_F(FsWindowsTest, ReadBinaryStopsAtTheLimit) {
  ASSERT_TRUE(fs::replace_file(path("entry"), "0123456789"));
  EXPECT_EQ(fs::read_binary(path("entry"), 4).value(), "0123");
  EXPECT_FALSE(fs::read_binary(path("missing"), 4));
}

// The id of a process that has ended: a child started and waited for.
DWORD ended_process_id() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION child = {};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
    return 0;
  }
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return child.dwProcessId;
}

// Temporary files of the target left by a process that has ended go before
// a save; a live writer's, another file's, and what is not a file stay.
TEST_F(FsWindowsTest, SaveRemovesStaleTemporariesOnly) {
  DWORD ended = ended_process_id();
  ASSERT_NE(ended, 0u);
  std::string dead = ".elo_data.json.tmp-" + std::to_string(ended) + "-0";
  std::string live = ".elo_data.json.tmp-" + std::to_string(::GetCurrentProcessId()) + "-7";
  std::string dead_directory = ".elo_data.json.tmp-" + std::to_string(ended) + "-1";
  std::string other_file = ".config.json.tmp-" + std::to_string(ended) + "-0";
  std::string not_a_writer = ".elo_data.json.tmp-x-0";
  for (const std::string& name : {dead, live, other_file, not_a_writer}) {
    ASSERT_TRUE(fs::replace_file(path(name), "left"));
  }
  ASSERT_TRUE(fs::create_directories(path(dead_directory)));

  ASSERT_TRUE(fs::replace_file(path("elo_data.json"), "{}"));
  EXPECT_FALSE(fs::exists(path(dead)));
  for (const std::string& name : {live, dead_directory, other_file, not_a_writer}) {
    EXPECT_TRUE(fs::exists(path(name))) << name;
  }
}

// A handle on the file at `path` as another program would hold it, with the
// sharing `share`.
HANDLE hold_open(const std::string& path, DWORD share) {
  return ::CreateFileW(to_utf16(path)->c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A program holding the file open that shares its writing does not fail a
// save: where the move over it is refused (Wine refuses it even with the
// removal shared) the file is written in place. One that does not share
// its writing fails it only after the retries, leaving the old file whole;
// one that lets go during the retries does not fail it. No temporary file
// or journal stays.
TEST_F(FsWindowsTest, SaveOverAFileHeldOpen) {
  std::string file = path("elo_data.json");
  auto names = [&] {
    std::vector<std::string> found;
    auto entries = fs::list_directory(dir_);
    for (const fs::DirectoryEntry& entry : entries.value()) found.push_back(entry.name);
    return found;
  };
  const struct {
    DWORD share;
    bool saved;
  } cases[] = {
      {FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {FILE_SHARE_READ, false},
  };
  for (const auto& held : cases) {
    ASSERT_TRUE(fs::replace_file(file, "old"));
    HANDLE holding = hold_open(file, held.share);
    ASSERT_NE(holding, INVALID_HANDLE_VALUE);
    auto saved = fs::replace_file(file, std::string(100000, 'n'));
    ::CloseHandle(holding);
    EXPECT_EQ(saved.has_value(), held.saved) << held.share;
    if (held.saved) {
      EXPECT_EQ(fs::read_file(file).value(), std::string(100000, 'n')) << held.share;
    } else {
      EXPECT_TRUE(saved.error().creating);
      EXPECT_TRUE(saved.error().error.message().starts_with(
          "the file stayed in use by another program (tried 10 times, 50 ms apart)"))
          << saved.error().error.message();
      EXPECT_EQ(fs::read_file(file).value(), "old");
    }
    EXPECT_EQ(names(), std::vector<std::string>{"elo_data.json"}) << held.share;
  }

  HANDLE holding = hold_open(file, FILE_SHARE_READ);
  ASSERT_NE(holding, INVALID_HANDLE_VALUE);
  std::thread letting_go([holding] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ::CloseHandle(holding);
  });
  EXPECT_TRUE(fs::replace_file(file, "newest"));
  letting_go.join();
  EXPECT_EQ(fs::read_file(file).value(), "newest");
}

// Makes `link` a second name of the file `file`.
bool hard_link(const std::string& link, const std::string& file) {
  return ::CreateHardLinkW(to_utf16(link)->c_str(), to_utf16(file)->c_str(), nullptr);
}

// A file of two names is saved in place, so that both keep naming it: the
// text grows and shrinks, and no journal or temporary file stays.
TEST_F(FsWindowsTest, SaveOfAFileOfTwoNamesKeepsBoth) {
  ASSERT_TRUE(fs::replace_file(path("pool"), "old"));
  ASSERT_TRUE(hard_link(path("link"), path("pool")));
  ASSERT_TRUE(fs::replace_file(path("pool"), std::string(300000, 'n')));
  EXPECT_EQ(fs::read_file(path("link")).value(), std::string(300000, 'n'));
  ASSERT_TRUE(fs::replace_file(path("pool"), "short"));
  EXPECT_EQ(fs::read_file(path("link")).value(), "short");
  auto entries = fs::list_directory(dir_);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u) << "a journal or temporary file stayed behind";
}

// Readers beside copies in place, which grow and shrink the file, each read
// one text whole: the old or the new, never a mix or a padded one.
TEST_F(FsWindowsTest, ReadersBesideCopiesInPlaceReadOneTextWhole) {
  const std::string shorter(1 << 21, 'a'), longer(3 << 20, 'b');
  ASSERT_TRUE(fs::replace_file(path("pool"), shorter));
  ASSERT_TRUE(hard_link(path("link"), path("pool")));
  std::atomic<bool> saving = true;
  std::thread writer([&] {
    for (int round = 0; round < 20; ++round) {
      EXPECT_TRUE(fs::replace_file(path("pool"), round % 2 ? shorter : longer));
    }
    saving = false;
  });
  do {
    auto text = fs::read_file(path("link"));
    ASSERT_TRUE(text) << text.error().error.message();
    ASSERT_TRUE(*text == shorter || *text == longer) << "a read of " << text->size() << " bytes";
  } while (saving);
  writer.join();
  auto entries = fs::list_directory(dir_);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u) << "a journal or temporary file stayed behind";
}

// The identity of the file at `path` (which a move changes and a copy in
// place keeps), its attributes and its owner and DACL in their string form.
struct FileFacts {
  uint64_t index = 0;
  DWORD attributes = 0;
  std::wstring security;
};

FileFacts facts_of(const std::string& path) {
  FileFacts facts;
  HANDLE file = ::CreateFileW(to_utf16(path)->c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return facts;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(file, &info)) {
    facts.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    facts.attributes = info.dwFileAttributes;
  }
  constexpr SECURITY_INFORMATION kParts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  LPWSTR text = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, kParts, nullptr, nullptr, nullptr, nullptr,
                        &descriptor) == ERROR_SUCCESS &&
      ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kParts,
                                                             &text, nullptr)) {
    facts.security = text;
  }
  ::LocalFree(text);
  ::LocalFree(descriptor);
  ::CloseHandle(file);
  return facts;
}

// A read-only file, which a save would move over or copy in place (it has
// a second name), is refused before anything changes, with the system's
// error: its text and attributes stay, and nothing is left beside it.
TEST_F(FsWindowsTest, ReadOnlyFilesAreRefused) {
  for (bool two_names : {false, true}) {
    std::string file = path("pool");
    ASSERT_TRUE(fs::replace_file(file, "old"));
    if (two_names) {
      ASSERT_TRUE(hard_link(path("link"), file));
    }
    ASSERT_TRUE(::SetFileAttributesW(to_utf16(file)->c_str(), FILE_ATTRIBUTE_READONLY));
    FileFacts before = facts_of(file);
    auto saved = fs::replace_file(file, "new");
    ASSERT_FALSE(saved) << two_names;
    EXPECT_TRUE(saved.error().creating);
    EXPECT_TRUE(saved.error().error.message().ends_with(" (os error 5)"))
        << saved.error().error.message();
    EXPECT_EQ(fs::read_file(file).value(), "old");
    FileFacts after = facts_of(file);
    EXPECT_EQ(after.index, before.index);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(fs::list_directory(dir_).value().size(), two_names ? 2u : 1u) << two_names;
    ::SetFileAttributesW(to_utf16(file)->c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(to_utf16(path("link"))->c_str());
  }
}

// Saves `file` ("old" made `attributes`) anew: whether it kept them and was
// copied in place (as `in_place` says), with nothing left beside it in
// `dir`. Skipped where the file system keeps no such attributes.
void expect_attributes_kept(const std::string& dir, const std::string& file, DWORD attributes,
                            bool in_place) {
  ASSERT_TRUE(fs::replace_file(file, "old"));
  ASSERT_TRUE(::SetFileAttributesW(to_utf16(file)->c_str(), attributes));
  FileFacts before = facts_of(file);
  if ((before.attributes & attributes) != attributes) {
    GTEST_SKIP() << "this file system keeps no attributes 0x" << std::hex << attributes
                 << " (Wine keeps none but hidden, system and read-only)";
  }
  ASSERT_TRUE(fs::replace_file(file, "new")) << attributes;
  FileFacts after = facts_of(file);
  EXPECT_EQ(fs::read_file(file).value(), "new");
  EXPECT_EQ(after.attributes & attributes, attributes);
  EXPECT_EQ(after.index == before.index, in_place) << attributes;
  auto entries = fs::list_directory(dir);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u) << "a journal or temporary file stayed behind";
  ::SetFileAttributesW(to_utf16(file)->c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Hidden and system files are moved over by files made so.
TEST_F(FsWindowsTest, HiddenAndSystemFilesStaySo) {
  for (DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    expect_attributes_kept(dir_, path("pool"), attributes, false);
  }
}

// A file that the indexer is to skip, which no new file is made as, is
// copied in place, keeping it so.
TEST_F(FsWindowsTest, AFileTheIndexerSkipsIsSavedInPlace) {
  expect_attributes_kept(dir_, path("pool"), FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, true);
}

// A file whose DACL is its own (here: its owner's alone, not what the
// directory hands down) keeps it, and no save shows the new text to more.
TEST_F(FsWindowsTest, SavesKeepTheFilesDacl) {
  std::string file = path("pool");
  ASSERT_TRUE(fs::replace_file(file, "old"));
  PSECURITY_DESCRIPTOR own = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &own, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(own, &present, &dacl, &defaulted));
  FileFacts inherited = facts_of(file);
  DWORD set =
      ::SetNamedSecurityInfoW(to_utf16(file)->data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
  ::LocalFree(own);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  FileFacts before = facts_of(file);
  if (before.security == inherited.security) {
    GTEST_SKIP() << "this file system keeps no DACL of a file's own (Wine keeps none)";
  }
  ASSERT_TRUE(fs::replace_file(file, "new"));
  EXPECT_EQ(fs::read_file(file).value(), "new");
  EXPECT_EQ(facts_of(file).security, before.security);
  auto entries = fs::list_directory(dir_);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u) << "a journal or temporary file stayed behind";
}

// A copy in place ended midway leaves the file torn and its journal, the
// whole new text, beside it: readers read the journal, and the next save
// completes the copy before its own, whether it moves or copies in place.
TEST_F(FsWindowsTest, ACopyInPlaceLeftMidwayIsReadFromItsJournalAndCompletedFirst) {
  for (bool linked : {false, true}) {
    ASSERT_TRUE(fs::remove_all(dir_));
    ASSERT_TRUE(fs::create_directories(dir_));
    ASSERT_TRUE(fs::replace_file(path("pool"), "new start, old en"));
    ASSERT_TRUE(fs::replace_file(path(".pool.pending"), "new start, new end"));
    if (linked) {
      ASSERT_TRUE(hard_link(path("link"), path("pool")));
    }
    EXPECT_EQ(fs::read_file(path("pool")).value(), "new start, new end") << linked;
    EXPECT_EQ(fs::read_binary(path("pool"), 100).value(), "new start, old en") << linked;

    ASSERT_TRUE(fs::replace_file(path("pool"), "newer")) << linked;
    EXPECT_EQ(fs::read_binary(path("pool"), 100).value(), "newer") << linked;
    EXPECT_FALSE(fs::exists(path(".pool.pending"))) << linked;
    if (linked) {
      EXPECT_EQ(fs::read_binary(path("link"), 100).value(), "newer");
    }
  }
}

// Removing a project removes a link inside it (or the project's own path
// when that is a link) and never what the link names.
TEST_F(FsWindowsTest, RemoveAllLeavesWhatLinksNameAlone) {
  ASSERT_TRUE(fs::create_directories(path("elsewhere")));
  ASSERT_TRUE(fs::create_directories(path("project")));
  ASSERT_TRUE(fs::replace_file(path("elsewhere\\keep.json"), "kept"));
  ASSERT_TRUE(fs::replace_file(path("project\\elo_data.json"), "{}"));
  // Wine's CreateSymbolicLinkW reports success and makes nothing, so a link
  // counts only once it is seen as one.
  auto link = [&](const std::string& from, const std::string& to, DWORD flags) {
    std::wstring wide = *to_utf16(path(from));
    ::CreateSymbolicLinkW(wide.c_str(), to_utf16(path(to))->c_str(),
                          flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (!link("project\\linked", "elsewhere", SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "no symbolic link can be made here: it needs developer mode or the "
                    "privilege on Windows, and Wine makes none";
  }
  ASSERT_TRUE(link("project\\file_link", "elsewhere\\keep.json", 0));
  ASSERT_TRUE(link("project_link", "elsewhere", SYMBOLIC_LINK_FLAG_DIRECTORY));

  ASSERT_TRUE(fs::remove_all(path("project")));
  EXPECT_FALSE(fs::exists(path("project")));
  ASSERT_TRUE(fs::remove_all(path("project_link")));
  EXPECT_FALSE(fs::exists(path("project_link")));
  EXPECT_EQ(fs::read_file(path("elsewhere\\keep.json")).value(), "kept");
}

// Paths beyond MAX_PATH, spelt with either separator, work as short ones.
TEST_F(FsWindowsTest, PathsLongerThanMaxPath) {
  std::string deep = dir_;
  for (int level = 0; deep.size() < 2 * MAX_PATH; ++level) {
    deep += (level % 2 ? "/" : "\\") + std::string("a-folder-of-forty-characters-") +
            std::to_string(1000000000 + level);
  }
  std::string file = join_path(deep, "elo_data.json");
  ASSERT_TRUE(fs::create_directories(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  ASSERT_TRUE(fs::replace_file(file, "first"));
  ASSERT_TRUE(fs::replace_file(file, "second"));
  EXPECT_EQ(fs::read_file(file).value(), "second");
  EXPECT_EQ(fs::read_binary(file, 3).value(), "sec");
  auto entries = fs::list_directory(deep);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u) << "a temporary file stayed behind";
  EXPECT_EQ((*entries)[0].name, "elo_data.json");
  {
    auto lock = fs::PathLock::acquire(join_path(deep, ".vorn"));
    ASSERT_TRUE(lock);
    ASSERT_TRUE(lock->make_path());
  }
  EXPECT_TRUE(fs::is_directory(join_path(deep, ".vorn")));
  std::string top = dir_ + "\\a-folder-of-forty-characters-1000000000";
  ASSERT_TRUE(fs::remove_all(top));
  EXPECT_FALSE(fs::exists(top));
}

// One holder at a time, however the directory is spelt; the lock is its
// file ".lock", which another process takes as well (the shell tests show
// it across processes).
TEST_F(FsWindowsTest, LockIsHeldByOneHolderAtATime) {
  ASSERT_TRUE(fs::create_directories(path(".vorn")));
  std::string other_spelling = path(".VORN\\");
  for (char& c : other_spelling) {
    if (c == '\\') c = '/';
  }
  std::optional<fs::PathLock> first(fs::PathLock::acquire(path(".vorn")).value());
  std::atomic<bool> taken = false;
  std::thread other([&] {
    auto second = fs::PathLock::acquire(other_spelling);
    taken = second.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken);
  first.reset();
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(fs::exists(path(".vorn\\.lock")));
}

// A missing directory is locked once make_path() has made it, from then on
// against every other holder.
TEST_F(FsWindowsTest, LockOfAMissingDirectoryIsTakenAsItIsMade) {
  std::string store = path("home\\.vorn");
  std::optional<fs::PathLock> first(fs::PathLock::acquire(store).value());
  EXPECT_FALSE(fs::exists(store));
  ASSERT_TRUE(first->make_path());
  EXPECT_TRUE(fs::is_directory(store));
  std::atomic<bool> taken = false;
  std::thread other([&] {
    auto second = fs::PathLock::acquire(store);
    taken = second && second->make_path();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(taken);
  first.reset();
  other.join();
  EXPECT_TRUE(taken);
}

int waits_told = 0;

// A wait of more than about a second is told once a process, without a
// holder (the system does not tell it), and goes on until the lock is free.
TEST_F(FsWindowsTest, AWaitForALockOfMoreThanASecondIsToldOnce) {
  ASSERT_TRUE(fs::create_directories(path("project")));
  fs::set_lock_wait_notice([](std::optional<long> holder) {
    EXPECT_FALSE(holder);
    ++waits_told;
  });
  for (int round = 0; round < 2; ++round) {
    std::optional<fs::PathLock> first(fs::PathLock::acquire(path("project")).value());
    std::thread other([&] { EXPECT_TRUE(fs::PathLock::acquire(path("project"))); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    first.reset();
    other.join();
  }
  fs::set_lock_wait_notice(nullptr);
  EXPECT_EQ(waits_told, 1);
}

}  // namespace

}  // namespace vorn
