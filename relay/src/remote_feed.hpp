// Changes that other relay processes stored, as PostgreSQL notifications on
// each owner's channel: the feed listens on the channels of the owners this
// process serves and hands on the announced ranges of changes, to be read off
// the event loop. A notification that this process sent itself is passed over.
// It keeps each owner's last announced sequence number, so that after its
// connection comes back it announces what was stored while it was down.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <map>
#include <set>

#include "request_handler.hpp"
#include "storage_postgres.hpp"

namespace sorbel::relay {

class remote_feed final : public owner_watch {
public:
  struct callbacks {
    // Another process stored changes of the owner numbered within these ranges.
    std::function<void(const owner_id&, const std::vector<sequence_range>&)> announce;
    // Notifications may have been lost (the listening connection dropped):
    // every loaded index is to be dropped.
    std::function<void()> missed;
    // Whether the process still serves the owner; asked now and then, and an
    // owner it no longer serves is no longer listened for.
    std::function<bool(const owner_id&)> in_use;
  };

  remote_feed(boost::asio::io_context& ioc, std::string url, std::string origin, callbacks on);
  ~remote_feed() override;
  remote_feed(const remote_feed&) = delete;
  remote_feed& operator=(const remote_feed&) = delete;

  std::optional<storage_error> start();
  void stop();
  // Listens on the owner's channel; returns once the server listens.
  void watch(const owner_id& owner) override;
  std::size_t watched() const { return owners_.size(); }

private:
  std::optional<storage_error> connect();
  void close_connection();
  void wait();
  void drain();
  void lost();
  void sweep();
  bool exec(const std::string& sql);
  // Listens on the owner's channel, then reads its last sequence number; none on failure.
  std::optional<std::uint64_t> listen(const owner_id& owner);

  boost::asio::io_context& ioc_;
  std::string url_;
  std::string origin_;
  callbacks on_;
  pg_connection connection_;
  std::optional<boost::asio::posix::stream_descriptor> socket_;
  boost::asio::steady_timer retry_timer_, sweep_timer_;
  // Owners listened for, with the last sequence number known of each (none
  // when the owner was added while the connection was down).
  std::map<owner_id, std::optional<std::uint64_t>> owners_;
  bool stopped_ = false;
  bool drain_posted_ = false;
};

}  // namespace sorbel::relay
