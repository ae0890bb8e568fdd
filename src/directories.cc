#include "directories.h"

#include <utility>

namespace vorn {

namespace fs {

namespace {

// Removes every entry of `dir` but its subdirectories, in the order the
// system lists them, and gives the subdirectories' names.
SysResult<std::vector<std::string>> remove_all_but_subdirectories(System& system,
                                                                  const Directory& dir) {
  auto entries = system.list_entries(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> subdirectories;
  for (Entry& entry : *entries) {
    if (entry.type == FileType::kDirectory) {
      subdirectories.push_back(std::move(entry.name));
    } else if (auto removed = system.remove(dir, entry.name); !removed) {
      return std::unexpected(removed.error());
    }
  }
  return subdirectories;
}

// Empties the directory `root` depth first, holding a handle of only the
// directory being emptied, so that neither the call stack nor the open
// files grow with the depth: going back up is by its parent, checked
// against the directory it came down from, so that a tree moved meanwhile is
// never left for another one.
SysResult<void> remove_contents(System& system, Directory root) {
  struct Level {
    std::vector<std::string> subdirectories;  // still to remove
    std::string name;                         // within the level above
    FileId above;
  };
  auto first = remove_all_but_subdirectories(system, root);
  if (!first) return std::unexpected(first.error());
  std::vector<Level> path;
  path.push_back({std::move(*first), "", {}});
  Directory current = std::move(root);
  for (;;) {
    Level& level = path.back();
    if (!level.subdirectories.empty()) {
      std::string name = std::move(level.subdirectories.back());
      level.subdirectories.pop_back();
      auto here = system.directory_info(current);
      if (!here) return std::unexpected(here.error());
      auto child = system.open_subdirectory(current, name);
      if (!child) return std::unexpected(child.error());
      auto below = remove_all_but_subdirectories(system, *child);
      if (!below) return std::unexpected(below.error());
      path.push_back({std::move(*below), std::move(name), here->id});
      current = std::move(*child);
      continue;
    }
    if (path.size() == 1) return {};
    auto above = system.open_parent(current);
    if (!above) return std::unexpected(above.error());
    auto above_info = system.directory_info(*above);
    if (!above_info) return std::unexpected(above_info.error());
    if (above_info->id != level.above) {
      return std::unexpected(system.error_of(ErrorKind::kNotFound));  // moved away meanwhile
    }
    current = std::move(*above);
    if (auto removed = system.remove_directory(current, level.name); !removed) return removed;
    path.pop_back();
  }
}

}  // namespace

bool exists(const std::string& path) { return real_system().status(path).has_value(); }

bool is_directory(const std::string& path) {
  auto status = real_system().status(path);
  return status && status->type == FileType::kDirectory;
}

SysResult<void> make_directories(System& system, const std::string& path) {
  if (path.empty()) return {};
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(system.error_of(ErrorKind::kNotFound));
  }
  auto made = [&] {
    system.flush_directory(system.open_directory(directory_of(path)), -1);
    return SysResult<void>();
  };
  auto error = system.make_directory(path);
  if (error) return made();
  if (error.error().kind == ErrorKind::kNotFound) {
    std::string parent = parent_of(path);
    if (!parent.empty() && parent != path) {
      if (auto made_parent = make_directories(system, parent); !made_parent) return made_parent;
      error = system.make_directory(path);
      if (error) return made();
    }
  }
  auto status = system.status(path);
  if (status && status->type == FileType::kDirectory) return {};  // made meanwhile, or there before
  return error;
}

Status create_directories(const std::string& path) {
  auto made = make_directories(real_system(), path);
  if (!made) return std::unexpected(made.error().chain());
  return {};
}

Result<std::vector<DirectoryEntry>> list_directory(const std::string& path) {
  auto entries = real_system().list_directory(path);
  if (!entries) return std::unexpected(entries.error().chain());
  return std::move(*entries);
}

Status remove_all(const std::string& path) {
  System& system = real_system();
  Directory parent = system.open_directory(directory_of(path));
  const std::string name = base_name_of(path);
  auto status = system.status_in(parent, name);
  if (!status) return std::unexpected(status.error().chain());
  if (status->type == FileType::kLink) {
    if (auto removed = system.remove(parent, name); !removed) {
      return std::unexpected(removed.error().chain());
    }
    return {};
  }
  auto root = system.open_subdirectory(parent, name);
  if (!root) return std::unexpected(root.error().chain());
  if (auto emptied = remove_contents(system, std::move(*root)); !emptied) {
    return std::unexpected(emptied.error().chain());
  }
  if (auto removed = system.remove_directory(parent, name); !removed) {
    return std::unexpected(removed.error().chain());
  }
  return {};
}

}  // namespace fs

}  // namespace vorn
