#pragma once
// `DB`, the process's slot of the history connection: unset until the open succeeds, then set
// for good. One plain mutex serialises every use of the connection.

#include <mutex>
#include <utility>

#include "history/sqlite_handles.hpp"

namespace vn::history {

class HistoryDb {
 public:
  // The connection with the mutex held for the life of this object; null while unset.
  class Access {
   public:
    sqlite3* connection() const { return connection_; }

   private:
    friend class HistoryDb;
    Access(std::unique_lock<std::mutex> lock, sqlite3* c) : lock_(std::move(lock)), connection_(c) {}
    std::unique_lock<std::mutex> lock_;
    sqlite3* connection_;
  };

  // Sets the slot. When it is set already it keeps its connection, closes this one and
  // answers false.
  bool set(Connection connection);

  Access access();

 private:
  std::mutex mutex_;
  Connection connection_;
};

// Never destroyed: the connection lives as long as the process.
extern HistoryDb& DB;

}  // namespace vn::history
