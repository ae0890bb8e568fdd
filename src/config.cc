#include "config.h"

#include "directories.h"
#include "json_file.h"
#include "json_reader.h"
#include "json_writer.h"
#include "paths.h"

namespace vorn {

namespace {

constexpr std::string_view kMembers[] = {"active_project"};
constexpr json::Record kConfigRecord{"Config", kMembers, /*members_optional=*/true};

constexpr std::string_view kFileName = "config.json";
constexpr std::string_view kWhat = "config file";

}  // namespace

Result<std::string> Config::get_config_path() {
  auto dir = store_directory();
  if (!dir) return dir;
  return join_path(*dir, kFileName);
}

Result<Config> Config::load() {
  auto path = get_config_path();
  if (!path) return std::unexpected(std::move(path.error()));
  if (!fs::exists(*path)) return Config{};
  return read_json_file<Config>(*path, kWhat, &Config::parse);
}

Status Config::save() const {
  auto dir = store_directory();
  if (!dir) return std::unexpected(std::move(dir.error()));
  // load creates nothing, so a first save has to make the directory before save_file writes into
  // it.
  if (auto created = fs::create_directories(*dir); !created) return created;
  std::string text = to_json();
  return save_file(join_path(*dir, kFileName), kWhat, [&](const TextSink& write) { write(text); });
}

Result<Config> Config::parse(std::string_view text) {
  Config config;
  json::Reader reader(text);
  bool read = reader.read_record(
      kConfigRecord, [&](size_t) { return reader.read_optional_string(config.active_project); });
  // Both steps must succeed: a complete record followed by more text, as in {"active_project":
  // "p"} x, is still an error.
  if (!read || !reader.finish()) return fail(reader.diagnostic());
  return config;
}

std::string Config::to_json() const {
  json::Writer writer;
  writer.begin_object();
  writer.key("active_project");
  // The key is written even when no project is set, as null, which parse reads back as an absent
  // value.
  if (active_project) {
    writer.string(*active_project);
  } else {
    writer.null();
  }
  writer.end_object();
  return std::move(writer).take();
}

}  // namespace vorn
