#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>

#include "call.hpp"
#include "services/http_client.hpp"
#include "services/network_address.hpp"
#include "test_http_server.hpp"

namespace sorbel {
namespace {

using services::json;
using testing::call;
using testing::error_text;
using testing::ok_value;

struct address_case {
  const char* text;
  bool local;
};

class local_address : public ::testing::TestWithParam<address_case> {};

TEST_P(local_address, is_judged_by_its_range) {
  const auto& c = GetParam();
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string text = c.text;
  if (text.front() == '[') text = text.substr(1, text.size() - 2);
  if (inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
    storage.ss_family = AF_INET;
    length = sizeof(sockaddr_in);
  } else {
    ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr), 1) << text;
    storage.ss_family = AF_INET6;
    length = sizeof(sockaddr_in6);
  }
  EXPECT_EQ(services::is_local_network_address(reinterpret_cast<sockaddr*>(&storage), length), c.local) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    ranges, local_address,
    ::testing::Values(address_case{"127.0.0.1", true}, address_case{"127.255.0.9", true}, address_case{"0.0.0.0", true},
                      address_case{"10.0.0.1", true}, address_case{"172.16.0.1", true}, address_case{"172.31.255.255", true},
                      address_case{"172.32.0.1", false}, address_case{"192.168.1.20", true},
                      address_case{"169.254.169.254", true}, address_case{"100.64.0.1", true},
                      address_case{"100.128.0.1", false}, address_case{"93.184.216.34", false},
                      address_case{"8.8.8.8", false}, address_case{"11.0.0.1", false}, address_case{"::1", true},
                      address_case{"[::1]", true}, address_case{"::", true}, address_case{"fe80::1", true},
                      address_case{"fd12:3456::1", true}, address_case{"fc00::1", true},
                      address_case{"::ffff:127.0.0.1", true}, address_case{"::ffff:10.1.1.1", true},
                      address_case{"::ffff:93.184.216.34", false}, address_case{"2606:4700::1111", false}));

// In these tests 127.0.0.2 stands for an address on the internet.
bool local_but_127_0_0_2(const sockaddr* address, socklen_t length) {
  if (address->sa_family == AF_INET &&
      reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == htonl(0x7f000002))
    return false;
  return services::is_local_network_address(address, length);
}

class public_only_fetch : public ::testing::Test {
 protected:
  public_only_fetch()
      : local_([](const auto&, auto& c) { c.respond(200, "OK", "picture"); }),
        outside_(
            [this](const auto& r, auto& c) {
              if (r.target == "/to-local") {
                c.respond(302, "Found", "", {{"Location", local_.url("/picture")}});
              } else {
                c.respond(200, "OK", "page");
              }
            },
            "127.0.0.2") {}

  static services::http_settings settings() {
    services::http_settings s;
    s.transfer.is_local_address = local_but_127_0_0_2;
    return s;
  }

  // The head of the final response, or the error text.
  json fetch(const std::string& url, bool public_only) {
    auto opened = call(client_, "open", {{"url", url}, {"publicOnly", public_only}});
    auto* id = ok_value(opened);
    if (!id) return error_text(opened);
    auto sent = call(client_, "send", {{"id", *id}});
    auto* head = ok_value(sent);
    if (!head) return error_text(sent);
    // Free the record: a body-less read to the end.
    for (int i = 0; i < 100; ++i) {
      auto chunk = call(client_, "read_body", {{"id", (*head)["bodyId"]}});
      if (!ok_value(chunk)) break;
    }
    return *head;
  }

  testing::test_http_server local_;
  testing::test_http_server outside_;
  services::http_client_service client_{settings()};
};

TEST_F(public_only_fetch, local_addresses_written_out_are_refused_before_any_connection) {
  const std::string port = std::to_string(local_.port());
  for (const std::string host : {"127.0.0.1", "[::1]", "10.0.0.7", "169.254.169.254", "0.0.0.0", "localhost",
                                 "[::ffff:127.0.0.1]", "192.168.1.1", "pictures.localhost"}) {
    json answer = fetch("http://" + host + ":" + port + "/picture", true);
    ASSERT_TRUE(answer.is_string()) << host;
    EXPECT_NE(answer.get<std::string>().find("is on the local network"), std::string::npos) << answer;
  }
  EXPECT_TRUE(local_.requests().empty());
}

TEST_F(public_only_fetch, a_redirect_to_a_local_address_is_refused_at_its_connection) {
  json answer = fetch(outside_.url("/to-local"), true);
  ASSERT_TRUE(answer.is_string()) << answer;
  EXPECT_EQ(answer.get<std::string>(), "refused: 127.0.0.1 is on the local network");
  EXPECT_EQ(outside_.requests().size(), 1u);
  EXPECT_TRUE(local_.requests().empty());
}

TEST_F(public_only_fetch, outside_addresses_are_fetched_and_the_head_tells_where_the_answer_came_from) {
  json outside = fetch(outside_.url("/page"), true);
  ASSERT_TRUE(outside.is_object()) << outside;
  EXPECT_EQ(outside["status"], 200);
  EXPECT_EQ(outside["localNetwork"], false);
  // Without the restriction (the page a user asked for) local addresses are fetched and marked.
  json local = fetch(local_.url("/picture"), false);
  ASSERT_TRUE(local.is_object()) << local;
  EXPECT_EQ(local["localNetwork"], true);
  EXPECT_EQ(local_.requests().size(), 1u);
}

}  // namespace
}  // namespace sorbel
