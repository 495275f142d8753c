/*
 * Keeps response bodies in private files. spool_folder makes and checks the folder lazily and
 * hands out spool_files with random names; each file writes and reads by explicit offset and
 * unlinks itself when it dies. One mutex serialises folder setup, creation and removal. create
 * makes the folder again once if it vanished, and remove_all resets it so that the next create
 * makes it afresh.
 */
#include "services/body_spool.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorbel::services {
namespace {

error io_error(std::string_view what, int code) {
  return {error_code::io, std::string(what) + ": " + std::strerror(code)};
}

}  // namespace

std::string random_name() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // A short read from getrandom is topped up; a failure or zero bytes aborts the process.
  while (got < sizeof bytes) {
    const auto n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // No randomness at all would make every name guessable: not worth going on.
    if (n <= 0) std::abort();
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

spool_file::spool_file(spool_file&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), size_(std::exchange(other.size_, 0)) {
  // With an empty path, the moved-from object's destructor unlinks nothing.
  other.path_.clear();
}

spool_file& spool_file::operator=(spool_file&& other) noexcept {
  if (this != &other) {
    // This object's own file goes first, so assigning over a live piece removes that piece from
    // disk.
    remove();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    other.path_.clear();
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

spool_file::~spool_file() { remove(); }

void spool_file::remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  fd_.reset();
}

result<void> spool_file::append(std::string_view bytes) {
  if (!fd_) return error{error_code::io, "the spooled body is gone"};
  while (!bytes.empty()) {
    // Writes land at the recorded size, not at a file position, and partial writes loop until
    // every byte is down.
    const auto n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot keep the response body", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return success();
}

result<std::string> spool_file::read(std::uint64_t offset, std::size_t length) const {
  if (!fd_) return error{error_code::io, "the spooled body is gone"};
  std::string out(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const auto n = ::pread(fd_.get(), out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error("cannot read the response body back", errno);
    }
    // End of data: with 10 bytes written, read(8, 5) returns the 2 bytes that exist.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

result<void> spool_folder::prepare() {
  if (prepared_) return success();
  std::error_code ec;
  // Errors making the parent are ignored here; a failure shows up in the mkdir just after.
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) return io_error("cannot make " + path_.string(), errno);
  // Whatever is there must be this user's own folder, not a link to elsewhere.
  struct stat st {};
  // lstat, not stat, so a symbolic link at this path is judged as itself and refused.
  if (::lstat(path_.c_str(), &st) != 0) return io_error("cannot use " + path_.string(), errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return error{error_code::io, "refused: " + path_.string() + " is not a folder of this user"};
  }
  if ((st.st_mode & 07777) != 0700 && ::chmod(path_.c_str(), 0700) != 0) {
    return io_error("cannot make " + path_.string() + " private", errno);
  }
  // Removes leftovers of an earlier run; errors are ignored.
  for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(entry.path(), ec);
  // Cached, so later creates skip the checks until a vanished folder or remove_all clears the
  // flag.
  prepared_ = true;
  return success();
}

result<spool_file> spool_folder::create() {
  std::lock_guard lock(mutex_);
  bool made_again = false;
  // Four attempts cover one remake of the folder and a rare name that already exists.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (auto ready = prepare(); !ready) return ready.error();
    auto path = path_ / ("body-" + random_name());
    // O_EXCL never opens an existing file, and O_NOFOLLOW never follows a link planted under the
    // name.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return spool_file(unique_fd(fd), std::move(path));
    // The folder went while the host ran (a clean-up of the data folder): made again once.
    if ((errno == ENOENT || errno == ENOTDIR) && !made_again) {
      made_again = true;
      prepared_ = false;
      continue;
    }
    // EEXIST falls through to another attempt with a fresh random name.
    if (errno != EEXIST) return io_error("cannot keep the response body", errno);
  }
  return error{error_code::io, "cannot keep the response body: no free name"};
}

void spool_folder::remove_all() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  // The next create makes and checks the folder again.
  prepared_ = false;
}

}  // namespace sorbel::services
