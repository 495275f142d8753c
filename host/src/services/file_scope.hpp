#pragma once
// The paths the page may read during this run: only files the user chose in
// the open dialog or dropped on the window. A grant is bound to what was chosen
// (the resolved path and the file's identity), so a path that later names
// something else, e.g. after a swap for a symlink, is not readable.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"

namespace sorbel::services {

struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const file_identity&) const = default;
};

struct scoped_file {
  std::string resolved;  // absolute, without symlinks, at the time of choosing
  file_identity identity;
};

class file_scope {
 public:
  static constexpr std::uint64_t default_max_read = 512ull << 20;

  explicit file_scope(std::uint64_t max_read = default_max_read) : max_read_(max_read) {}

  // Adds a chosen or dropped path; false when it names no regular file now.
  bool allow(std::string_view path);
  bool allows(std::string_view path) const;

  // Reads the whole file the user chose under `path`, refusing when the path
  // now leads through a symlink or to another file than the one chosen.
  result<std::vector<unsigned char>> read(std::string_view path) const;

  // Up to `max_bytes` from `offset` on, with the same checks, so a large file
  // can be read piece by piece. Fewer bytes than asked only at the end.
  struct chunk {
    std::vector<unsigned char> bytes;
    bool at_end = false;  // nothing follows these bytes
  };
  // The file's path without symlinks, after the same checks, for handing it
  // to the browser to read itself.
  result<std::string> checked_path(std::string_view path) const;

  result<chunk> read_chunk(std::string_view path, std::uint64_t offset, std::size_t max_bytes) const;

 private:
  struct opened;
  std::optional<scoped_file> find(std::string_view path) const;
  result<opened> open_checked(std::string_view path) const;

  std::uint64_t max_read_;
  mutable std::mutex mutex_;
  // Keyed by the path as the page knows it and by the resolved path.
  std::unordered_map<std::string, scoped_file> files_;
};

}  // namespace sorbel::services
