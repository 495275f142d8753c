/*
 * Tests the DevTools pipe client over a Unix socket pair: the client gets two duplicates of
 * fds_[0], one to read and one to write, while the test plays the browser on fds_[1]. The tests
 * cover the outgoing framing, replies and events reassembled from split reads, and end of file.
 */
#include "webview/devtools/cdp_client.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorbel::webview::devtools {
namespace {

class cdp_client_test : public testing::Test {
 protected:
  // A stream pair, so either end can read and write.
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // One blocking read of up to 4096 bytes, enough for the single small commands sent here.
  std::string sent() {
    char buf[4096];
    const auto n = read(fds_[1], buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  int fds_[2];
};

TEST_F(cdp_client_test, commands_are_nul_terminated_json_with_ids_and_sessions) {
  cdp_client client(unique_fd(dup(fds_[0])), unique_fd(dup(fds_[0])));
  ASSERT_TRUE(client.send("Page.navigate", {{"url", "http://sorbel.localhost/"}}, "S1"));
  const auto text = sent();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\0');
  const auto message = json::parse(text.substr(0, text.size() - 1));
  EXPECT_EQ(message["method"], "Page.navigate");
  EXPECT_EQ(message["sessionId"], "S1");
  EXPECT_EQ(message["params"]["url"], "http://sorbel.localhost/");
  EXPECT_TRUE(message["id"].is_number_integer());
}

TEST_F(cdp_client_test, replies_reach_their_command_and_events_split_across_reads_arrive_whole) {
  cdp_client client(unique_fd(dup(fds_[0])), unique_fd(dup(fds_[0])));
  std::vector<std::string> log;
  client.on_event([&](std::string_view method, const json& params, std::string_view session) {
    log.push_back(std::string(method) + "@" + std::string(session) + ":" + params.dump());
  });
  client.send("A.one", json::object(), {}, [&](const json& r, const json* e) {
    log.push_back("one:" + (e ? e->dump() : r.dump()));
  });
  client.send("A.two", json::object(), {}, [&](const json& r, const json* e) {
    log.push_back("two:" + (e ? (*e)["message"].get<std::string>() : r.dump()));
  });
  sent();  // drain both commands
  // Replies come out of order (id 2 before id 1) with an event between them, and id 99 matches no
  // command; the expected log shows it is dropped without a callback.
  std::string stream = std::string(R"({"id":2,"error":{"code":-32000,"message":"nope"}})") + '\0' +
                       R"({"method":"Fetch.requestPaused","params":{"requestId":"r"},"sessionId":"S"})" + '\0' +
                       R"({"id":1,"result":{"ok":true}})" + '\0' + R"({"id":99,"result":{}})" + '\0';
  // The cuts at 30 and 80 land inside messages, so the client must keep partial text until its NUL
  // arrives.
  client.feed(stream.substr(0, 30));
  // The first 30 bytes hold no complete message, so nothing may have been delivered yet.
  EXPECT_TRUE(log.empty());
  client.feed(stream.substr(30, 50));
  client.feed(stream.substr(80));
  const std::vector<std::string> expected{"two:nope", R"(Fetch.requestPaused@S:{"requestId":"r"})",
                                          R"(one:{"ok":true})"};
  EXPECT_EQ(log, expected);
}

TEST_F(cdp_client_test, end_of_file_is_reported) {
  cdp_client client(unique_fd(dup(fds_[0])), unique_fd(dup(fds_[0])));
  // Closing the browser side for writing makes the client's next read return end of file.
  shutdown(fds_[1], SHUT_WR);
  EXPECT_FALSE(client.read_available());
}

}  // namespace
}  // namespace sorbel::webview::devtools
