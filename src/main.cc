// vorn: Glicko-2 ratings for the players of named projects.
//
// The entry parses the command line, runs the one command through the
// dispatch table below, and prints the error report when it fails.
#include <cerrno>
#include <csignal>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "cli.h"
#include "elo_system.h"
#include "error_chain.h"
#include "fs.h"
#include "output.h"
#include "project_store.h"

namespace vorn {
namespace {

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Runs a command that writes under the store's lock, so that writers run one
// after the other and never lose each other's updates.
template <typename Command>
Status locked(Command command) {
  auto lock = lock_store();
  if (!lock) return std::unexpected(std::move(lock.error()));
  if constexpr (std::is_invocable_v<Command, fs::PathLock&>) {
    return command(*lock);
  } else {
    return command();
  }
}

// Loads the active pool, runs `operation` on it, and saves it back unless the
// operation failed.
template <typename Operation>
Status update_pool(Operation operation) {
  return locked([&]() -> Status {
    auto pool_lock = lock_active_pool();
    if (!pool_lock) return std::unexpected(std::move(pool_lock.error()));
    auto pool = load_active_project();
    if (!pool) return std::unexpected(std::move(pool.error()));
    if (auto done = operation(*pool); !done) return done;
    return save_active_project(*pool);
  });
}

template <typename Report>
Status read_pool(Report report) {
  auto pool = load_active_project();
  if (!pool) return std::unexpected(std::move(pool.error()));
  report(*pool);
  return {};
}

// The one line a command writes to standard error when it succeeds: it has
// waited a second for another command to let go of a lock.
void tell_waiting(std::optional<long> holder) {
  std::string process = holder ? " (pid " + std::to_string(*holder) + ")" : "";
  print_error("Waiting for another vorn command" + process + " to finish with this project...\n");
}

Status run(const Commands& command) {
  using namespace commands;
  return std::visit(
      Overloaded{
          [](const Init& c) {
            return locked([&](fs::PathLock& lock) { return init_project(c.project_name, lock); });
          },
          [](const Activate& c) {
            return locked([&] { return activate_project(c.project_name); });
          },
          [](const List&) { return list_projects(); },
          [](const Whoami&) { return print_active_project(); },
          [](const Deactivate&) { return locked(deactivate_project); },
          [](const Delete& c) { return locked([&] { return delete_project(c.project_name); }); },
          [](const Head& c) {
            return read_pool([&](const EloSystem& p) { p.print_top(c.count); });
          },
          [](const Add& c) {
            return update_pool([&](EloSystem& p) { return p.add_player(c.id); });
          },
          [](const Vs& c) {
            return update_pool([&](EloSystem& p) { return p.record_game(c.id1, c.result, c.id2); });
          },
          [](const Info& c) { return read_pool([&](const EloSystem& p) { p.print_info(c.id); }); },
      },
      command);
}

}  // namespace
}  // namespace vorn

int main(int argc, char** argv) {
  using namespace vorn;
  // A closed pipe and a file size limit must show up as failed writes, not
  // end the process midway through a command whose effects are not saved.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  Cli cli = Cli::parse(argc, argv);
  fs::set_lock_wait_notice(tell_waiting);
  Status status;
  try {
    status = run(cli.command);
  } catch (const std::bad_alloc&) {
    // Whatever ran out of memory has let go of what it held, its temporary
    // file and lock included, on its way here.
    status = std::unexpected(os_error(ENOMEM));
  }
  if (!status) {
    print_error(status.error().report());
    return 1;
  }
  return 0;
}
