// Copies a SQLite file's write-ahead log back into the file on a thread of its
// own, so that the thread that writes never stops for it: SQLite's own
// checkpoint runs inside the commit that fills the log, and with its fsync it
// holds that commit for tens of milliseconds.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sorbel::relay {

class sqlite_checkpointer {
public:
  // Takes the checkpoints of `writer` (the file at `path`) over; none when its
  // own connection cannot be opened, and the writer keeps checkpointing itself.
  static std::unique_ptr<sqlite_checkpointer> start(sqlite3* writer, const std::string& path);
  ~sqlite_checkpointer();
  sqlite_checkpointer(const sqlite_checkpointer&) = delete;
  sqlite_checkpointer& operator=(const sqlite_checkpointer&) = delete;

  // Log pages past which a checkpoint is due: SQLite's own default.
  static constexpr int due_pages = 1000;

private:
  sqlite_checkpointer(sqlite3* writer, sqlite3* own);
  static int on_commit(void* self, sqlite3*, const char*, int pages);
  void run();

  sqlite3* writer_;
  sqlite3* own_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  bool due_ = false;
  bool copying_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sorbel::relay
