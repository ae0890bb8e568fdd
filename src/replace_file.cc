#include "replace_file.h"

#include <utility>

#include "block_writer.h"
#include "copy_in_place.h"
#include "temporary_file.h"

namespace vorn {

namespace fs {

namespace {

auto creating(const SystemError& error) { return std::unexpected(WriteError{true, error.chain()}); }
auto writing(const SystemError& error) { return std::unexpected(WriteError{false, error.chain()}); }

// The failure of a save over a file that another program kept open.
auto held_open(const SystemError& error) {
  return std::unexpected(WriteError{
      true, ErrorChain::context("the file stayed in use by another program (tried " +
                                    std::to_string(kHeldOpenAttempts) + " times, " +
                                    std::to_string(kHeldOpenRetryMilliseconds) + " ms apart)",
                                error.chain())});
}

}  // namespace

std::expected<void, WriteError> replace_file(const std::string& path,
                                             const std::function<void(const TextSink&)>& produce) {
  return replace_file(real_system(), path, produce);
}

std::expected<void, WriteError> replace_file(const std::string& path, std::string_view text) {
  return replace_file(path, [&](const TextSink& write) { write(text); });
}

std::expected<void, WriteError> replace_file(System& system, const std::string& path,
                                             const std::function<void(const TextSink&)>& produce) {
  auto target = system.locate(path);
  if (!target) return creating(target.error());
  const Directory dir = system.open_directory(directory_of(*target));
  const std::string name = base_name_of(*target);

  // The file as it stands must be one that could be written in place.
  Fd existing;
  FileInfo existing_info;
  if (auto opened = system.open_to_write(dir, name)) {
    existing = std::move(*opened);
  } else if (opened.error().kind == ErrorKind::kHeldOpen) {
    return held_open(opened.error());
  } else if (opened.error().kind != ErrorKind::kNotFound) {
    return creating(opened.error());
  }
  const bool existed = static_cast<bool>(existing);
  if (existing) {
    auto info = system.info(existing.get());
    if (!info) return creating(info.error());
    if (info->type != FileType::kRegular) {
      return creating(SystemError{ErrorKind::kNotRegularFile, 0});
    }
    existing_info = *info;
    if (auto done = complete_left_copy(system, existing.get(), dir, name); !done) {
      return writing(done.error());
    }
  }

  remove_stale_temporaries(system, dir, name);
  auto temporary = TemporaryFile::create(system, dir, name, existing ? &existing_info : nullptr);
  if (!temporary) {
    // A directory the user may not write, holding a file they may: written
    // in place as a plain write would, though with no journal.
    ErrorKind kind = temporary.error().kind;
    if (existing && (kind == ErrorKind::kAccessDenied || kind == ErrorKind::kNotPermitted)) {
      std::string text;
      produce([&](std::string_view piece) { text += piece; });
      if (auto written = write_in_place(system, existing.get(), text); !written) {
        return writing(written.error());
      }
      return {};
    }
    return creating(temporary.error());
  }
  bool in_place = false;
  if (existing) {
    auto carried = system.carry_over(existing.get(), temporary->handle(), dir, name);
    if (!carried) return creating(carried.error());
    in_place = existing_info.links > 1 || *carried == CarryOver::kWriteInPlace;
    // The handle goes before a move that it would refuse.
    if (!in_place && system.renames_need_target_closed()) existing = Fd();
  }

  // The first failed write fails the whole; the pieces after it are dropped.
  BlockWriter blocks(system, temporary->handle());
  produce([&](std::string_view piece) { blocks.add(piece); });
  if (auto written = blocks.finish(); !written) return writing(written.error());
  if (existed) {
    if (auto kept = system.carry_over_after_writing(existing_info, temporary->handle()); !kept) {
      return writing(kept.error());
    }
  }
  if (auto flushed = system.flush(temporary->handle()); !flushed) return writing(flushed.error());

  if (!in_place) {
    auto renamed = temporary->rename_to(name);  // the commit
    if (renamed) {
      system.flush_directory(dir, temporary->handle());
      return {};
    }
    // A file that is a mount point of its own cannot be renamed over, nor,
    // on Windows, one that another program holds open past the tries:
    // written in place, which keeps every guarantee of the rename through
    // the journal.
    if (!existed || renamed.error().kind != ErrorKind::kInUse) return creating(renamed.error());
    if (!existing) {
      auto reopened = system.open_to_write(dir, name);
      if (!reopened) return held_open(reopened.error());
      existing = std::move(*reopened);
    }
  }
  if (auto copied = copy_in_place(system, existing.get(), *temporary, dir, name); !copied) {
    return writing(copied.error());
  }
  return {};
}

}  // namespace fs

}  // namespace vorn
