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
#include <memory>

#include "base/unique_fd.hpp"

namespace sorbel::services {
namespace {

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
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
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

result<std::vector<unsigned char>> file_scope::read(std::string_view path) const {
  const auto forbidden = [&] { return error{error_code::forbidden, "forbidden path: " + std::string(path)}; };
  const auto failed = [&](const char* what) {
    return error{error_code::io, std::string(what) + " " + std::string(path) + ": " + std::strerror(errno)};
  };
  const auto too_large = [&] { return error{error_code::too_large, "file too large: " + std::string(path)}; };
  auto file = find(path);
  if (!file) return forbidden();
  unique_fd fd(open_no_symlinks(file->resolved));
  if (!fd) return errno == ELOOP ? forbidden() : failed("failed to open");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed("failed to read");
  if (!S_ISREG(st.st_mode) || file_identity{st.st_dev, st.st_ino} != file->identity) return forbidden();
  if (static_cast<std::uint64_t>(st.st_size) > max_read_) return too_large();
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  unsigned char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed("failed to read");
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > max_read_) return too_large();
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace sorbel::services
