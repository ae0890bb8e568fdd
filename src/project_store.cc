#include "project_store.h"

#include <utility>

#include "config.h"
#include "directories.h"
#include "elo_data.h"
#include "json_file.h"
#include "output.h"
#include "paths.h"
#include "utf8.h"

namespace vorn {

namespace {

constexpr std::string_view kDataFileName = "elo_data.json";
constexpr std::string_view kWhat = "Elo data file";

// `what` brings its own ending: texts to be printed end in a newline, those handed to fail() do
// not.
std::string project_message(std::string_view name, std::string_view what) {
  return "Project '" + std::string(name) + "' " + std::string(what);
}

// Joins the name as it stands; init, activate and delete call this only after check_project_name
// has accepted it.
Result<std::string> project_dir(std::string_view name) {
  auto projects = get_projects_dir();
  if (!projects) return projects;
  return join_path(*projects, name);
}

// What a writing command sees of the store: none at all where its lock
// found none (lock_store).
Result<Config> load_config(const fs::PathLock& store_lock) {
  if (store_lock.missing()) return Config{};
  return Config::load();
}
bool project_exists(const std::string& dir, const fs::PathLock& store_lock) {
  return !store_lock.missing() && fs::exists(dir);
}

Result<std::string> data_file_of(const Result<Config>& config) {
  if (!config) return std::unexpected(config.error());
  if (!config->active_project) return fail("No active project. Please activate a project first");
  auto dir = project_dir(*config->active_project);
  if (!dir) return dir;
  return join_path(*dir, kDataFileName);
}

}  // namespace

Result<std::string> get_projects_dir() {
  auto store = store_directory();
  if (!store) return store;
  return join_path(*store, "projects");
}

Result<std::string> active_data_file() { return data_file_of(Config::load()); }

Result<std::string> active_data_file(const fs::PathLock& store_lock) {
  return data_file_of(load_config(store_lock));
}

Status check_project_name(std::string_view name) {
  const char* rule = nullptr;
  std::optional<std::string> system_rule;  // what this system's file names also refuse
  if (name.empty()) {
    rule = "must not be empty";
  } else if (name == "." || name == "..") {
    rule = "must not be '.' or '..'";
  } else if (name.find('/') != std::string_view::npos) {
    rule = "must not contain '/'";
  } else if (!is_valid_utf8(name)) {
    rule = "must be valid UTF-8";
  } else if ((system_rule = file_name_refusal(name))) {
    rule = system_rule->c_str();
  } else {
    return {};
  }
  return fail("Invalid project name '" + to_utf8_lossy(name) + "': a project name " + rule + ".");
}

Status init_project(std::string_view name, fs::PathLock& store_lock) {
  if (auto valid = check_project_name(name); !valid) return valid;
  auto dir = project_dir(name);
  if (!dir) return std::unexpected(std::move(dir.error()));
  // The hidden directory is made first, as the lock moves into it: another
  // init may have got there first, so whether the project exists is asked
  // only then.
  Status made = store_lock.make_path();
  if (made && fs::exists(*dir)) return fail(project_message(name, "already exists."));
  if (made) made = fs::create_directories(*dir);
  if (!made) {
    return std::unexpected(ErrorChain::context(at_path("Failed to create project directory", *dir),
                                               std::move(made.error())));
  }
  if (auto written = save_pool(join_path(*dir, kDataFileName), EloSystem{}); !written) {
    return written;
  }
  if (auto printed = print_saved(project_message(name, "has been initialized.\n")); !printed) {
    return printed;
  }
  return activate_project(name, store_lock);
}

Status activate_project(std::string_view name, const fs::PathLock& store_lock) {
  if (auto valid = check_project_name(name); !valid) return valid;
  auto dir = project_dir(name);
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (!project_exists(*dir, store_lock)) return fail(project_message(name, "does not exist."));
  auto config = Config::load();
  if (!config) return std::unexpected(std::move(config.error()));
  config->active_project = std::string(name);
  if (auto saved = config->save(); !saved) return saved;
  return print_saved(project_message(name, "has been activated.\n"));
}

Status list_projects() {
  auto projects = get_projects_dir();
  if (!projects) return std::unexpected(std::move(projects.error()));
  std::vector<std::string> lines;
  if (fs::exists(*projects)) {
    auto entries = fs::list_directory(*projects);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (const fs::DirectoryEntry& entry : *entries) {
      if (!is_valid_utf8(entry.name)) continue;
      lines.push_back("  - " + entry.name + (entry.is_directory ? "\n" : " (file)\n"));
    }
  }
  if (lines.empty()) return print("No projects found.\n");
  if (auto printed = print("Projects:\n"); !printed) return printed;
  for (const std::string& line : lines) {
    if (auto printed = print(line); !printed) return printed;
  }
  return {};
}

Status print_active_project() {
  auto config = Config::load();
  if (!config) return std::unexpected(std::move(config.error()));
  if (config->active_project) return print("Active project: " + *config->active_project + "\n");
  return print("No active project.\n");
}

Status deactivate_project(const fs::PathLock& store_lock) {
  auto config = load_config(store_lock);
  if (!config) return std::unexpected(std::move(config.error()));
  if (!config->active_project) return print("No active project to deactivate.\n");
  config->active_project.reset();
  if (auto saved = config->save(); !saved) return saved;
  return print_saved("Project has been deactivated.\n");
}

Status delete_project(std::string_view name, const fs::PathLock& store_lock) {
  if (auto valid = check_project_name(name); !valid) return valid;
  if (auto cleared = deactivate_project(store_lock); !cleared) return cleared;
  auto dir = project_dir(name);
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (!project_exists(*dir, store_lock)) return fail(project_message(name, "does not exist."));
  if (auto removed = fs::remove_all(*dir); !removed) {
    return std::unexpected(ErrorChain::context(at_path("Failed to delete project directory", *dir),
                                               std::move(removed.error())));
  }
  return print_saved(project_message(name, "has been deleted.\n"));
}

Result<fs::PathLock> lock_store() {
  // Without a home there is no configuration and no project, so nothing to
  // protect; the command itself reports what is missing.
  auto dir = store_directory();
  if (!dir) return fs::PathLock();
  auto lock = fs::PathLock::acquire(*dir);
  if (!lock) {
    return std::unexpected(
        ErrorChain::context(at_path("Failed to lock directory", *dir), std::move(lock.error())));
  }
  return lock;
}

Result<fs::PathLock> lock_pool(const std::string& data_file) {
  if (!fs::exists(data_file)) return fs::PathLock();
  auto lock = fs::PathLock::acquire_beside(data_file);
  if (!lock) {
    return std::unexpected(ErrorChain::context(at_path("Failed to lock directory", data_file),
                                               std::move(lock.error())));
  }
  return lock;
}

Result<LoadedPool> load_pool(const std::string& data_file, const PlayerQuery& query) {
  if (!fs::exists(data_file)) return fail("Elo data file not found for active project.");
  auto text = read_file_text(data_file, kWhat);
  if (!text) return std::unexpected(std::move(text.error()));
  auto read = read_pool(text->view(), query);
  if (!read) return std::unexpected(parse_failure(kWhat, text->view(), std::move(read.error())));
  return LoadedPool{std::move(*text), std::move(*read)};
}

Status save_pool(const std::string& data_file, const LoadedPool& pool) {
  return save_file(data_file, kWhat,
                   [&](const TextSink& write) { write_json(pool.text.view(), pool.read, write); });
}

Status save_pool(const std::string& data_file, const EloSystem& pool) {
  return save_file(data_file, kWhat, [&](const TextSink& write) { write_json(pool, write); });
}

}  // namespace vorn
