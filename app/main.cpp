/*
 * Hands control to app_lib::run, whose result becomes the exit status.
 */
#include "app/lib/run.hpp"

namespace app {

int main() { return app_lib::run(); }

}  // namespace app

int main() { return app::main(); }
