#include "cli.h"

#include <cstdlib>

// Placeholder until the parser lands.
Cli Cli::parse(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::exit(2);
}
