#pragma once
// Response bodies on their way to the page, kept on disk instead of in the
// host's memory. The page gets each piece as a file the browser reads itself
// (the DevTools pipe carries large texts slowly), so the files live in one
// folder only this user can enter, under names nobody can guess, each
// readable by this user alone, and go as soon as the page has read them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace sorbel::services {

// One spooled piece: created empty, appended to, read back at any offset;
// removed from disk with its owner.
class spool_file {
 public:
  spool_file() = default;
  spool_file(spool_file&& other) noexcept;
  spool_file& operator=(spool_file&& other) noexcept;
  spool_file(const spool_file&) = delete;
  spool_file& operator=(const spool_file&) = delete;
  ~spool_file();

  explicit operator bool() const { return static_cast<bool>(fd_); }
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

  result<void> append(std::string_view bytes);
  // Up to `length` bytes from `offset`; fewer only at the end of what was written.
  result<std::string> read(std::uint64_t offset, std::size_t length) const;
  // Unlinks the file now (a second call does nothing).
  void remove();

 private:
  friend class spool_folder;
  spool_file(unique_fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  unique_fd fd_;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

// The folder of spooled pieces. Made on the first piece, not before: a second
// start of the program, which only hands its link over, never touches it.
// Only the running host uses it, so what it finds there on making it is left
// from a host that did not end cleanly, and goes.
class spool_folder {
 public:
  explicit spool_folder(std::filesystem::path path) : path_(std::move(path)) {}
  spool_folder(const spool_folder&) = delete;
  spool_folder& operator=(const spool_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A new empty file of mode 0600 with a random name.
  result<spool_file> create();
  // Removes the folder with whatever is still in it, as the host ends.
  void remove_all();

 private:
  result<void> prepare();

  std::filesystem::path path_;
  std::mutex mutex_;
  bool prepared_ = false;
};

// 128 random bits as 32 lower-case hexadecimal digits.
std::string random_name();

}  // namespace sorbel::services
