// The configuration file ~/.vorn/config.json, which names the active project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error_chain.h"

namespace vorn {

struct Config {
  std::optional<std::string> active_project;

  static Result<std::string> get_config_path();
  // A missing file is a Config with no active project; nothing is created.
  static Result<Config> load();
  Status save() const;

  // The file's text in both directions; parse fails with the JSON diagnostic.
  static Result<Config> parse(std::string_view text);
  std::string to_json() const;

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace vorn
