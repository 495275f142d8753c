#include "remote_feed.hpp"

#include <boost/asio/post.hpp>

#include <cstdio>
#include <cstdlib>

namespace sorbel::relay {
namespace {
constexpr auto retry_delay = std::chrono::seconds(1);
constexpr auto sweep_interval = std::chrono::seconds(10);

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
}  // namespace

remote_feed::remote_feed(boost::asio::io_context& ioc, std::string url, std::string origin, callbacks on)
    : ioc_(ioc), url_(std::move(url)), origin_(std::move(origin)), on_(std::move(on)), retry_timer_(ioc), sweep_timer_(ioc) {}

remote_feed::~remote_feed() { stop(); }

std::optional<storage_error> remote_feed::start() {
  if (auto e = connect()) return e;
  sweep();
  return std::nullopt;
}

void remote_feed::stop() {
  stopped_ = true;
  retry_timer_.cancel();
  sweep_timer_.cancel();
  close_connection();
}

void remote_feed::close_connection() {
  // The descriptor belongs to libpq, which closes it.
  if (socket_) {
    boost::system::error_code ignored;
    socket_->cancel(ignored);
    socket_->release();
    socket_.reset();
  }
  connection_.reset();
}

std::optional<storage_error> remote_feed::connect() {
  auto connected = pg_connect(url_);
  if (auto* e = std::get_if<storage_error>(&connected)) return *e;
  connection_ = std::move(std::get<pg_connection>(connected));
  // Named, so that operators can tell it from the query connections.
  exec("set application_name = 'sorbel-relay notifications'");
  // What was stored while nobody listened, from the last number known before.
  std::vector<std::pair<owner_id, sequence_range>> missed;
  for (auto& [owner, last] : owners_) {
    const auto now = listen(owner);
    if (!now) {
      const storage_error e{PQerrorMessage(connection_.get())};
      connection_.reset();
      return e;
    }
    if (last && *now > *last) missed.emplace_back(owner, sequence_range{*last + 1, *now});
    last = *now;
  }
  socket_.emplace(ioc_, PQsocket(connection_.get()));
  wait();
  for (const auto& [owner, range] : missed) on_.announce(owner, {range});
  return std::nullopt;
}

std::optional<std::uint64_t> remote_feed::listen(const owner_id& owner) {
  // Two statements, each committed: the listening holds before the number is read,
  // so a write is either counted in it or announced.
  if (!exec("listen \"" + owner_channel(owner) + "\"")) return std::nullopt;
  std::string hex;
  for (auto b : owner) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  PGresult* r = PQexec(connection_.get(), ("select seq from owners where id = '\\x" + hex + "'").c_str());
  std::optional<std::uint64_t> out;
  if (PQresultStatus(r) == PGRES_TUPLES_OK) out = PQntuples(r) ? std::strtoull(PQgetvalue(r, 0, 0), nullptr, 10) : 0;
  PQclear(r);
  return out;
}

bool remote_feed::exec(const std::string& sql) {
  PGresult* r = PQexec(connection_.get(), sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  // Notifications that came in with the answer are waiting in libpq already.
  if (!drain_posted_) {
    drain_posted_ = true;
    boost::asio::post(ioc_, [this] {
      drain_posted_ = false;
      if (!stopped_ && connection_) drain();
    });
  }
  return ok;
}

void remote_feed::watch(const owner_id& owner) {
  if (stopped_ || owners_.contains(owner)) return;
  auto& last = owners_[owner];
  // Without a connection the owner is listened for when it comes back; until then
  // `missed` keeps indexes from being trusted.
  if (!connection_) return;
  last = listen(owner);
  if (!last) lost();
}

void remote_feed::wait() {
  socket_->async_wait(boost::asio::posix::stream_descriptor::wait_read, [this](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    if (!PQconsumeInput(connection_.get())) return lost();
    drain();
    wait();
  });
}

void remote_feed::drain() {
  // Everything that arrived at once, handed on once per owner.
  std::map<owner_id, std::vector<sequence_range>> announced;
  while (PGnotify* n = PQnotifies(connection_.get())) {
    const auto owner = owner_of_channel(n->relname);
    const auto notice = parse_notice(n->extra);
    PQfreemem(n);
    if (!owner || !notice) continue;
    if (auto it = owners_.find(*owner); it != owners_.end() && (!it->second || *it->second < notice->range.last))
      it->second = notice->range.last;
    if (notice->origin != origin_) announced[*owner].push_back(notice->range);
  }
  for (const auto& [owner, ranges] : announced) on_.announce(owner, ranges);
}

void remote_feed::lost() {
  std::fprintf(stderr, "the PostgreSQL notification connection dropped; reconnecting\n");
  close_connection();
  on_.missed();
  retry_timer_.expires_after(retry_delay);
  retry_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    if (auto e = connect()) {
      std::fprintf(stderr, "%s\n", e->message.c_str());
      lost();
      return;
    }
    // Indexes loaded while nobody listened may lack what was stored meanwhile.
    on_.missed();
  });
}

void remote_feed::sweep() {
  for (auto it = owners_.begin(); it != owners_.end();) {
    if (on_.in_use(it->first)) {
      ++it;
      continue;
    }
    if (connection_) exec("unlisten \"" + owner_channel(it->first) + "\"");
    it = owners_.erase(it);
  }
  sweep_timer_.expires_after(sweep_interval);
  sweep_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec && !stopped_) sweep();
  });
}

}  // namespace sorbel::relay
