// The tests' kit: what tests that touch the machine need again and again,
// made once. A temporary directory removed with its content, HOME set for a
// scope and restored after it, a file read whole, and terminfo source
// compiled by the system's compiler (tic) into the layout of the terminfo
// database, with the one set of small entries the colour tests use.
//
// Linked into the unit tests and the end-to-end suite (whose sandbox home is
// a TempDir); nothing in vorn itself depends on it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vorn::test {

// A new, empty directory under the system's temporary directory, removed
// with everything in it when the object goes, directories the test made
// unreadable or unwritable included.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `relative` inside the directory.
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// HOME set (or unset) while the object lives; its former value, or its
// absence, comes back when the object goes.
class ScopedHome {
 public:
  explicit ScopedHome(const std::optional<std::string>& value);
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  // Sets HOME to `value`, or unsets it for nullopt.
  void set(const std::optional<std::string>& value) const;

 private:
  std::optional<std::string> saved_;
};

// The bytes of the file at `path`; empty when it cannot be read. Inline, as
// the one piece of the kit that the tests shared with Windows use: the rest
// is built for POSIX systems only.
inline std::string read_whole_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Compiles terminfo `source` into `directory` as the database lays it out
// (directory/first-letter/name). Fails with tic's status when it refuses.
::testing::AssertionResult compile_terminfo(const std::string& directory,
                                            const std::string& source);

// The one terminfo fixture: a temporary directory holding, compiled, small
// entries covering the cases the leaderboard tells apart: "vorn-8" (8
// colours), "vorn-4" (4 colours), "vorn-nosgr0" (sgr but no sgr0), "vorn-op"
// (op as the only reset), "vorn-plain" (256 colours and no reset at all) and
// "vorn-direct" (a colour count past 16 bits).
class TestTerminfoDatabase : public TempDir {
 public:
  TestTerminfoDatabase();

  // The compiled bytes of the entry `name`.
  std::string compiled(const std::string& name) const;
};

}  // namespace vorn::test
