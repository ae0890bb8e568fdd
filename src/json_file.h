// Reading and saving one of vorn's JSON files, with each failure worded as
// the commands word it. Reading: "Failed to open {what} at '{path}'" over
// the system's failure to open the file, a failure to read it as it is, and
// "Failed to parse {what}" over the parser's diagnostic, unless the file is
// not UTF-8, which is told first ("stream did not contain valid UTF-8").
// Saving: "Failed to create {what} at '{path}'" over the failure to create
// the new file, a failure to write it as it is.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "error_chain.h"
#include "file_text.h"
#include "text_sink.h"

namespace vorn {

// The text of the file at `path`, which is the `what` of the messages.
Result<fs::FileText> read_file_text(const std::string& path, std::string_view what);

// The failure of parsing `text`, a `what`, with `diagnostic`.
ErrorChain parse_failure(std::string_view what, std::string_view text, ErrorChain diagnostic);

// The file parsed by `parse` (text to Result<T>), which keeps nothing of
// the text.
template <typename T, typename Parse>
Result<T> read_json_file(const std::string& path, std::string_view what, Parse parse) {
  auto text = read_file_text(path, what);
  if (!text) return std::unexpected(std::move(text.error()));
  Result<T> value = parse(text->view());
  if (!value) return std::unexpected(parse_failure(what, text->view(), std::move(value.error())));
  return value;
}

// Replaces the file at `path` (fs::replace_file, replace_file.h) with the
// text that `produce` hands to its sink.
Status save_file(const std::string& path, std::string_view what,
                 const std::function<void(const TextSink&)>& produce);

}  // namespace vorn
