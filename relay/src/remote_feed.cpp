#include "remote_feed.hpp"

#include <boost/asio/post.hpp>

#include <cstdio>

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

remote_feed::remote_feed(boost::asio::io_context& ioc, std::string url, postgres_storage& store, callbacks on)
    : ioc_(ioc), url_(std::move(url)), store_(store), on_(std::move(on)), retry_timer_(ioc), sweep_timer_(ioc) {}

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
  for (const auto& owner : owners_)
    if (!exec("listen \"" + owner_channel(owner) + "\"")) return storage_error{PQerrorMessage(connection_.get())};
  socket_.emplace(ioc_, PQsocket(connection_.get()));
  wait();
  return std::nullopt;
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
  owners_.insert(owner);
  // Without a connection the owner is listened for when it comes back; until then
  // `missed` keeps indexes from being trusted.
  if (connection_ && !exec("listen \"" + owner_channel(owner) + "\"")) lost();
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
  // Everything that arrived at once, one read per owner.
  std::map<owner_id, std::vector<sequence_range>> announced;
  while (PGnotify* n = PQnotifies(connection_.get())) {
    const auto owner = owner_of_channel(n->relname);
    const auto notice = parse_notice(n->extra);
    PQfreemem(n);
    if (owner && notice && notice->origin != store_.origin()) announced[*owner].push_back(notice->range);
  }
  for (const auto& [owner, ranges] : announced) {
    auto changes = store_.read_ranges(owner, ranges);
    if (auto* e = std::get_if<storage_error>(&changes)) {
      std::fprintf(stderr, "reading changes of another relay process: %s\n", e->message.c_str());
      // What this process holds of the owner may now lack those changes.
      on_.missed();
      continue;
    }
    on_.deliver(owner, std::get<std::vector<change>>(changes));
  }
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
    // Changes stored while nobody listened never reach an index now: they were dropped.
    on_.missed();
  });
}

void remote_feed::sweep() {
  for (auto it = owners_.begin(); it != owners_.end();) {
    if (on_.in_use(*it)) {
      ++it;
      continue;
    }
    if (connection_) exec("unlisten \"" + owner_channel(*it) + "\"");
    it = owners_.erase(it);
  }
  sweep_timer_.expires_after(sweep_interval);
  sweep_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec && !stopped_) sweep();
  });
}

}  // namespace sorbel::relay
