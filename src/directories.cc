#include "directories.h"

#include <functional>
#include <utility>

namespace vorn {

namespace fs {

namespace {

// What a walk of a tree does: with each entry of a directory it reaches
// that is not a directory of its own (a file, a link), handed the directory
// and the entry's name; and with each subdirectory, handed its parent and
// its name, once the walk is done below it.
using Step = std::function<SysResult<void>(const Directory&, const std::string&)>;

// Whether `name` in `dir` (or `dir` itself, for an empty name) lies on the
// mount `mount`: kMountPoint where it does not.
SysResult<void> check_mount(System& system, const Directory& dir, std::string_view name,
                            uint64_t mount) {
  auto on = system.mount_of(dir, name);
  if (!on) return std::unexpected(on.error());
  if (*on != mount) return std::unexpected(system.error_of(ErrorKind::kMountPoint));
  return {};
}

// The subdirectories of `dir`, once `entry` is done with each of its other
// entries, in the order the system lists them.
SysResult<std::vector<std::string>> visit(System& system, const Directory& dir, const Step& entry) {
  auto entries = system.list_entries(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> subdirectories;
  for (Entry& each : *entries) {
    if (each.type == FileType::kDirectory) {
      subdirectories.push_back(std::move(each.name));
    } else if (auto done = entry(dir, each.name); !done) {
      return std::unexpected(done.error());
    }
  }
  return subdirectories;
}

// Walks the tree below `root` depth first, holding a handle of only the
// directory being visited, so that neither the call stack nor the open
// files grow with the depth: going back up is by its parent, checked
// against the directory it came down from, so that a tree moved meanwhile is
// never left for another one. A directory on a mount other than `mount` is
// never gone down into (kMountPoint), made meanwhile or not: the handle
// opened is the one looked at. Gives `root` back, or the first failure.
SysResult<Directory> walk(System& system, Directory root, uint64_t mount, const Step& entry,
                          const Step& leave) {
  struct Level {
    std::vector<std::string> subdirectories;  // still to go down into
    std::string name;                         // within the level above
    FileId above;
  };
  auto first = visit(system, root, entry);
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
      if (auto on = check_mount(system, *child, "", mount); !on) {
        return std::unexpected(on.error());
      }
      auto below = visit(system, *child, entry);
      if (!below) return std::unexpected(below.error());
      path.push_back({std::move(*below), std::move(name), here->id});
      current = std::move(*child);
      continue;
    }
    if (path.size() == 1) return current;
    auto above = system.open_parent(current);
    if (!above) return std::unexpected(above.error());
    auto above_info = system.directory_info(*above);
    if (!above_info) return std::unexpected(above_info.error());
    if (above_info->id != level.above) {
      return std::unexpected(system.error_of(ErrorKind::kNotFound));  // moved away meanwhile
    }
    current = std::move(*above);
    if (auto left = leave(current, level.name); !left) return std::unexpected(left.error());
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

SysResult<void> remove_tree(System& system, const std::string& path) {
  Directory parent = system.open_directory(directory_of(path));
  const std::string name = base_name_of(path);
  auto status = system.status_in(parent, name);
  if (!status) return std::unexpected(status.error());
  if (status->type == FileType::kLink) return system.remove(parent, name);
  auto root = system.open_subdirectory(parent, name);
  if (!root) return std::unexpected(root.error());
  auto mount = system.mount_of(parent, "");
  if (!mount) return std::unexpected(mount.error());
  if (auto on = check_mount(system, *root, "", *mount); !on) return on;

  // The whole tree is looked at before anything in it is removed.
  auto checked = walk(
      system, std::move(*root), *mount,
      [&](const Directory& dir, const std::string& entry) {
        return check_mount(system, dir, entry, *mount);
      },
      [](const Directory&, const std::string&) { return SysResult<void>(); });
  if (!checked) return std::unexpected(checked.error());
  auto emptied = walk(
      system, std::move(*checked), *mount,
      [&](const Directory& dir, const std::string& entry) { return system.remove(dir, entry); },
      [&](const Directory& dir, const std::string& subdirectory) {
        return system.remove_directory(dir, subdirectory);
      });
  if (!emptied) return std::unexpected(emptied.error());
  return system.remove_directory(parent, name);
}

Status remove_all(const std::string& path) {
  auto removed = remove_tree(real_system(), path);
  if (!removed) return std::unexpected(removed.error().chain());
  return {};
}

}  // namespace fs

}  // namespace vorn
