#include "remote_feed.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sorbel::relay {
namespace {
constexpr auto retry_delay = std::chrono::seconds(1);
constexpr auto sweep_interval = std::chrono::seconds(10);
// Statements (or owners) per round trip: a sweep of tens of thousands of owners
// costs a few hundred round trips on the feed's thread, none on the loop.
constexpr std::size_t per_round_trip = 256;
// A storage thread waits at most this long for a LISTEN; past it the owner's
// work goes on and a missed write reaches its devices at their next exchange.
constexpr auto ready_wait = std::chrono::seconds(2);

std::optional<owner_id> owner_of_channel(std::string_view channel) {
  constexpr std::string_view prefix = "sorbel_relay_";
  if (!channel.starts_with(prefix) || channel.size() != prefix.size() + 32) return std::nullopt;
  owner_id out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned v = 0;
    for (char c : channel.substr(prefix.size() + 2 * i, 2)) {
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else return std::nullopt;
    }
    out[i] = static_cast<std::uint8_t>(v);
  }
  return out;
}

std::string hex_of(const owner_id& owner) {
  std::string hex;
  for (auto b : owner) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}
}  // namespace

remote_feed::remote_feed(boost::asio::io_context& ioc, std::string url, std::string origin, callbacks on)
    : ioc_(ioc), url_(std::move(url)), origin_(std::move(origin)), on_(std::move(on)), sweep_timer_(ioc) {}

remote_feed::~remote_feed() {
  stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::optional<storage_error> remote_feed::start() {
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) return storage_error{"cannot create the notification thread's wake-up descriptor"};
  auto connected = pg_connect(url_);
  if (auto* e = std::get_if<storage_error>(&connected)) return *e;
  connection_ = std::move(std::get<pg_connection>(connected));
  // Named, so that operators can tell it from the query connections.
  PQclear(PQexec(connection_.get(), "set application_name = 'sorbel-relay notifications'"));
  if (PQstatus(connection_.get()) != CONNECTION_OK) return storage_error{"the PostgreSQL notification connection failed"};
  connected_ = true;
  thread_ = std::thread([this] { run(); });
  sweep_timer_.expires_after(sweep_interval);
  sweep_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec && !stopped_) sweep();
  });
  return std::nullopt;
}

void remote_feed::stop() {
  stopped_ = true;
  sweep_timer_.cancel();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  settled_.notify_all();
  wake();
  if (thread_.joinable()) thread_.join();
  connection_.reset();
}

void remote_feed::wake() {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
}

void remote_feed::watch(const owner_id& owner) {
  if (stopped_ || !watched_.insert(owner).second) return;
  {
    std::lock_guard lock(mutex_);
    commands_.push_back({owner, true});
    pending_.insert(owner);
  }
  wake();
}

void remote_feed::ready(const owner_id& owner, postgres_storage& store) {
  std::unique_lock lock(mutex_);
  if (!pending_.contains(owner) && !owners_.contains(owner)) return;
  settled_.wait_for(lock, ready_wait, [&] { return stopping_ || !connected_ || !pending_.contains(owner); });
  if (connected_ || stopping_) return;
  // Down: whatever is stored from the number read here on is announced when the
  // connection is back. Read before the owner's index may load, so it never
  // misses what the index lacks.
  if (const auto it = owners_.find(owner); it != owners_.end() && it->second) return;
  if (noted_.contains(owner)) return;
  lock.unlock();
  const auto seq = store.owner_seq(owner);
  lock.lock();
  if (const auto* n = std::get_if<std::uint64_t>(&seq)) noted_.try_emplace(owner, *n);
}

void remote_feed::run() {
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {-1, POLLIN, 0}};
  while (true) {
    std::vector<command> commands;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      commands.swap(commands_);
    }
    if (!connection_ && std::chrono::steady_clock::now() >= next_try_) {
      if (!connect()) next_try_ = std::chrono::steady_clock::now() + retry_delay;
    }
    apply(std::move(commands));
    // Owners let go, a round trip at a time: the LISTENs that storage threads
    // wait for go first, and the server's cost of each UNLISTEN grows with
    // the channels listened on.
    if (connection_ && !unlisten_backlog_.empty()) {
      std::vector<owner_id> chunk;
      while (!unlisten_backlog_.empty() && chunk.size() < per_round_trip) {
        chunk.push_back(*unlisten_backlog_.begin());
        unlisten_backlog_.erase(unlisten_backlog_.begin());
      }
      if (!exec_each("unlisten", chunk)) lost();
      else drain();
    }
    fds[1].fd = connection_ ? PQsocket(connection_.get()) : -1;
    const auto until_try = std::chrono::duration_cast<std::chrono::milliseconds>(next_try_ - std::chrono::steady_clock::now());
    int timeout = connection_ ? 1000 : static_cast<int>(std::clamp<std::int64_t>(until_try.count(), 1, 1000));
    if (connection_ && !unlisten_backlog_.empty()) timeout = 0;
    if (::poll(fds, 2, timeout) < 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wake_fd_, &count, sizeof count);
    }
    if (connection_ && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      if (!PQconsumeInput(connection_.get())) lost();
      else drain();
    }
  }
}

bool remote_feed::connect() {
  auto connected = pg_connect(url_);
  if (auto* e = std::get_if<storage_error>(&connected)) {
    std::fprintf(stderr, "%s\n", e->message.c_str());
    return false;
  }
  connection_ = std::move(std::get<pg_connection>(connected));
  PQclear(PQexec(connection_.get(), "set application_name = 'sorbel-relay notifications'"));
  std::vector<owner_id> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [owner, last] : owners_) all.push_back(owner);
  }
  // Listening first, numbers after: a write is either counted in the number or announced.
  std::optional<std::map<owner_id, std::uint64_t>> now;
  if (exec_each("listen", all)) now = read_seqs(all);
  if (!now) {
    std::fprintf(stderr, "the PostgreSQL notification connection failed again; retrying\n");
    connection_.reset();
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    connected_ = true;
  }
  settle(*now);
  // Indexes loaded while nobody listened are read again; what they lacked was announced above.
  on_.missed();
  drain();
  return true;
}

void remote_feed::lost() {
  std::fprintf(stderr, "the PostgreSQL notification connection dropped; reconnecting\n");
  connection_.reset();
  // A new connection listens on none of them.
  unlisten_backlog_.clear();
  // A server that just dropped us is given a moment before the next try.
  next_try_ = std::chrono::steady_clock::now() + retry_delay;
  {
    std::lock_guard lock(mutex_);
    connected_ = false;
  }
  settled_.notify_all();
  on_.missed();
}

void remote_feed::apply(std::vector<command> commands) {
  if (commands.empty()) return;
  // The last word on each owner counts.
  std::map<owner_id, bool> last;
  for (const auto& c : commands) last[c.owner] = c.listen;
  std::vector<owner_id> listens;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [owner, listen] : last) {
      if (listen) {
        // Still listened on if it waits to be let go; a LISTEN again does no harm.
        unlisten_backlog_.erase(owner);
        if (owners_.try_emplace(owner).second) listens.push_back(owner);
      } else {
        noted_.erase(owner);
        if (owners_.erase(owner) && connection_) unlisten_backlog_.insert(owner);
      }
    }
  }
  bool ok = true;
  if (connection_) {
    ok = exec_each("listen", listens);
    std::optional<std::map<owner_id, std::uint64_t>> now;
    if (ok) now = read_seqs(listens);
    if (now) settle(*now);
    ok = now.has_value();
  }
  // Before the waiting storage threads go on, so that they note where they started.
  if (!ok) lost();
  {
    // Without a connection the owners are listened for when it comes back;
    // their storage work goes on meanwhile, noting where it started.
    std::lock_guard lock(mutex_);
    for (const auto& [owner, listen] : last) pending_.erase(owner);
  }
  settled_.notify_all();
  if (connection_) drain();
}

bool remote_feed::exec_each(const char* verb, const std::vector<owner_id>& owners) {
  for (std::size_t at = 0; at < owners.size(); at += per_round_trip) {
    std::string sql;
    for (std::size_t i = at; i < std::min(owners.size(), at + per_round_trip); ++i)
      sql += std::string(verb) + " \"" + owner_channel(owners[i]) + "\";";
    PGresult* r = PQexec(connection_.get(), sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) return false;
  }
  return true;
}

std::optional<std::map<owner_id, std::uint64_t>> remote_feed::read_seqs(const std::vector<owner_id>& owners) {
  std::map<owner_id, std::uint64_t> out;
  for (std::size_t at = 0; at < owners.size(); at += per_round_trip) {
    std::string ids = "{";
    for (std::size_t i = at; i < std::min(owners.size(), at + per_round_trip); ++i) {
      if (i > at) ids += ',';
      ids += hex_of(owners[i]);
      out[owners[i]] = 0;
    }
    ids += '}';
    const char* values[] = {ids.c_str()};
    PGresult* r = PQexecParams(connection_.get(),
                               "select encode(o.id, 'hex'), o.seq from unnest($1::text[]) h join owners o on o.id = decode(h, 'hex')",
                               1, nullptr, values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    for (int row = 0; ok && row < PQntuples(r); ++row)
      if (const auto owner = owner_of_channel(std::string("sorbel_relay_") + PQgetvalue(r, row, 0)))
        out[*owner] = std::strtoull(PQgetvalue(r, row, 1), nullptr, 10);
    PQclear(r);
    if (!ok) return std::nullopt;
  }
  return out;
}

void remote_feed::settle(const std::map<owner_id, std::uint64_t>& now) {
  std::vector<std::pair<owner_id, sequence_range>> missed;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [owner, seq] : now) {
      const auto it = owners_.find(owner);
      if (it == owners_.end()) continue;
      std::optional<std::uint64_t> known = it->second;
      if (const auto n = noted_.find(owner); n != noted_.end()) {
        if (!known || n->second < *known) known = n->second;
        noted_.erase(n);
      }
      if (known && seq > *known) missed.emplace_back(owner, sequence_range{*known + 1, seq});
      if (!it->second || *it->second < seq) it->second = seq;
    }
  }
  for (const auto& [owner, range] : missed) on_.announce(owner, {range});
}

void remote_feed::drain() {
  // Everything that arrived at once, handed on once per owner.
  std::map<owner_id, std::vector<sequence_range>> announced;
  {
    std::lock_guard lock(mutex_);
    while (PGnotify* n = PQnotifies(connection_.get())) {
      const auto owner = owner_of_channel(n->relname);
      const auto notice = parse_notice(n->extra);
      PQfreemem(n);
      if (!owner || !notice) continue;
      if (auto it = owners_.find(*owner); it != owners_.end() && (!it->second || *it->second < notice->range.last))
        it->second = notice->range.last;
      if (notice->origin != origin_) announced[*owner].push_back(notice->range);
    }
  }
  for (const auto& [owner, ranges] : announced) on_.announce(owner, ranges);
}

void remote_feed::sweep() {
  std::vector<owner_id> gone;
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (on_.in_use(*it)) {
      ++it;
      continue;
    }
    gone.push_back(*it);
    it = watched_.erase(it);
  }
  if (!gone.empty()) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& owner : gone) commands_.push_back({owner, false});
    }
    wake();
  }
  sweep_timer_.expires_after(sweep_interval);
  sweep_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec && !stopped_) sweep();
  });
}

}  // namespace sorbel::relay
