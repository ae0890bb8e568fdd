#include "config.h"

#include "fs.h"
#include "json_reader.h"
#include "json_writer.h"
#include "paths.h"

namespace {

constexpr std::string_view kMembers[] = {"active_project"};
constexpr json::Record kConfigRecord{"Config", kMembers, /*members_optional=*/true};

Result<std::string> config_dir() {
  auto home = home_directory();
  if (!home) return home;
  return join_path(*home, ".vorn");
}

}  // namespace

Result<std::string> Config::get_config_path() {
  auto dir = config_dir();
  if (!dir) return dir;
  return join_path(*dir, "config.json");
}

Result<Config> Config::load() {
  auto path = get_config_path();
  if (!path) return std::unexpected(std::move(path.error()));
  if (!fs::exists(*path)) return Config{};
  auto text = fs::read_file(*path);
  if (!text) {
    if (!text.error().opening) return std::unexpected(std::move(text.error().error));
    return std::unexpected(
        ErrorChain::context("Failed to open config file at '" + quote_path(*path) + "'",
                            std::move(text.error().error)));
  }
  auto config = parse(*text);
  if (!config) {
    if (auto checked = fs::check_text(*text); !checked) return std::unexpected(checked.error());
    return std::unexpected(
        ErrorChain::context("Failed to parse config file", std::move(config.error())));
  }
  return config;
}

Status Config::save() const {
  auto dir = config_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  std::string path = join_path(*dir, "config.json");
  if (auto created = fs::create_directories(*dir); !created) return created;
  auto written = fs::replace_file(path, to_json());
  if (!written) {
    if (!written.error().creating) return std::unexpected(std::move(written.error().error));
    return std::unexpected(
        ErrorChain::context("Failed to create config file at '" + quote_path(path) + "'",
                            std::move(written.error().error)));
  }
  return {};
}

Result<Config> Config::parse(std::string_view text) {
  Config config;
  json::Reader reader(text);
  bool read = reader.read_record(
      kConfigRecord, [&](size_t) { return reader.read_optional_string(config.active_project); });
  if (!read || !reader.finish()) return fail(reader.diagnostic());
  return config;
}

std::string Config::to_json() const {
  json::Writer writer;
  writer.begin_object();
  writer.key("active_project");
  if (active_project) {
    writer.string(*active_project);
  } else {
    writer.null();
  }
  writer.end_object();
  return std::move(writer).take();
}
