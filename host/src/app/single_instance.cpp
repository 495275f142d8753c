/*
 * Keeps one running host per data folder with an exclusive flock on a lock file, plus a FIFO
 * beside it that later starts write to. acquire takes the lock and opens the FIFO. The running
 * host watches handover_fd and calls read_handovers when it becomes readable. A later start calls
 * hand_over, which sends one message as a newline-ended text line, so the reader can split a
 * stream of them and keep a partial tail for its next read.
 */
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace sorbel::app {
namespace {

constexpr const char* lock_name = "instance.lock";
constexpr const char* fifo_name = "instance.fifo";

std::string failure(const char* what, const std::filesystem::path& path, int err) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

result<void> ensure_fifo(const std::filesystem::path& path) {
  // EEXIST is accepted because a FIFO from an earlier run may still be present; lstat then checks
  // that the path really is a FIFO and not a symlink or a regular file.
  if (mkfifo(path.c_str(), 0600) == 0 || errno == EEXIST) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return success();
    // Something else sits where the FIFO belongs; only we write this folder.
    if (unlink(path.c_str()) == 0 && mkfifo(path.c_str(), 0600) == 0) return success();
  }
  return error{error_code::io, failure("cannot make", path, errno)};
}

}  // namespace

std::string encode_handover(const handover& h) {
  // Line breaks cannot occur in a link: they are removed when links are read.
  return h.link ? "open " + *h.link + "\n" : "show\n";
}

std::vector<handover> decode_handovers(std::string& buffer) {
  std::vector<handover> out;
  std::size_t start = 0;
  // Example: the buffer "show\nopen a\nop" yields a show and an open of "a", and leaves "op" for
  // the next read. Lines in neither form are dropped.
  for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n', start)) {
    const std::string_view line(buffer.data() + start, end - start);
    if (line.starts_with("open ")) {
      out.push_back({std::string(line.substr(5))});
    } else if (line == "show") {
      out.push_back({});
    }
    start = end + 1;
  }
  buffer.erase(0, start);
  return out;
}

result<std::optional<instance_lock>> instance_lock::acquire(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return error{error_code::io, "cannot make " + folder.string() + ": " + ec.message()};
  const auto lock_path = folder / lock_name;
  unique_fd lock_fd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock_fd) return error{error_code::io, failure("cannot open", lock_path, errno)};
  // The lock is non-blocking: when another process holds it, flock fails with EWOULDBLOCK, which
  // is reported as an empty optional rather than an error. The lock lasts as long as lock_fd_
  // stays open.
  if (flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<instance_lock>();
    return error{error_code::io, failure("cannot lock", lock_path, errno)};
  }
  const auto fifo_path = folder / fifo_name;
  if (auto made = ensure_fifo(fifo_path); !made) return made.error();
  // Read and write: the FIFO then never reports end-of-file between writers.
  unique_fd fifo_fd(open(fifo_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fifo_fd) return error{error_code::io, failure("cannot open", fifo_path, errno)};
  return std::optional<instance_lock>(instance_lock(std::move(lock_fd), std::move(fifo_fd)));
}

std::vector<handover> instance_lock::read_handovers() {
  char chunk[4096];
  for (;;) {
    // Drains the FIFO until read returns 0 or fails (EAGAIN once it is empty, since the descriptor
    // is non-blocking); only EINTR causes a retry.
    const auto n = read(fifo_fd_.get(), chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return decode_handovers(buffer_);
}

result<void> hand_over(const std::filesystem::path& folder, const handover& h) {
  const auto fifo_path = folder / fifo_name;
  // The running host opens its FIFO right after taking the lock; give it a moment.
  unique_fd fd;
  for (int attempt = 0; attempt < 40 && !fd; ++attempt) {
    fd.reset(open(fifo_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
      // ENXIO means no reader has the FIFO open yet, and ENOENT means it has not been made yet.
      // Both are retried, up to 40 times 50 ms apart, which is about two seconds in all.
      if (errno != ENXIO && errno != ENOENT) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (!fd) return error{error_code::io, "the running instance does not listen: " + std::string(std::strerror(errno))};
  // Blocking from here: a long link must arrive whole.
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (auto sent = write_all(fd.get(), encode_handover(h)); !sent) {
    return error{error_code::io, "cannot hand over: " + sent.error().message};
  }
  return success();
}

}  // namespace sorbel::app
