#include "project_store.h"

Result<std::string> get_projects_dir() { return fail("not implemented"); }
Status init_project(std::string_view) { return fail("not implemented: init"); }
Status activate_project(std::string_view) { return fail("not implemented: activate"); }
Status list_projects() { return fail("not implemented: list"); }
Status print_active_project() { return fail("not implemented: whoami"); }
Status deactivate() { return fail("not implemented: deactivate"); }
Status delete_project(std::string_view) { return fail("not implemented: delete"); }
Result<EloSystem> load_active_project() { return fail("not implemented: load"); }
Status save_active_project(const EloSystem&) { return fail("not implemented: save"); }
