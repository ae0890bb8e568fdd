// Projects under ~/.vorn/projects: the six project commands, and loading and
// saving the active project's pool for the rating commands.
//
// Each command prints its own messages, one write each, in the order its
// steps run; a failure part-way leaves the steps already done in place.
#pragma once

#include <string>
#include <string_view>

#include "elo_system.h"
#include "error_chain.h"
#include "fs.h"

Result<std::string> get_projects_dir();

// Refuses a name that is not one plain path component: empty, "." or "..",
// holding "/", or not UTF-8. The message names the rejected name.
Status check_project_name(std::string_view name);

Status init_project(std::string_view name);
Status activate_project(std::string_view name);
Status list_projects();
Status print_active_project();
Status deactivate();
Status delete_project(std::string_view name);

// Waits for and takes the update lock of the active project, so that a load,
// change and save of its pool runs alone. Holds nothing when there is no
// active project or its directory is missing: the load then reports why.
Result<fs::DirectoryLock> lock_active_project();

Result<EloSystem> load_active_project();
Status save_active_project(const EloSystem& pool);
