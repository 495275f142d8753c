// Changes that other relay processes stored, as PostgreSQL notifications on
// each owner's channel: the feed listens on the channels of the owners this
// process serves and hands on the announced ranges of changes, to be read off
// the event loop. A notification that this process sent itself is passed over.
//
// Its connection lives on a thread of its own: LISTEN, UNLISTEN, the reads of
// sequence numbers and the reconnects never hold the event loop, however many
// owners come and go. It keeps each owner's last announced sequence number, so
// that after its connection comes back it announces what was stored while it
// was down, also for owners first served meanwhile.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "request_handler.hpp"
#include "storage_postgres.hpp"

namespace sorbel::relay {

class remote_feed final : public owner_watch {
public:
  struct callbacks {
    // Another process stored changes of the owner numbered within these ranges
    // (or they were stored while nobody listened). Called on the feed's thread.
    std::function<void(const owner_id&, const std::vector<sequence_range>&)> announce;
    // Notifications may have been lost (the listening connection dropped, or
    // came back): every loaded index is to be dropped. Called on the feed's thread.
    std::function<void()> missed;
    // Whether the process still serves the owner; asked now and then on the
    // event loop, and an owner it no longer serves is no longer listened for.
    std::function<bool(const owner_id&)> in_use;
  };

  remote_feed(boost::asio::io_context& ioc, std::string url, std::string origin, callbacks on);
  ~remote_feed() override;
  remote_feed(const remote_feed&) = delete;
  remote_feed& operator=(const remote_feed&) = delete;

  // Connects (before the event loop runs), then listens on its own thread.
  std::optional<storage_error> start();
  void stop();
  // On the event loop: the owner's channel is listened on soon; returns at once.
  void watch(const owner_id& owner) override;
  // On the owner's storage thread, before work that relies on its index: waits
  // (briefly) until its channel is listened on. While the connection is down
  // it notes the owner's sequence number instead, so that whatever is stored
  // from then on is announced once the connection is back.
  void ready(const owner_id& owner, postgres_storage& store);
  // Owners watched, as the event loop knows them.
  std::size_t watched() const { return watched_.size(); }

private:
  struct command {
    owner_id owner;
    bool listen;
  };
  void run();
  bool connect();
  void lost();
  void apply(std::vector<command> commands);
  // LISTEN (or UNLISTEN) of many channels in few round trips; false on failure.
  bool exec_each(const char* verb, const std::vector<owner_id>& owners);
  // Last sequence numbers of the owners (0 for those without changes); none on failure.
  std::optional<std::map<owner_id, std::uint64_t>> read_seqs(const std::vector<owner_id>& owners);
  // The owners' channels are listened on since their numbers `now`: anything
  // stored after what was known of each is announced.
  void settle(const std::map<owner_id, std::uint64_t>& now);
  void drain();
  void sweep();
  void wake();

  boost::asio::io_context& ioc_;
  std::string url_;
  std::string origin_;
  callbacks on_;
  boost::asio::steady_timer sweep_timer_;
  // Event loop only.
  std::set<owner_id> watched_;
  bool stopped_ = false;

  // The feed's thread only.
  pg_connection connection_;
  int wake_fd_ = -1;
  std::chrono::steady_clock::time_point next_try_{};
  // Owners no longer served whose UNLISTEN is still to come.
  std::set<owner_id> unlisten_backlog_;
  std::thread thread_;

  // Shared with the event loop and the storage threads.
  mutable std::mutex mutex_;
  std::condition_variable settled_;
  std::vector<command> commands_;
  // Owners whose LISTEN is still to come.
  std::set<owner_id> pending_;
  // Owners listened for, with the last sequence number known of each (none
  // when the owner was added while the connection was down).
  std::map<owner_id, std::optional<std::uint64_t>> owners_;
  // Sequence numbers read on storage threads while the connection was down.
  std::map<owner_id, std::uint64_t> noted_;
  bool connected_ = false;
  bool stopping_ = false;
};

}  // namespace sorbel::relay
