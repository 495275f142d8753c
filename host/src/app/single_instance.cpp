#include "app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace sorbel::app {
namespace {

constexpr const char* lock_name = "instance.lock";
constexpr const char* fifo_name = "instance.fifo";

void ensure_fifo(const std::filesystem::path& path) {
  if (mkfifo(path.c_str(), 0600) == 0 || errno == EEXIST) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return;
    // Something else sits where the FIFO belongs; only we write this folder.
    if (unlink(path.c_str()) == 0 && mkfifo(path.c_str(), 0600) == 0) return;
  }
  throw std::system_error(errno, std::generic_category(), "cannot make " + path.string());
}

}  // namespace

std::string encode_handover(const handover& h) {
  // Line breaks cannot occur in a link: they are removed when links are read.
  return h.link ? "open " + *h.link + "\n" : "show\n";
}

std::vector<handover> decode_handovers(std::string& buffer) {
  std::vector<handover> out;
  std::size_t start = 0;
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

std::optional<instance_lock> instance_lock::acquire(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto lock_path = folder / lock_name;
  const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + lock_path.string());
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(lock_fd);
    if (err == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(err, std::generic_category(), "cannot lock " + lock_path.string());
  }
  const auto fifo_path = folder / fifo_name;
  try {
    ensure_fifo(fifo_path);
  } catch (...) {
    close(lock_fd);
    throw;
  }
  // Read and write: the FIFO then never reports end-of-file between writers.
  const int fifo_fd = open(fifo_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo_fd < 0) {
    const int err = errno;
    close(lock_fd);
    throw std::system_error(err, std::generic_category(), "cannot open " + fifo_path.string());
  }
  return instance_lock(lock_fd, fifo_fd);
}

instance_lock::instance_lock(instance_lock&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      fifo_fd_(std::exchange(other.fifo_fd_, -1)),
      buffer_(std::move(other.buffer_)) {}

instance_lock::~instance_lock() {
  if (fifo_fd_ >= 0) close(fifo_fd_);
  if (lock_fd_ >= 0) close(lock_fd_);
}

std::vector<handover> instance_lock::read_handovers() {
  char chunk[4096];
  for (;;) {
    const auto n = read(fifo_fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return decode_handovers(buffer_);
}

std::optional<std::string> hand_over(const std::filesystem::path& folder, const handover& h) {
  const auto fifo_path = folder / fifo_name;
  // The running host opens its FIFO right after taking the lock; give it a moment.
  int fd = -1;
  for (int attempt = 0; attempt < 40 && fd < 0; ++attempt) {
    fd = open(fifo_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENXIO && errno != ENOENT) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (fd < 0) return "the running instance does not listen: " + std::string(std::strerror(errno));
  // Blocking from here: a long link must arrive whole.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const auto message = encode_handover(h);
  std::size_t sent = 0;
  while (sent < message.size()) {
    const auto n = write(fd, message.data() + sent, message.size() - sent);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string error = std::strerror(errno);
      close(fd);
      return "cannot hand over: " + error;
    }
    sent += static_cast<std::size_t>(n);
  }
  close(fd);
  return std::nullopt;
}

}  // namespace sorbel::app
