// Projects under ~/.vorn/projects: the six project commands, and loading and
// saving the active project's pool for the rating commands.
#pragma once

#include <string>
#include <string_view>

#include "elo_system.h"
#include "error_chain.h"

Result<std::string> get_projects_dir();

Status init_project(std::string_view name);
Status activate_project(std::string_view name);
Status list_projects();
Status print_active_project();
Status deactivate();
Status delete_project(std::string_view name);

Result<EloSystem> load_active_project();
Status save_active_project(const EloSystem& pool);
