/*
 * Brings the process up: logging, a shell builder with its plugins, setup step, command handler
 * and close hook, then the generated configuration, which is built on a thread of its own with a
 * large stack and must exist before builder.run takes it. Each start-up failure prints to stderr
 * and exits with code 101, and a normal end exits with 0.
 */
#include "app/run.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "base/logging.hpp"
#include "config/context.hpp"
#include "engine/setup.hpp"
#include "history/history_db.hpp"
#include "platform/this_process.hpp"
#include "platform/thread.hpp"
#include "shell/shell.hpp"

namespace vn::app {

namespace {

// 8 * 1024 * 1024 bytes, the 8MiB that the failure text names.
constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

// How long closing the window waits for the engine to confirm the end of the calls and of the
// registrations.
constexpr std::chrono::milliseconds kCloseWait{2000};

// The shell's setup step: the engine first, then, last, the call history.
base::Result<void> setup_app(shell::AppHandle& app) {
  // A failed engine setup returns at once, so the history database is never opened after it.
  if (auto engine = engine::setup_app(app); !engine) return engine;
  return history::open_history_db();
}

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

void run() {
  base::init_logging();

  shell::Builder builder;
  builder.plugin(shell::Plugin::shell)
      .plugin(shell::Plugin::dialog)
      .plugin(shell::Plugin::deep_link)
      .plugin(shell::Plugin::sql)
      .setup(setup_app)
      .invoke_handler(invoke_handler)
      .on_close([] { engine::shut_down(kCloseWait); });

  const config::AssetSet assets = config::embedded_assets();
  std::optional<config::Context> context;
  auto outcome = platform::run_on_thread(kConfigStack, "generated-config",
                                         [&] { context.emplace(config::generated_context(assets)); });
  if (!outcome) stop("unable to create thread with 8MiB stack: " + outcome.error());
  // A thread that panicked, or one that ended without filling context, stops start-up here.
  if (*outcome == platform::ThreadOutcome::panicked || !context)
    stop("the generated configuration failed during its creation");

  auto result = builder.run(std::move(*context), platform::command_line());
  if (!result) stop("error while running Varnok Phone: " + result.error());
  std::exit(0);
}

}  // namespace vn::app
