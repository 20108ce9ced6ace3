// Registers every schema at start-up, at the priority the generated code
// itself would use, before ordinary static initialisers run.
#include "schemas/registry.h"

namespace {

struct Eager {
  Eager() { tallowin::schemas::RegisterAll(); }
};

__attribute__((init_priority(102))) Eager eager;

}  // namespace
