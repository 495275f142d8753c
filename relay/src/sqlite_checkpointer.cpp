#include "sqlite_checkpointer.hpp"

#include <cstdio>

namespace sorbel::relay {

std::unique_ptr<sqlite_checkpointer> sqlite_checkpointer::start(sqlite3* writer, const std::string& path) {
  sqlite3* own = nullptr;
  if (sqlite3_open_v2(path.c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "checkpoints stay on the writing thread: %s\n", own ? sqlite3_errmsg(own) : "no connection");
    sqlite3_close_v2(own);
    return nullptr;
  }
  sqlite3_busy_timeout(own, 5000);
  // A connection that has read nothing yet does not know the file is in WAL
  // mode, and its checkpoints would copy nothing.
  if (sqlite3_exec(own, "select count(*) from sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "checkpoints stay on the writing thread: %s\n", sqlite3_errmsg(own));
    sqlite3_close_v2(own);
    return nullptr;
  }
  return std::unique_ptr<sqlite_checkpointer>(new sqlite_checkpointer(writer, own));
}

sqlite_checkpointer::sqlite_checkpointer(sqlite3* writer, sqlite3* own) : writer_(writer), own_(own) {
  thread_ = std::thread([this] { run(); });
  // Replaces the writer's automatic checkpoint (also a commit hook).
  sqlite3_wal_hook(writer_, &sqlite_checkpointer::on_commit, this);
}

sqlite_checkpointer::~sqlite_checkpointer() {
  sqlite3_wal_hook(writer_, nullptr, nullptr);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  sqlite3_close_v2(own_);
  // What the log still holds goes back into the file now, as SQLite would on close.
  sqlite3_wal_autocheckpoint(writer_, due_pages);
}

int sqlite_checkpointer::on_commit(void* self, sqlite3*, const char*, int pages) {
  if (pages < due_pages) return SQLITE_OK;
  auto* c = static_cast<sqlite_checkpointer*>(self);
  // The log starts over only when a write finds all of it copied: under writes
  // that never pause the thread never catches up, and the log would grow
  // without end. Past twice the size the writer waits for the thread's copy and
  // copies the rest itself, as SQLite would: a hold only under such writes.
  if (pages >= 2 * due_pages) {
    std::unique_lock lock(c->mutex_);
    c->idle_.wait(lock, [&] { return !c->copying_; });
    sqlite3_wal_checkpoint_v2(c->writer_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  {
    std::lock_guard lock(c->mutex_);
    c->due_ = true;
  }
  c->wake_.notify_one();
  return SQLITE_OK;
}

void sqlite_checkpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return due_ || stopping_; });
    if (stopping_) return;
    due_ = false;
    copying_ = true;
    lock.unlock();
    // Passive: copies what no reader still needs and never waits for the writer,
    // which starts the log over once a checkpoint has copied all of it.
    const int rc = sqlite3_wal_checkpoint_v2(own_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) std::fprintf(stderr, "checkpoint: %s\n", sqlite3_errmsg(own_));
    lock.lock();
    copying_ = false;
    idle_.notify_all();
  }
}

}  // namespace sorbel::relay
