// vorn: Glicko-2 ratings for the players of named projects.
//
// The entry parses the command line, runs the one command through the
// dispatch table below, and prints the error report when it fails.
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "console.h"
#include "elo_system.h"
#include "error_chain.h"
#include "file_lock.h"
#include "output.h"
#include "path_lock.h"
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
  return command(*lock);
}

// Prints each message with `print_one`, up to the first that fails.
template <typename Print>
Status print_all(const std::vector<std::string>& messages, Print print_one) {
  for (const std::string& message : messages) {
    if (auto printed = print_one(message); !printed) return printed;
  }
  return {};
}

// Loads the active pool, runs `operation` on it, and saves it back unless the
// operation failed. A refusal is printed before the save, as it is true
// whatever the save does; the report of a change only once it is saved.
template <typename Operation>
Status update_pool(const PlayerQuery& query, Operation operation) {
  return locked([&](const fs::PathLock& store_lock) -> Status {
    auto data_file = active_data_file(store_lock);
    if (!data_file) return std::unexpected(std::move(data_file.error()));
    auto pool_lock = lock_pool(*data_file);
    if (!pool_lock) return std::unexpected(std::move(pool_lock.error()));
    auto pool = load_pool(*data_file, query);
    if (!pool) return std::unexpected(std::move(pool.error()));
    Result<PoolReport> report = operation(pool->read.pool);
    if (!report) return std::unexpected(std::move(report.error()));
    if (!report->changed) {
      if (auto printed = print_all(report->messages, print); !printed) return printed;
    }
    if (auto saved = save_pool(*data_file, *pool); !saved) return saved;
    if (!report->changed) return {};
    return print_all(report->messages, print_saved);
  });
}

template <typename Report>
Status read_pool(const PlayerQuery& query, Report report) {
  auto data_file = active_data_file();
  if (!data_file) return std::unexpected(std::move(data_file.error()));
  auto pool = load_pool(*data_file, query);
  if (!pool) return std::unexpected(std::move(pool.error()));
  return report(pool->read.pool);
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
            return locked(
                [&](fs::PathLock& lock) { return activate_project(c.project_name, lock); });
          },
          [](const List&) { return list_projects(); },
          [](const Whoami&) { return print_active_project(); },
          [](const Deactivate&) { return locked(deactivate_project); },
          [](const Delete& c) {
            return locked([&](fs::PathLock& lock) { return delete_project(c.project_name, lock); });
          },
          [](const Head& c) {
            return read_pool(PlayerQuery::print_top(c.count),
                             [&](const EloSystem& p) { return p.print_top(c.count); });
          },
          [](const Add& c) {
            return update_pool(
                PlayerQuery::add_player(c.id),
                [&](EloSystem& p) -> Result<PoolReport> { return p.add_player(c.id); });
          },
          [](const Vs& c) {
            return update_pool(PlayerQuery::record_game(c.id1, c.id2),
                               [&](EloSystem& p) { return p.record_game(c.id1, c.result, c.id2); });
          },
          [](const Info& c) {
            return read_pool(PlayerQuery::print_info(c.id),
                             [&](const EloSystem& p) { return p.print_info(c.id); });
          },
      },
      command);
}

}  // namespace
}  // namespace vorn

int main(int argc, char** argv) {
  using namespace vorn;
  prepare_standard_streams();
  Cli cli = Cli::parse(argc, argv);
  fs::set_lock_wait_notice(tell_waiting);
  Status status;
  try {
    status = run(cli.command);
  } catch (const std::bad_alloc&) {
    // Whatever ran out of memory has let go of what it held, its temporary
    // file and lock included, on its way here.
    status = std::unexpected(out_of_memory_error());
  }
  if (!status) {
    print_error(status.error().report());
    return 1;
  }
  return 0;
}
