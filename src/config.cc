#include "config.h"

Result<std::string> Config::get_config_path() { return fail("not implemented"); }
Result<Config> Config::load() { return fail("not implemented: Config::load"); }
Status Config::save() const { return fail("not implemented: Config::save"); }
Result<Config> Config::parse(std::string_view) { return fail("not implemented"); }
std::string Config::to_json() const { return {}; }
