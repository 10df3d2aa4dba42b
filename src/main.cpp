/*
 * Process entry point: all start-up and work happens inside the application's run routine.
 */
#include "app/run.hpp"

int main() {
  vn::app::run();
}
