#pragma once
// Hops onto the GTK main (window) thread. Everything that touches GTK or WebKit goes through here
// when it may be called from a runtime worker.

#include <functional>

namespace vn::shell::gtk {

// Runs fn on the main thread: at once when called there, else queued to the main loop.
void post_to_main(std::function<void()> fn);

// Runs fn on the main thread and waits for it to finish.
void run_on_main(const std::function<void()>& fn);

}  // namespace vn::shell::gtk
