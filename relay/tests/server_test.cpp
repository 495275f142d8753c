// A real relay on a loopback port, driven by Beast WebSocket clients.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <set>
#include <variant>
#include <thread>

#include "index.hpp"
#include "listener.hpp"
#include "options.hpp"
#include "server.hpp"
#include "postgres_support.hpp"
#include "session.hpp"
#include "requests.hpp"
#include "test_support.hpp"
#include "ws_client.hpp"

namespace sorbel::relay {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using namespace test;

const owner_id owner = array_from_hex<16>("a4617d91226fcbe89e699167fcc79cb1");
const write_key key = array_from_hex<16>("0102030405060708090a0b0c0d0e0f10");

// With `ask`, the device claims a timestamp the relay lacks, so the relay always answers.
bytes subscribe_request(bool ask = false) {
  builder_options options;
  options.type = message_type::request;
  options.flag = subscription_flag::subscribe;
  message_builder b(owner, options);
  timestamps_block block;
  if (ask) block.add(make_timestamp(999'999'999));
  b.add_timestamps({}, block);
  return b.unwrap();
}

bytes changes_request(std::uint64_t millis, std::size_t count, std::size_t length) {
  builder_options options;
  options.type = message_type::request;
  options.key = key;
  message_builder b(owner, options);
  for (std::size_t i = 0; i < count; ++i) b.add_message(make_timestamp(millis + i), framed_change(length));
  return b.unwrap();
}

// One subscribe that the relay answers, and its answer.
bool round_trip(client& c) {
  c.send(subscribe_request(true));
  return c.read().has_value();
}

// The HTTP answer to a GET, or to an upgrade request when `upgrade` is set.
http::response<http::string_body> http_get(unsigned short port, const std::string& target, bool upgrade = false) {
  boost::asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint{boost::asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (upgrade) {
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::sec_websocket_version, "13");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  }
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  return res;
}

class ServerBase : public ::testing::Test {
protected:
  virtual engine kind() const = 0;
  void SetUp() override {
    place_ = make_place(kind(), folder_.path());
    SORBEL_SKIP_WITHOUT_POSTGRES(place_);
  }
  void start(relay_config config = {}) {
    config.host = "127.0.0.1";
    config.port = 0;
    config.data = folder_.path();
    if (place_->kind == engine::postgres) config.database = place_->database;
    auto created = server::create(config);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<server>>(created)) << std::get<std::string>(created);
    server_ = std::move(std::get<std::unique_ptr<server>>(created));
    thread_ = std::thread([this] { server_->run(); });
  }
  void stop() {
    if (!server_) return;
    server_->stop();
    thread_.join();
    server_.reset();
  }
  void TearDown() override { stop(); }
  unsigned short port() const { return server_->port(); }

  temp_folder folder_;
  std::optional<engine_place> place_;
  std::unique_ptr<server> server_;
  std::thread thread_;
};

// Every test of what is stored runs on each storage engine.
class Server : public ServerBase, public ::testing::WithParamInterface<engine> {
protected:
  engine kind() const override { return GetParam(); }
};

// Connections, deadlines and caps come before any storage: one engine is enough.
class Connections : public ServerBase {
protected:
  engine kind() const override { return engine::sqlite; }
};

INSTANTIATE_TEST_SUITE_P(Engines, Server, ::testing::Values(engine::sqlite, engine::postgres),
                         [](const auto& info) { return engine_name(info.param); });

// Requests sent one after another without waiting for answers are answered in
// the order sent, whichever owner each names (owners are worked on in parallel
// where storage allows it), and each answer counts every write sent before it.
TEST_P(Server, PipelinedRequestsAreAnsweredInOrderAndSeeEveryEarlierWrite) {
  start();
  client c;
  ASSERT_FALSE(c.connect(port()));
  constexpr std::size_t rounds = 150;
  std::set<timestamp_bytes> written;
  std::vector<owner_id> answered_for;
  for (std::size_t i = 0; i < rounds; ++i) {
    c.send(changes_request(1000 + 10 * i, 1 + i % 3, 30));
    for (std::size_t k = 0; k < 1 + i % 3; ++k) written.insert(make_timestamp(1000 + 10 * i + k));
    // The fingerprint of every change written so far: a relay whose index holds them all answers nothing.
    message check;
    check.owner = owner;
    range whole;
    whole.type = range_type::fingerprint;
    for (const auto& t : written) xor_into(whole.fingerprint, timestamp_fingerprint(t));
    check.ranges = {whole};
    c.send(encode_message(check));
    // A question that is always answered, for one of several other owners.
    message ask;
    ask.owner = owner;
    ask.owner[0] = static_cast<std::uint8_t>(0x10 + i % 7);
    range lacking;
    lacking.type = range_type::timestamps;
    lacking.timestamps = {make_timestamp(1)};
    ask.ranges = {lacking};
    c.send(encode_message(ask));
    answered_for.push_back(ask.owner);
  }
  for (std::size_t i = 0; i < rounds; ++i) {
    const auto got = c.read();
    ASSERT_TRUE(got) << i;
    auto m = decode_message(*got);
    ASSERT_TRUE(std::holds_alternative<decoded_message>(m)) << i;
    const message& answer = std::get<decoded_message>(m).value;
    ASSERT_EQ(answer.owner, answered_for[i]) << "answer " << i << " out of order or a mismatch (error code "
                                             << static_cast<int>(answer.code) << ", " << answer.ranges.size() << " ranges)";
  }
}

// A megabyte of the smallest changes is written a piece at a time: a device
// of another owner (on PostgreSQL, on the same storage thread) keeps being
// answered meanwhile, and the writer's next answer comes only once every
// change is stored.
TEST_P(Server, ALargeWriteLetsOtherDevicesBeServedMeanwhile) {
  relay_config config;
  config.database_connections = 1;
  start(config);
  auto writer_box = std::make_unique<client>(), other_box = std::make_unique<client>();
  client &writer = *writer_box, &other = *other_box;
  ASSERT_FALSE(writer.connect(port()));
  ASSERT_FALSE(other.connect(port()));
  std::size_t count = 30'000;
  bytes big = changes_request(1'000'000, count, 0);
  while (big.size() > 1'000'000) big = changes_request(1'000'000, count -= 500, 0);

  message ask;
  ask.owner = owner;
  ask.owner[0] ^= 0x5a;
  range lacking;
  lacking.type = range_type::timestamps;
  lacking.timestamps = {make_timestamp(1)};
  ask.ranges = {lacking};
  const bytes asking = encode_message(ask);
  std::atomic<bool> sent{false}, done{false};
  std::atomic<std::int64_t> longest_us{0};
  std::atomic<int> during{0};
  std::thread asker([&] {
    while (!done) {
      const bool counts = sent;
      const auto t0 = std::chrono::steady_clock::now();
      other.send(asking);
      if (!other.read()) return;
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
      if (counts && !done) {
        ++during;
        longest_us = std::max<std::int64_t>(longest_us, us);
      }
    }
  });
  ASSERT_TRUE(round_trip(writer));
  const auto t0 = std::chrono::steady_clock::now();
  writer.send(big);
  sent = true;
  const bool answered = round_trip(writer);
  const auto write_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  done = true;
  asker.join();
  ASSERT_TRUE(answered);
  // Counted, not timed: a write held in one piece lets at most the round trip
  // already in flight through, whatever the machine's load.
  EXPECT_GE(during.load(), 4) << "the longest round trip " << longest_us.load() << " us, during a write of " << write_us
                              << " us";
  // Gone before the relay stops, which would give them time to answer its close.
  writer_box.reset();
  other_box.reset();
  stop();
  auto opened = open_place(*place_);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<storage>>(opened));
  EXPECT_EQ(std::get<std::vector<timestamp_bytes>>(std::get<std::unique_ptr<storage>>(opened)->load_timestamps(owner)).size(),
            count);
}

TEST_P(Server, WrongOrMissingTokenIsRefusedBeforeTheUpgrade) {
  relay_config config;
  config.token = "s3cret&more";
  start(config);
  for (const char* target : {"/", "/?token=nope", "/?token=s3cret", "/?token=s3cret%26mor", "/?token=s3cret&more"}) {
    client c;
    EXPECT_EQ(c.connect(port(), target), websocket::error::upgrade_declined) << target;
    EXPECT_EQ(http_get(port(), target, true).result_int(), 401u) << target;
  }
  for (const char* target : {"/?token=s3cret%26more", "/any/path?x=1&token=s3cret%26more&v=2"}) {
    client c;
    EXPECT_FALSE(c.connect(port(), target)) << target;
  }
}

struct token_case {
  const char* name;
  std::string configured;
  std::string target;
  bool matches;
};

class TokenForms : public ::testing::TestWithParam<token_case> {};

TEST_P(TokenForms, TheDecodedParameterIsComparedWithTheFile) {
  EXPECT_EQ(token_matches(GetParam().target, GetParam().configured), GetParam().matches) << GetParam().target;
}

// Devices send encodeURIComponent(token); the relay decodes once.
INSTANTIATE_TEST_SUITE_P(
    Relay, TokenForms,
    ::testing::Values(token_case{"plain", "abc123", "/?token=abc123", true},
                      token_case{"literal_percent_escape", "%41", "/?token=%2541", true},
                      token_case{"percent_escape_is_decoded_once", "%41", "/?token=%41", false},
                      token_case{"reserved_characters", "a+b/c=d&e", "/?token=a%2Bb%2Fc%3Dd%26e", true},
                      token_case{"after_a_query_of_its_own", "abc123", "/sync?v=1&token=abc123", true},
                      token_case{"followed_by_another_parameter", "abc123", "/?token=abc123&trace=9", true},
                      token_case{"question_mark_before_it", "abc123", "/?v=1?token=abc123", true},
                      token_case{"wrong_by_one_byte", "abc123", "/?token=abc124", false},
                      token_case{"one_byte_short", "abc123", "/?token=abc12", false},
                      token_case{"one_byte_long", "abc123", "/?token=abc1234", false},
                      token_case{"empty_value", "abc123", "/?token=", false},
                      token_case{"no_query", "abc123", "/token=abc123", false},
                      token_case{"another_name_ending_in_token", "abc123", "/?xtoken=abc123", false}),
    [](const ::testing::TestParamInfo<token_case>& info) { return std::string(info.param.name); });

// Upgrades with the given Sec-WebSocket-Protocol header; the protocol the relay named back, or the error.
std::variant<std::string, beast::error_code> upgrade_offering(unsigned short port, const std::string& protocols,
                                                              const std::string& target = "/") {
  boost::asio::io_context io;
  websocket::stream<boost::asio::ip::tcp::socket> ws(io);
  beast::error_code ec;
  ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return ec;
  ws.set_option(websocket::stream_base::decorator(
      [protocols](websocket::request_type& request) { request.set(http::field::sec_websocket_protocol, protocols); }));
  websocket::response_type response;
  ws.handshake(response, "127.0.0.1", target, ec);
  if (ec) return ec;
  return std::string(response[http::field::sec_websocket_protocol]);
}

TEST_P(Server, TheTokenCanComeInTheSubprotocolHeaderAndTheRelaysProtocolIsNamedBack) {
  relay_config config;
  config.token = "s3cret&m\xc3\xb6re";  // "s3cret&möre"
  start(config);
  const std::string encoded = "czNjcmV0Jm3DtnJl";  // its unpadded base64url
  const auto accepted = upgrade_offering(port(), "sorbel.v1, token." + encoded);
  ASSERT_TRUE(std::holds_alternative<std::string>(accepted)) << std::get<beast::error_code>(accepted).message();
  EXPECT_EQ(std::get<std::string>(accepted), "sorbel.v1");
  // The header's token is the one used: a right one in the address does not make up for a wrong one there.
  EXPECT_TRUE(std::holds_alternative<beast::error_code>(
      upgrade_offering(port(), "sorbel.v1, token.bm9wZQ", "/?token=s3cret%26m%C3%B6re")));
  // Older devices: the address alone, with the protocol named back when offered.
  const auto old_device = upgrade_offering(port(), "sorbel.v1", "/?token=s3cret%26m%C3%B6re");
  ASSERT_TRUE(std::holds_alternative<std::string>(old_device));
  EXPECT_EQ(std::get<std::string>(old_device), "sorbel.v1");
  client plain;
  EXPECT_FALSE(plain.connect(port(), "/?token=s3cret%26m%C3%B6re"));
}

struct protocols_case {
  const char* name;
  std::string header;
  bool relay;
  std::optional<std::string> token;
};

class OfferedProtocols : public ::testing::TestWithParam<protocols_case> {};

TEST_P(OfferedProtocols, AreReadFromTheHeader) {
  const auto offered = parse_offered_protocols(GetParam().header);
  EXPECT_EQ(offered.relay, GetParam().relay) << GetParam().header;
  EXPECT_EQ(offered.token, GetParam().token) << GetParam().header;
}

INSTANTIATE_TEST_SUITE_P(
    Relay, OfferedProtocols,
    ::testing::Values(protocols_case{"empty", "", false, std::nullopt},
                      protocols_case{"relay_only", "sorbel.v1", true, std::nullopt},
                      protocols_case{"with_token", "sorbel.v1, token.YWJjMTIz", true, "abc123"},
                      protocols_case{"token_first_without_blanks", "token.YWJjMTIz,sorbel.v1", true, "abc123"},
                      protocols_case{"url_safe_alphabet", "sorbel.v1, token.-_-_", true, std::string("\xfb\xff\xbf", 3)},
                      protocols_case{"padding_is_no_subprotocol_name", "sorbel.v1, token.YWJjMTI=", true, ""},
                      protocols_case{"standard_alphabet_refused", "sorbel.v1, token.+/+/", true, ""},
                      protocols_case{"empty_token", "sorbel.v1, token.", true, ""},
                      protocols_case{"another_version", "sorbel.v2, token.YWJjMTIz", false, "abc123"},
                      protocols_case{"case_matters", "Sorbel.V1", false, std::nullopt}),
    [](const ::testing::TestParamInfo<protocols_case>& info) { return std::string(info.param.name); });

TEST(Token, AnEmptyOrMissingTokenNeverMatches) {
  EXPECT_FALSE(token_equal(std::optional<std::string>(""), "abc"));
  EXPECT_FALSE(token_equal(std::optional<std::string>(), "abc"));
  EXPECT_TRUE(token_equal(std::optional<std::string>("abc"), "abc"));
}

// The file as people write it: the devices trim what they are given at both ends,
// so the relay does too, and keeps blanks inside.
// Without a token anyone may fill the total quota, so part of it is kept for
// owners that hold data; with one, only when asked.
TEST(QuotaReserve, IsKeptWithoutATokenAndWhenAsked) {
  struct reserve_case {
    std::vector<std::string_view> extra;
    bool token;
    std::optional<std::uint64_t> percent;  // none: refused
  };
  temp_folder folder;
  const auto token = (folder.path() / "token").string();
  std::ofstream(token) << "s3cret\n";
  const reserve_case cases[] = {
      {{}, false, 20}, {{}, true, 0}, {{"--quota-reserve-percent", "5"}, true, 5}, {{"--quota-reserve-percent", "0"}, false, 0},
      {{"--quota-reserve-percent", "90"}, false, 90}, {{"--quota-reserve-percent", "91"}, false, std::nullopt},
      {{"--quota-reserve-percent", "-1"}, false, std::nullopt}, {{"--quota-reserve-percent", "ten"}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> args = {"--listen", "127.0.0.1:0", "--data", folder.path().c_str(), "--quota-total-bytes", "1000000"};
    if (c.token) args.insert(args.end(), {"--token-file", token});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto parsed = parse_options(args);
    const std::string what = c.extra.empty() ? (c.token ? "token" : "no token") : std::string(c.extra.back());
    if (!c.percent) {
      EXPECT_TRUE(std::holds_alternative<usage_error>(parsed)) << what;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<relay_config>(parsed)) << what;
    EXPECT_EQ(effective_limits(std::get<relay_config>(parsed)).quota_reserve_bytes, *c.percent * 10'000) << what;
  }
}

TEST(TokenFile, IsTrimmedAtBothEndsLikeTheDevicesTrimTheirs) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"s3cret\n", "s3cret"},          {" s3cret", "s3cret"},         {"\ts3cret \r\n", "s3cret"},
      {"two words\n", "two words"}, {"\xc3\xa9t\xc3\xa9 \n", "\xc3\xa9t\xc3\xa9"}, {" \n\t", std::nullopt},
  };
  temp_folder folder;
  for (const auto& [content, expected] : cases) {
    const auto path = (folder.path() / "token").string();
    std::ofstream(path, std::ios::binary) << content;
    const std::string_view args[] = {"--listen", "127.0.0.1:0", "--data", folder.path().c_str(), "--token-file", path};
    const auto parsed = parse_options(args);
    if (!expected) {
      EXPECT_TRUE(std::holds_alternative<usage_error>(parsed)) << content;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<relay_config>(parsed)) << content;
    EXPECT_EQ(std::get<relay_config>(parsed).token, expected) << content;
  }
}

TEST_P(Server, OversizeMessageClosesWith1009) {
  start();
  client c;
  ASSERT_FALSE(c.connect(port()));
  c.send(bytes(1'000'001, 0));
  EXPECT_EQ(c.read(), std::nullopt);
  EXPECT_EQ(c.close_code(), 1009);
}

TEST_P(Server, MalformedMessageClosesWith1002AndTextIsIgnored) {
  start();
  client c;
  ASSERT_FALSE(c.connect(port()));
  c.send_text("hello");
  c.send(changes_request(1, 1, 10));
  c.send(subscribe_request(true));
  const auto reply = c.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[17], static_cast<std::uint8_t>(message_type::response));
  c.send(bytes{1, 2, 3});
  EXPECT_EQ(c.read(), std::nullopt);
  EXPECT_EQ(c.close_code(), 1002);
}

TEST_P(Server, StopClosesEveryConnectionWith1001) {
  start();
  client c;
  ASSERT_FALSE(c.connect(port()));
  server_->stop();
  EXPECT_EQ(c.read(), std::nullopt);
  EXPECT_EQ(c.close_code(), 1001);
}

TEST_P(Server, BroadcastReachesTheOtherSocket) {
  start();
  client writer, reader;
  ASSERT_FALSE(writer.connect(port()));
  ASSERT_FALSE(reader.connect(port()));
  reader.send(subscribe_request(true));
  ASSERT_TRUE(reader.read());
  writer.send(changes_request(1, 2, 10));
  const auto got = reader.read();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[17], static_cast<std::uint8_t>(message_type::broadcast));
}

TEST_P(Server, ASubscriberThatReadsNothingIsClosedPastItsQueue) {
  start();
  client writer, stalled;
  ASSERT_FALSE(writer.connect(port()));
  ASSERT_FALSE(stalled.connect(port(), "/", 4096));
  stalled.send(subscribe_request());
  // 20 broadcasts of about 900 kB: far past 8 MB plus what the sockets buffer.
  for (std::uint64_t i = 0; i < 20; ++i) writer.send(changes_request(1000 * (i + 1), 9, 100'000));
  std::size_t delivered = 0;
  while (stalled.read()) ++delivered;
  EXPECT_LT(delivered, 20u);
  // The writer's own connection is unaffected.
  writer.send(subscribe_request(true));
  EXPECT_TRUE(writer.read());
}

TEST_P(Server, HealthGivesCounts) {
  start();
  client c;
  ASSERT_FALSE(c.connect(port()));
  c.send(changes_request(1, 1, 10));
  c.send(subscribe_request(true));
  ASSERT_TRUE(c.read());
  const auto res = http_get(port(), "/health");
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res.body(), "{\"status\":\"ok\",\"connections\":1,\"owners\":1,\"subscriptions\":1}\n");
}

// Devices learn how far their clock is off from this answer, read by pages of any origin.
TEST_P(Server, TimeGivesTheRelaysClockToAnyOrigin) {
  start();
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto res = http_get(port(), "/time");
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res[boost::beast::http::field::access_control_allow_origin], "*");
  EXPECT_EQ(res[boost::beast::http::field::cache_control], "no-store");
  const std::string& body = res.body();
  ASSERT_EQ(body.rfind("{\"time\":", 0), 0u) << body;
  const long long time = std::stoll(body.substr(8));
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  // Only the exact path: anything else is still unknown.
  EXPECT_EQ(http_get(port(), "/time/x").result_int(), 404u);
}

// A bare TCP connection from a loopback address of the test's choice; none when refused.
std::unique_ptr<tcp::socket> bare_from(boost::asio::io_context& ioc, unsigned short port, const std::string& from) {
  auto s = std::make_unique<tcp::socket>(ioc);
  beast::error_code ec;
  s->open(tcp::v4(), ec);
  s->bind({boost::asio::ip::make_address(from), 0}, ec);
  s->connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return nullptr;
  return s;
}

// Many networks (loopback /24s) fill the relay with idle WebSockets and bare
// TCP connections, each within its network's cap: devices in use keep working,
// and new devices from other networks still get in and reconcile.
TEST_P(Server, AConnectionFloodFromManyNetworksLocksNoDeviceOut) {
  for (const bool with_token : {false, true}) {
    SCOPED_TRACE(with_token ? "with a token" : "without a token");
    relay_config config;
    config.max_connections = 160;
    config.reserved_connections = 40;
    config.max_handshakes = 64;
    config.max_connections_per_address = 16;
    if (with_token) config.token = "fl00d tok";
    start(config);
    const std::string target = with_token ? "/?token=fl00d%20tok" : "/";
    std::vector<std::unique_ptr<client>> devices;
    for (int i = 0; i < 4; ++i) {
      devices.push_back(std::make_unique<client>());
      ASSERT_FALSE(devices.back()->connect(port(), target, 0, ("127.200.0." + std::to_string(i + 1)).c_str()));
      devices.back()->send(changes_request(100 + i, 1, 10));
      ASSERT_TRUE(round_trip(*devices.back()));
    }
    // The flood: the attacker holds the token too, or there is none.
    std::vector<std::unique_ptr<client>> sockets;
    boost::asio::io_context ioc;
    std::vector<std::unique_ptr<tcp::socket>> bare;
    for (int net = 0; net < 16; ++net)
      for (int i = 0; i < 16; ++i) {
        const std::string from = "127.10." + std::to_string(net) + "." + std::to_string(i + 1);
        sockets.push_back(std::make_unique<client>());
        (void)sockets.back()->connect(port(), target, 0, from.c_str());
        if (auto b = bare_from(ioc, port(), "127.20." + std::to_string(net) + "." + std::to_string(i + 1)))
          bare.push_back(std::move(b));
      }
    for (auto& d : devices) EXPECT_TRUE(round_trip(*d));
    for (int i = 0; i < 12; ++i) {
      client fresh;
      ASSERT_FALSE(fresh.connect(port(), target, 0, ("127.201." + std::to_string(i) + ".1").c_str())) << i;
      EXPECT_TRUE(round_trip(fresh)) << i;
    }
    for (auto& d : devices) EXPECT_TRUE(round_trip(*d));
    // Gone before the stop, which would otherwise wait for their close handshakes.
    sockets.clear();
    devices.clear();
    bare.clear();
    stop();
  }
}

// Small requests for an owner of many small changes, from many networks: each
// answer is a slice, a connection gets no more than its budget of answers, and
// devices in use and new ones are served meanwhile.
TEST_P(Server, SmallRequestsBuyNoLargeAnswers) {
  relay_config config;
  config.limits.answer_slice_bytes = 8 * 1024;
  config.answer_bytes_per_second = 32 * 1024;
  config.network_answer_bytes_per_second = 64 * 1024;
  start(config);
  client writer;
  ASSERT_FALSE(writer.connect(port(), "/", 0, "127.200.0.1"));
  writer.send(changes_request(10'000, 2000, 1));
  ASSERT_TRUE(round_trip(writer));
  const bytes ask = ask_for_everything(owner);
  // Attackers that ask and never read, from four networks.
  std::vector<std::unique_ptr<client>> stalled;
  for (int net = 0; net < 4; ++net)
    for (int i = 0; i < 4; ++i) {
      stalled.push_back(std::make_unique<client>());
      ASSERT_FALSE(stalled.back()->connect(port(), "/", 4096, ("127.30." + std::to_string(net) + "." + std::to_string(i + 1)).c_str()));
      for (int k = 0; k < 20; ++k) stalled.back()->try_send(ask);
    }
  // One that reads everything it is sent.
  client greedy;
  ASSERT_FALSE(greedy.connect(port(), "/", 0, "127.31.0.1"));
  const auto began = std::chrono::steady_clock::now();
  constexpr int asks = 8;
  for (int k = 0; k < asks; ++k) greedy.send(ask);
  std::size_t received = 0, largest = 0;
  for (int k = 0; k < asks; ++k) {
    const auto got = greedy.read();
    ASSERT_TRUE(got) << k;
    received += got->size();
    largest = std::max(largest, got->size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // 2,000 changes of 26 bytes: a whole answer would be 52 kB.
  EXPECT_LE(largest, 9u * 1024);
  EXPECT_LE(static_cast<double>(received), 32.0 * 1024 * (1 + seconds) + 9 * 1024) << seconds << " s";
  EXPECT_TRUE(round_trip(writer));
  for (int i = 0; i < 4; ++i) {
    client fresh;
    ASSERT_FALSE(fresh.connect(port(), "/", 0, ("127.201." + std::to_string(i) + ".1").c_str()));
    EXPECT_TRUE(round_trip(fresh));
  }
  stalled.clear();
}

// Whether an answer carries the change stamped `at`.
bool carries(const bytes& answer, const timestamp_bytes& at) {
  const auto m = decode_message(answer);
  if (!std::holds_alternative<decoded_message>(m)) return false;
  const auto& changes = std::get<decoded_message>(m).value.changes;
  return std::any_of(changes.begin(), changes.end(), [&](const change& c) { return c.timestamp == at; });
}

// A reader that takes nothing of what waits for it gets no further answers
// built, however much budget it has left: answers built while it was not
// reading lack a change written meanwhile, those built once it reads carry it.
TEST_P(Server, AReaderThatTakesNothingGetsNoFurtherAnswersBuilt) {
  relay_config config;
  config.answer_bytes_per_second = 64.0 * 1024 * 1024;
  config.network_answer_bytes_per_second = 64.0 * 1024 * 1024;
  start(config);
  client writer;
  ASSERT_FALSE(writer.connect(port(), "/", 0, "127.200.0.1"));
  // 160 kB: every answer is a full slice.
  writer.send(changes_request(10'000, 400, 400));
  ASSERT_TRUE(round_trip(writer));
  client slow;
  ASSERT_FALSE(slow.connect(port(), "/", 4096, "127.50.0.1"));
  constexpr std::size_t asks = 20;
  for (std::size_t k = 0; k < asks; ++k) slow.send(ask_for_everything(owner));
  // Whatever the relay would build for it unread, it builds by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(round_trip(writer));
  const timestamp_bytes earliest = make_timestamp(1);
  writer.send(changes_request(1, 1, 400));
  ASSERT_TRUE(round_trip(writer));
  std::size_t stale = 0;
  for (std::size_t k = 0; k < asks; ++k) {
    const auto got = slow.read();
    ASSERT_TRUE(got) << k;
    stale += !carries(*got, earliest);
  }
  // One answer partly in the socket and one waiting behind it; on PostgreSQL
  // also the range requests already handed to the storage threads (7 at most).
  EXPECT_LE(stale, kind() == engine::sqlite ? 4u : 12u);
}

// Many connections ask at once for answers of a slice each; a device that
// writes meanwhile is served ahead of those that have just had answers, so
// most of their answers carry its change.
TEST_F(Connections, ADeviceIsServedAheadOfConnectionsThatHadTheirAnswers) {
  relay_config config;
  // A burst of 8 kB: one answer of a 32 kB slice leaves a connection 24 kB in
  // debt, three quarters of a second to refill, so a loaded machine's delays
  // between the rounds below do not hand the readers their budgets back. The
  // networks' budgets never run out.
  config.answer_bytes_per_second = 32.0 * 1024;
  config.network_answer_bytes_per_second = 256.0 * 1024 * 1024;
  start(config);
  client writer;
  ASSERT_FALSE(writer.connect(port(), "/", 0, "127.200.0.1"));
  writer.send(changes_request(10'000, 2000, 400));
  ASSERT_TRUE(round_trip(writer));
  const bytes ask = ask_for_everything(owner);
  std::vector<std::unique_ptr<client>> readers;
  // Few enough that their first answers are built well within the quarter second, even with sanitizers.
  for (int i = 0; i < 32; ++i) {
    readers.push_back(std::make_unique<client>());
    ASSERT_FALSE(readers.back()->connect(port(), "/", 0, ("127.60.0." + std::to_string(i + 1)).c_str()));
  }
  client device;
  ASSERT_FALSE(device.connect(port(), "/", 0, "127.61.0.1"));
  for (auto& r : readers) r->send(ask);
  for (auto& r : readers) ASSERT_TRUE(r->read());
  for (auto& r : readers) r->send(ask);
  const timestamp_bytes earliest = make_timestamp(1);
  device.send(changes_request(1, 1, 400));
  std::size_t carrying = 0;
  for (auto& r : readers) {
    const auto got = r->read();
    ASSERT_TRUE(got);
    carrying += carries(*got, earliest);
  }
  EXPECT_TRUE(round_trip(device));
  EXPECT_GE(carrying, readers.size() / 4);
  readers.clear();
}

// Subscribers that take nothing while broadcasts pile up: dropped once their
// queue has stayed full for the set time, long before it reaches its cap.
TEST_P(Server, ASubscriberWhoseQueueStaysFullIsDroppedAfterItsTime) {
  relay_config config;
  config.send_queue_bytes = 64 * 1024;
  config.max_queue_bytes = 64u * 1024 * 1024;
  config.slow_reader_timeout = std::chrono::milliseconds(300);
  start(config);
  client writer;
  ASSERT_FALSE(writer.connect(port(), "/", 0, "127.200.0.1"));
  std::vector<std::unique_ptr<client>> stalled;
  for (int net = 0; net < 4; ++net) {
    stalled.push_back(std::make_unique<client>());
    ASSERT_FALSE(stalled.back()->connect(port(), "/", 4096, ("127.40." + std::to_string(net) + ".1").c_str()));
    stalled.back()->send(subscribe_request());
  }
  ASSERT_TRUE(round_trip(writer));
  // About 11 MB each: past what the sockets buffer, far below the queue cap.
  for (std::uint64_t i = 0; i < 12; ++i) writer.send(changes_request(1000 * (i + 1), 9, 100'000));
  ASSERT_TRUE(round_trip(writer));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  for (auto& c : stalled) {
    std::size_t delivered = 0;
    while (c->read()) ++delivered;
    EXPECT_LT(delivered, 12u);
  }
  client fresh;
  ASSERT_FALSE(fresh.connect(port(), "/", 0, "127.201.0.1"));
  EXPECT_TRUE(round_trip(fresh));
}

TEST_P(Server, BehindATokenHealthSaysOnlyOkToThoseWithoutIt) {
  relay_config config;
  config.token = "h3alth";
  start(config);
  client c;
  ASSERT_FALSE(c.connect(port(), "/?token=h3alth"));
  c.send(changes_request(1, 1, 10));
  ASSERT_TRUE(round_trip(c));
  for (const char* target : {"/health", "/health?token=wrong", "/health?token=h3alt"}) {
    const auto res = http_get(port(), target);
    EXPECT_EQ(res.result_int(), 200u) << target;
    EXPECT_EQ(res.body(), "ok\n") << target;
  }
  EXPECT_EQ(http_get(port(), "/health?token=h3alth").body(),
            "{\"status\":\"ok\",\"connections\":1,\"owners\":1,\"subscriptions\":1}\n");
  EXPECT_EQ(http_get(port(), "/healthz").result_int(), 404u);
}

// Connections that finish nothing, or only send text, are dropped after their deadlines.
TEST_F(Connections, ConnectionsThatNeverAskAreClosedAfterTheirDeadlines) {
  relay_config config;
  config.handshake_timeout = std::chrono::milliseconds(200);
  config.first_request_timeout = std::chrono::milliseconds(300);
  start(config);
  boost::asio::io_context ioc;
  tcp::socket bare(ioc);
  bare.connect({boost::asio::ip::make_address("127.0.0.1"), port()});
  client talker, asker;
  ASSERT_FALSE(talker.connect(port()));
  ASSERT_FALSE(asker.connect(port()));
  talker.send_text("still here");
  ASSERT_TRUE(round_trip(asker));
  std::array<char, 16> into{};
  beast::error_code ec;
  bare.read_some(boost::asio::buffer(into), ec);
  EXPECT_EQ(ec, boost::asio::error::eof);
  EXPECT_EQ(talker.read(), std::nullopt);
  EXPECT_EQ(talker.close_code(), 1008);
  // One that asked stays, however quiet it is afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(round_trip(asker));
}

TEST_F(Connections, ConnectionsPerAddressAreCapped) {
  relay_config config;
  config.max_connections_per_address = 3;
  start(config);
  std::vector<std::unique_ptr<client>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<client>());
    ASSERT_FALSE(held.back()->connect(port()));
  }
  client over, elsewhere;
  EXPECT_TRUE(over.connect(port()));
  ASSERT_FALSE(elsewhere.connect(port(), "/", 0, "127.1.0.2"));
  EXPECT_TRUE(round_trip(elsewhere));
  // A closed one frees its place.
  held.pop_back();
  client again;
  bool connected = false;
  for (int i = 0; i < 50 && !connected; ++i) {
    connected = !client().connect(port());
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(connected);
}

TEST_F(Connections, BehindATrustedProxyTheForwardedAddressCounts) {
  relay_config config;
  config.max_connections_per_address = 2;
  config.trust_forwarded_for = true;
  start(config);
  std::vector<std::unique_ptr<client>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<client>());
    ASSERT_FALSE(held.back()->connect(port(), "/", 0, nullptr, "203.0.113.9, 198.51.100.7"));
  }
  client over, other;
  EXPECT_TRUE(over.connect(port(), "/", 0, nullptr, "198.51.100.7"));
  // Another address of the same network counts as the same; another network does not.
  EXPECT_TRUE(client().connect(port(), "/", 0, nullptr, "198.51.100.8"));
  ASSERT_FALSE(other.connect(port(), "/", 0, nullptr, "198.51.101.8"));
  EXPECT_TRUE(round_trip(other));
}

// One address floods the relay with connections, WebSocket and bare TCP alike;
// a device from another address still connects and reconciles meanwhile.
TEST_F(Connections, AConnectionFloodFromOneAddressLeavesOthersIn) {
  start();
  boost::asio::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> bare;
  const auto target = tcp::endpoint{boost::asio::ip::make_address("127.0.0.1"), port()};
  for (int i = 0; i < 4'900; ++i) {
    auto s = std::make_unique<tcp::socket>(ioc);
    beast::error_code ec;
    s->connect(target, ec);
    if (!ec) bare.push_back(std::move(s));
  }
  std::vector<std::unique_ptr<client>> sockets;
  std::size_t upgraded = 0;
  for (int i = 0; i < 100; ++i) {
    sockets.push_back(std::make_unique<client>());
    if (!sockets.back()->connect(port())) ++upgraded;
  }
  EXPECT_LE(upgraded, relay_config{}.max_connections_per_address);
  client device;
  ASSERT_FALSE(device.connect(port(), "/", 0, "127.1.0.2"));
  EXPECT_TRUE(round_trip(device));
}

// Devices that ask and never read: their requests wait while their replies do,
// so they neither grow the relay's memory nor get between the others and the relay.
TEST_F(Connections, ADeviceThatAsksFasterThanItReadsIsPausedNotDropped) {
  relay_config config;
  config.send_queue_bytes = 4 * 1024;
  config.max_queue_bytes = 64 * 1024;
  config.max_connections_per_address = 40;
  start(config);
  client writer;
  ASSERT_FALSE(writer.connect(port()));
  writer.send(changes_request(1, 10, 1'000));
  std::vector<std::unique_ptr<client>> slow;
  for (int i = 0; i < 32; ++i) {
    slow.push_back(std::make_unique<client>());
    ASSERT_FALSE(slow.back()->connect(port(), "/", 4096));
  }
  // Each ask is answered with every change: 10 kB a reply, 20 of them per reader
  // is far past the larger queue cap unless reading stops.
  const bytes ask = subscribe_request(true);
  for (auto& c : slow)
    for (int round = 0; round < 20; ++round) c->send(ask);
  client device;
  ASSERT_FALSE(device.connect(port(), "/", 0, "127.1.0.2"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(round_trip(device));
  // A reader that reads at last gets every answer: it was never dropped.
  std::size_t answers = 0;
  while (answers < 20 && slow[0]->read()) ++answers;
  EXPECT_EQ(answers, 20u);
}

TEST(AcceptBackoff, DoublesFrom100MsTo5s) {
  using std::chrono::milliseconds;
  std::vector<long long> delays;
  milliseconds d{0};
  for (int i = 0; i < 9; ++i) delays.push_back((d = next_accept_backoff(d)).count());
  EXPECT_EQ(delays, (std::vector<long long>{100, 200, 400, 800, 1600, 3200, 5000, 5000, 5000}));
}

}  // namespace
}  // namespace sorbel::relay
