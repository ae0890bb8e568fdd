#include "json_file.h"

#include "paths.h"
#include "read_file.h"
#include "replace_file.h"

namespace vorn {

Result<fs::FileText> read_file_text(const std::string& path, std::string_view what) {
  auto text = fs::read_file(path);
  if (text) return std::move(*text);
  if (!text.error().opening) return std::unexpected(std::move(text.error().error));
  return std::unexpected(ErrorChain::context(at_path("Failed to open " + std::string(what), path),
                                             std::move(text.error().error)));
}

ErrorChain parse_failure(std::string_view what, std::string_view text, ErrorChain diagnostic) {
  // The text is checked only here, once parsing has failed, so a successful parse does not pay for
  // it. If the check fails, its error replaces the diagnostic.
  if (auto checked = fs::check_text(text); !checked) return std::move(checked.error());
  return ErrorChain::context("Failed to parse " + std::string(what), std::move(diagnostic));
}

Status save_file(const std::string& path, std::string_view what,
                 const std::function<void(const TextSink&)>& produce) {
  auto written = fs::replace_file(path, produce);
  if (written) return {};
  if (!written.error().creating) return std::unexpected(std::move(written.error().error));
  return std::unexpected(ErrorChain::context(at_path("Failed to create " + std::string(what), path),
                                             std::move(written.error().error)));
}

}  // namespace vorn
