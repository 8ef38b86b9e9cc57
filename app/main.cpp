#include "app/lib/run.hpp"
#include "app/os/parallel/parallel.hpp"

namespace app {

int main() {
  app_lib::parallel::cap_arenas();
  return app_lib::run();
}

}  // namespace app

int main() { return app::main(); }
