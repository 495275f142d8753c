/*
 * Grants read access to chosen files and checks every read against those grants. allow records
 * each grant twice, under the path as given and under its realpath, together with the file's
 * device and inode. Every read first goes through open_checked, which looks up the grant, opens
 * the resolved path without following symlinks, and refuses a file whose identity changed or whose
 * size is over the cap. The mutex guards only the map; all file I/O runs outside it.
 */
#include "services/file_scope.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <span>

#include "base/unique_fd.hpp"

namespace sorbel::services {
namespace {

// realpath allocates its result with malloc, and the unique_ptr frees it. The result is nullopt
// when the path cannot be resolved.
std::optional<std::string> resolve(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Opens without following any symlink on the way; older kernels without
// openat2 fall back to refusing a symlink in the last component only.
int open_no_symlinks(const std::string& path) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // With RESOLVE_NO_SYMLINKS, openat2 fails with ELOOP if any component is a symlink; open_checked
  // reports that as forbidden.
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // Only a missing syscall falls back. Any other failure keeps its errno for the caller.
  if (errno != ENOSYS) return -1;
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
}

}  // namespace

bool file_scope::allow(std::string_view path) {
  std::string given(path);
  auto resolved = resolve(given);
  if (!resolved) return false;
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  scoped_file file{*resolved, {st.st_dev, st.st_ino}};
  std::lock_guard lock(mutex_);
  // Allowing the same path again replaces the earlier grant with the file's current identity.
  files_.insert_or_assign(given, file);
  files_.insert_or_assign(*resolved, file);
  return true;
}

std::optional<scoped_file> file_scope::find(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(std::string(path));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

bool file_scope::allows(std::string_view path) const { return find(path).has_value(); }

struct file_scope::opened {
  unique_fd fd;
  std::uint64_t size = 0;
};

namespace {

error forbidden_error(std::string_view path) { return {error_code::forbidden, "forbidden path: " + std::string(path)}; }
error too_large_error(std::string_view path) { return {error_code::too_large, "file too large: " + std::string(path)}; }
error io_error(const char* what, std::string_view path) {
  return {error_code::io, std::string(what) + " " + std::string(path) + ": " + std::strerror(errno)};
}

// Fills `out` from `offset` until it is full or the file ends; the count read.
result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<unsigned char> out, std::string_view path) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error("failed to read", path);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

result<file_scope::opened> file_scope::open_checked(std::string_view path) const {
  auto file = find(path);
  if (!file) return forbidden_error(path);
  unique_fd fd(open_no_symlinks(file->resolved));
  if (!fd) return errno == ELOOP ? forbidden_error(path) : io_error("failed to open", path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error("failed to read", path);
  // An identity mismatch means another file now sits at the resolved path, and it is refused even
  // though it is a regular file.
  if (!S_ISREG(st.st_mode) || file_identity{st.st_dev, st.st_ino} != file->identity) return forbidden_error(path);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_read_) return too_large_error(path);
  return opened{std::move(fd), size};
}

result<std::string> file_scope::checked_path(std::string_view path) const {
  auto file = open_checked(path);
  if (!file) return file.error();
  // Only the grant's resolved path is returned; the descriptor opened for the check closes on
  // return.
  return find(path)->resolved;
}

result<std::vector<unsigned char>> file_scope::read(std::string_view path) const {
  auto file = open_checked(path);
  if (!file) return file.error();
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(file->size));
  constexpr std::size_t step = 1 << 16;
  for (;;) {
    const auto have = bytes.size();
    // Each round grows the buffer by 64 KiB and stops on a short read. For a 100000-byte file,
    // round one reads 65536 and round two reads 34464, which is short, so the function returns.
    // For a 65536-byte file, round two reads 0.
    bytes.resize(have + step);
    auto n = read_at(file->fd.get(), have, std::span(bytes).subspan(have), path);
    if (!n) return n.error();
    bytes.resize(have + *n);
    // A file that grew since it was opened is still held to the cap.
    if (bytes.size() > max_read_) return too_large_error(path);
    if (*n < step) return bytes;
  }
}

result<file_scope::chunk> file_scope::read_chunk(std::string_view path, std::uint64_t offset,
                                                 std::size_t max_bytes) const {
  auto file = open_checked(path);
  if (!file) return file.error();
  chunk out;
  // An offset at or past the size gives an empty chunk marked at_end.
  if (offset >= file->size) {
    out.at_end = true;
    return out;
  }
  // One byte past what is asked tells whether anything follows.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, file->size - offset));
  // For a 10-byte file at offset 4 with max 4: wanted is 4, 5 bytes are read, and because 5 > 4,
  // at_end is false and 4 bytes are kept. With max 10: wanted is 6, only 6 bytes come back, and
  // at_end is true.
  out.bytes.resize(wanted + 1);
  auto n = read_at(file->fd.get(), offset, out.bytes, path);
  if (!n) return n.error();
  // The cap applies to where the returned bytes end, offset plus their count.
  if (offset + std::min(*n, wanted) > max_read_) return too_large_error(path);
  out.at_end = *n <= wanted;
  out.bytes.resize(std::min(*n, wanted));
  return out;
}

}  // namespace sorbel::services
