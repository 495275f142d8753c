#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "call.hpp"
#include "services/http_client.hpp"
#include "services/network_address.hpp"
#include "services/proxy_route.hpp"
#include "test_http_server.hpp"

namespace sorbel {
namespace {

using services::json;
using testing::call;
using testing::error_text;
using testing::ok_value;

// One parameter row: an IPv4 or IPv6 literal, which may be wrapped in brackets, and whether it
// should be judged local.
struct address_case {
  const char* text;
  bool local;
};

class local_address : public ::testing::TestWithParam<address_case> {};

// Builds a sockaddr from the text by trying IPv4 first and then IPv6. The length passed on matches
// the family's own struct, so the classifier sees what a socket would give it.
TEST_P(local_address, is_judged_by_its_range) {
  const auto& c = GetParam();
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string text = c.text;
  // Drops the first and last characters, so "[::1]" parses the same as "::1".
  if (text.front() == '[') text = text.substr(1, text.size() - 2);
  // inet_pton returns 1 only on a successful parse and writes the address into the storage in
  // place.
  if (inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
    storage.ss_family = AF_INET;
    length = sizeof(sockaddr_in);
  } else {
    // Text that is neither IPv4 nor IPv6 fails the test here instead of being classified.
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
              } else if (r.target == "/to-https-local") {
                c.respond(302, "Found", "", {{"Location", "https://127.0.0.1:" + std::to_string(local_.port()) + "/picture"}});
              } else if (r.target == "/to-https-nas") {
                c.respond(302, "Found", "", {{"Location", "https://nas.example/picture"}});
              } else {
                c.respond(200, "OK", "page");
              }
            },
            "127.0.0.2"),
        // A forward proxy: it is asked for whole addresses, and redirects one of them.
        proxy_([](const auto& r, auto& c) {
          if (r.target == "http://recipes.example/to-router") {
            c.respond(302, "Found", "", {{"Location", "http://router.example/picture"}});
          } else {
            // Any CONNECT tunnel request gets 502. Any other request is answered 200 with "via
            // proxy".
            c.respond(r.method == "CONNECT" ? 502 : 200, "Proxy", "via proxy");
          }
        }) {
    // Clears every proxy variable so the process environment cannot change the routing. The
    // destructor repeats this so later tests start clean.
    for (const char* name : proxy_variables) unsetenv(name);
  }
  ~public_only_fetch() override {
    for (const char* name : proxy_variables) unsetenv(name);
  }

  // Both lowercase and capital spellings are cleared, since the routing rules treat them
  // differently.
  static constexpr const char* proxy_variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                                    "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

  // Names the proxy would resolve: router.example and nas.example are on the user's network.
  static bool test_names_resolve_local(const std::string& host) {
    return host == "router.example" || host == "nas.example";
  }

  static services::http_settings settings() {
    services::http_settings s;
    s.transfer.is_local_address = local_but_127_0_0_2;
    s.transfer.resolves_local = test_names_resolve_local;
    return s;
  }

  // The head of the final response, or the error text.
  json fetch(const std::string& url, bool public_only) {
    // Failures of open or send come back as an error string; that is where refusals show up. On
    // success the returned head holds the bodyId.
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
  testing::test_http_server proxy_;
  // Declared after the servers, so it is constructed last.
  services::http_client_service client_{settings()};
};

// Literal loopback, private, link-local, unspecified and mapped addresses are all refused, as are
// localhost and names under .localhost. local_ receives no request at all.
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

// localNetwork in the head reports whether the answer came from a local address: false for
// outside_, true for local_ when unrestricted.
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

// One routing scenario: its rule text, the variables to set, the url, the restriction, the
// expected refused host, and the proxy request targets expected.
struct proxy_case {
  const char* rule;
  std::vector<std::pair<const char*, const char*>> environment;  // "{proxy}" is the test proxy's address
  const char* url;  // "{outside}" is the outside server's address
  bool public_only;
  const char* refused;  // the refused host, or nullptr when the fetch succeeds
  std::vector<const char*> proxied;  // what the proxy was asked for, in order
};

// For each case the proxy variables are reset and the placeholders filled. The result is either a
// refusal naming the host or a 200 head, and the test compares only the requests the proxy
// received during that case.
TEST_F(public_only_fetch, every_address_of_every_redirect_is_checked_direct_or_through_a_proxy) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_.port());
  const std::vector<proxy_case> cases = {
      {"without a proxy the redirect's connection is checked", {}, "{outside}/to-local", true, "127.0.0.1", {}},
      {"hosts in no_proxy are connected to directly, and checked",
       {{"http_proxy", "{proxy}"}, {"no_proxy", "127.0.0.2,127.0.0.1"}}, "{outside}/to-local", true, "127.0.0.1", {}},
      {"no_proxy of every host", {{"http_proxy", "{proxy}"}, {"no_proxy", "*"}}, "{outside}/to-local", true, "127.0.0.1", {}},
      {"no_proxy as an address range, in capitals", {{"http_proxy", "{proxy}"}, {"NO_PROXY", " 127.0.0.0/8 "}},
       "{outside}/to-local", true, "127.0.0.1", {}},
      {"HTTP_PROXY in capitals is not read for http", {{"HTTP_PROXY", "{proxy}"}}, "{outside}/to-local", true, "127.0.0.1", {}},
      {"http_proxy alone: a redirect to https goes direct, and is checked",
       {{"http_proxy", "{proxy}"}, {"no_proxy", "127.0.0.2"}}, "{outside}/to-https-local", true, "127.0.0.1", {}},
      {"a direct page redirecting to a proxied scheme: the name is checked before the proxy",
       {{"https_proxy", "{proxy}"}}, "{outside}/to-https-nas", true, "nas.example", {}},
      {"a proxied name with a local address is refused before the proxy is asked", {{"http_proxy", "{proxy}"}},
       "http://router.example/picture", true, "router.example", {}},
      {"no tunnel is asked for to a local name", {{"https_proxy", "{proxy}"}}, "https://nas.example/picture", true,
       "nas.example", {}},
      {"all_proxy in capitals", {{"ALL_PROXY", "{proxy}"}}, "http://nas.example/picture", true, "nas.example", {}},
      {"a local address written out is refused before the proxy too", {{"http_proxy", "{proxy}"}},
       "http://10.1.2.3/picture", true, "10.1.2.3", {}},
      {"a redirect the proxy passes on to a local name is refused", {{"http_proxy", "{proxy}"}},
       "http://recipes.example/to-router", true, "router.example", {"http://recipes.example/to-router"}},
      {"an outside name goes through the proxy", {{"http_proxy", "{proxy}"}, {"no_proxy", "example.org,.localhost"}},
       "http://recipes.example/page", true, nullptr, {"http://recipes.example/page"}},
      {"a page the user asked for may be on the local network, through the proxy too", {{"http_proxy", "{proxy}"}},
       "http://router.example/picture", false, nullptr, {"http://router.example/picture"}},
  };
  auto fill = [&](std::string text) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{proxy}", proxy},
                                      {"{outside}", "http://127.0.0.2:" + std::to_string(outside_.port())}}) {
      if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
    }
    return text;
  };
  // proxy_ keeps requests from all earlier cases. This count marks where the current case's
  // requests begin.
  std::size_t proxied_before = 0;
  for (const auto& c : cases) {
    for (const char* name : proxy_variables) unsetenv(name);
    for (const auto& [name, value] : c.environment) setenv(name, fill(value).c_str(), 1);
    json answer = fetch(fill(c.url), c.public_only);
    if (c.refused) {
      EXPECT_EQ(answer, json(std::string("refused: ") + c.refused + " is on the local network")) << c.rule;
    } else {
      ASSERT_TRUE(answer.is_object()) << c.rule << ": " << answer;
      EXPECT_EQ(answer["status"], 200) << c.rule;
      EXPECT_EQ(answer["localNetwork"], !c.public_only) << c.rule;
    }
    // Slices the new targets, then advances the mark for the next case.
    const auto seen = proxy_.requests();
    std::vector<std::string> asked;
    for (auto i = proxied_before; i < seen.size(); ++i) asked.push_back(seen[i].target);
    proxied_before = seen.size();
    EXPECT_EQ(asked, std::vector<std::string>(c.proxied.begin(), c.proxied.end())) << c.rule;
  }
  // Across every case, nothing reached the local server.
  EXPECT_TRUE(local_.requests().empty());
}

// Checks proxy_for against environment rows. The map is static so the captureless reader lambda
// can use it, and each case replaces it before the call.
TEST(proxy_route, follows_the_proxy_variables_and_no_proxy_forms) {
  static std::map<std::string, std::string> environment;
  auto read = [](const char* name) -> std::optional<std::string> {
    auto it = environment.find(name);
    return it == environment.end() ? std::nullopt : std::optional(it->second);
  };
  struct route_case {
    std::map<std::string, std::string> environment;
    const char* scheme;
    const char* host;
    std::optional<std::string> proxy;
  };
  // Only lowercase http_proxy is read for http, while HTTPS_PROXY is read, with the scheme matched
  // in any case. An empty https_proxy falls through to all_proxy. no_proxy matches names in any
  // case, ignores a trailing dot, lets a leading dot match the bare domain, and matches only at a
  // label boundary. Lists may be split by commas or spaces, CIDR ranges match addresses, an
  // impossible /99 prefix matches nothing, and "*" matches every host, but "*.example.org" does
  // not match a.example.org.
  const std::vector<route_case> cases = {
      {{}, "http", "recipes.example", std::nullopt},
      {{{"http_proxy", "http://p:3128"}}, "http", "recipes.example", "http://p:3128"},
      {{{"http_proxy", "http://p:3128"}}, "https", "recipes.example", std::nullopt},
      {{{"HTTP_PROXY", "http://p:3128"}}, "http", "recipes.example", std::nullopt},
      {{{"HTTPS_PROXY", "http://s:3128"}}, "HTTPS", "recipes.example", "http://s:3128"},
      {{{"https_proxy", ""}, {"all_proxy", "socks5h://a:1080"}}, "https", "recipes.example", "socks5h://a:1080"},
      {{{"http_proxy", "P"}, {"no_proxy", "example.org"}}, "http", "www.Example.ORG.", std::nullopt},
      {{{"http_proxy", "P"}, {"no_proxy", ".example.org"}}, "http", "example.org", std::nullopt},
      {{{"http_proxy", "P"}, {"no_proxy", "example.org"}}, "http", "badexample.org", "P"},
      {{{"http_proxy", "P"}, {"no_proxy", "localhost, 127.0.0.1 ::1"}}, "http", "[::1]", std::nullopt},
      {{{"http_proxy", "P"}, {"no_proxy", "10.0.0.0/8"}}, "http", "10.200.3.4", std::nullopt},
      {{{"http_proxy", "P"}, {"no_proxy", "10.0.0.0/8"}}, "http", "11.0.0.1", "P"},
      {{{"http_proxy", "P"}, {"no_proxy", "fd00::/8"}}, "http", "[fd12::1]", std::nullopt},
      {{{"http_proxy", "P"}, {"no_proxy", "10.0.0.0/99,,"}}, "http", "10.0.0.1", "P"},
      {{{"http_proxy", "P"}, {"NO_PROXY", "*"}}, "http", "anything.example", std::nullopt},
      {{{"http_proxy", "P"}, {"no_proxy", "*.example.org"}}, "http", "a.example.org", "P"},
  };
  for (const auto& c : cases) {
    environment = c.environment;
    EXPECT_EQ(services::proxy_for(c.scheme, c.host, read), c.proxy) << c.scheme << "://" << c.host;
  }
}

}  // namespace
}  // namespace sorbel
