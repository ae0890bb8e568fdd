// Projects under ~/.vorn/projects: the six project commands, and loading and
// saving the active project's pool for the rating commands.
//
// Each command prints its own messages, one write each, in the order its
// steps run, and a line that tells of a change only once the change is
// saved; a failure part-way leaves the steps already done in place, and
// what was printed before it is what they did.
#pragma once

#include <string>
#include <string_view>

#include "elo_data.h"
#include "elo_system.h"
#include "error_chain.h"
#include "file_text.h"
#include "path_lock.h"

namespace vorn {

Result<std::string> get_projects_dir();

// The data file of the active project, or why there is none. The rating
// commands ask once and hand the path to the lock, the load and the save,
// so that the configuration is read once a command. A writing command hands
// the store's lock, which may have found no store (lock_store).
Result<std::string> active_data_file();
Result<std::string> active_data_file(const fs::PathLock& store_lock);

// Refuses a name that is not one plain path component: empty, "." or "..",
// holding "/", or not UTF-8, or what this system cannot hold as one file name
// (file_name_refusal: on Windows, for example, "con" or "a:b"). The message
// names the rejected name.
Status check_project_name(std::string_view name);

// The commands that write run under the store's lock (lock_store); init
// creates the hidden directory, when it is missing, under it.
Status init_project(std::string_view name, fs::PathLock& store_lock);
Status activate_project(std::string_view name, const fs::PathLock& store_lock);
Status list_projects();
Status print_active_project();
Status deactivate_project(const fs::PathLock& store_lock);
Status delete_project(std::string_view name, const fs::PathLock& store_lock);

// Waits for and takes the lock of the hidden directory, held by every
// command that writes (init, activate, deactivate, delete, add, vs) for as
// long as it runs. So a load, change and save of a pool runs alone, and the
// active project cannot change between them: an add or vs always saves into
// the project it loaded. Where there is no hidden directory yet, the lock
// holds nothing (PathLock), and leaves nothing outside the store: init makes
// the directory and then takes its lock, waiting for an init that got there
// first, and looks again; every other writer finds no store for as long as
// it runs, whatever an init makes meanwhile, as though it ran before that
// init. So commands on a fresh home run one at a time as well. Reading
// commands take no lock of the store.
Result<fs::PathLock> lock_store();

// Waits for and takes the lock of a pool: the lock of the directory that
// holds its data file, reached through every link, so that
// writers coming through other homes (a shared project linked or
// bind-mounted into each) wait for each other too. Taken by add and vs
// after the store's lock, and held until the pool is saved. Holds nothing
// where there is no data file to find; loading it then says why.
Result<fs::PathLock> lock_pool(const std::string& data_file);

// The active pool as one command uses it (PlayerQuery): its data file's
// text, kept for the save, which writes the players not read as they stand
// there, and the players read from it.
struct LoadedPool {
  fs::FileText text;
  PoolRead read;
};
Result<LoadedPool> load_pool(const std::string& data_file, const PlayerQuery& query);
Status save_pool(const std::string& data_file, const LoadedPool& pool);
// A pool of no file yet: init's empty one.
Status save_pool(const std::string& data_file, const EloSystem& pool);

}  // namespace vorn
