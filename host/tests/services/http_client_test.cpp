/*
 * Tests the HTTP client service through its commands (open, send, read_body, cancel, cancel_body)
 * against a local test server, whose route picks a behaviour from the request target. The
 * behaviours include redirect chains, bodies a status forbids, chunked framing, a stall, odd-sized
 * binary streams, a cut connection, a pause, a redirect to ftp, and an echo by default. send
 * answers a head with status, headers, final url and bodyId. read_body answers base64 chunks whose
 * last byte is 0 after data, or a lone 1 at the end. Later tests add TLS through a CONNECT proxy
 * and a spool where large bodies go to files on disk, handed to the page through alternating
 * inputs, checking that files are removed and requests are freed.
 */
#include "services/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <future>
#include <thread>

#include "services/bytes.hpp"
#include "call.hpp"
#include "test_http_server.hpp"
#include "test_tls.hpp"

namespace sorbel {
namespace {

using namespace std::chrono_literals;
using services::json;
using testing::call;
using testing::error_text;
using testing::ok_value;

// Bytes that would confuse a reader mistaking data for the end-of-body flag.
std::string binary_pattern(std::size_t n) {
  std::string s(n, '\0');
  // The i/251 term shifts the 7-step sequence every 251 bytes, so the bytes do not repeat every
  // 256, and 0 and 1 occur throughout the data.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

std::string chunk_frame(const std::string& data) {
  char size[32];
  // A chunk header is the size in hex plus CRLF; for example, 4096 bytes gives "1000\r\n".
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

// Builds headers as a list of [name, value] pairs, the form open takes under "headers".
json pairs(std::initializer_list<std::pair<std::string, std::string>> list) {
  json out = json::array();
  for (const auto& [n, v] : list) out.push_back(json::array({n, v}));
  return out;
}

class http_client_test : public ::testing::Test {
 protected:
  // The server calls route for every request it receives.
  http_client_test() : server_([this](const auto& r, auto& c) { route(r, c); }) {}

  static services::http_settings test_settings() {
    services::http_settings s;
    s.transfer.user_agent = "Sorbel/0.2.0";
    // 64 KiB is smaller than the 70000- and 200000-byte chunks, so reading the chunked body takes
    // more than one read_body answer.
    s.max_chunk = 64 * 1024;
    return s;
  }

  void route(const testing::received_request& r, testing::connection& c) {
    const auto& t = r.target;
    if (t.starts_with("/hop/")) {
      // "/hop/3" redirects to /hop/2, then /hop/1, then /final, which makes four requests in all.
      int n = std::stoi(t.substr(5));
      std::string next = n > 1 ? "/hop/" + std::to_string(n - 1) : "/final";
      c.respond(302, "Found", "", {{"Location", next}});
    } else if (t == "/final") {
      c.respond(200, "OK", "final", {{"X-Answer", "42"}});
    } else if (t.starts_with("/status/")) {
      int status = std::stoi(t.substr(8));
      // A body the status forbids: the client must not pass it on.
      c.write("HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    } else if (t == "/chunked") {
      c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
      for (std::size_t i = 0; i < chunk_sizes.size(); ++i) {
        // Consecutive slices of pattern, so the whole body equals pattern's prefix of the summed
        // length.
        c.write(chunk_frame(pattern.substr(chunk_offset(i), chunk_sizes[i])));
      }
      c.write("0\r\n\r\n");
    } else if (t == "/stall") {
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\nfirst part");
      // Tells the test that the head and "first part" are out.
      stalled.set_value();
      // Nothing more is sent until the test has cancelled, so its read is surely waiting.
      cancel_sent.get_future().wait_for(20s);
      // Wait for the client to go away; a cancelled transfer closes the socket.
      for (int i = 0; i < 400 && c.write(std::string(1, 'x')) ; ++i) std::this_thread::sleep_for(50ms);
      peer_gone.set_value();
    } else if (t == "/slow-head") {
      // The delay keeps the response from arriving before the test's cancel.
      std::this_thread::sleep_for(300ms);
      c.respond(200, "OK", "late");
    } else if (t.starts_with("/bytes/")) {
      // A file-like body in writes of odd sizes, as a server streaming it sends it.
      const auto body = binary_pattern(std::stoul(t.substr(7)));
      c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
      // Writes of 100003 bytes, stopping early if a write fails.
      for (std::size_t at = 0; at < body.size() && c.write(body.substr(at, 100003)); at += 100003) {
      }
    } else if (t == "/cut") {
      // Promises 2 MiB, sends one, then the connection drops.
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\nConnection: close\r\n\r\n" + binary_pattern(1 << 20));
    } else if (t == "/pause") {
      // Sends 100 KiB of a 200 KiB body, then holds the rest until the test sets resume, or for at
      // most 10 s.
      const auto body = binary_pattern(200 << 10);
      c.write("HTTP/1.1 200 OK\r\nContent-Length: 204800\r\nConnection: close\r\n\r\n" + body.substr(0, 100 << 10));
      resume.get_future().wait_for(10s);
      c.write(body.substr(100 << 10));
    } else if (t == "/to-ftp") {
      c.respond(302, "Found", "", {{"Location", ftp_url()}});
    } else {
      c.respond(200, "OK", r.body, {{"X-Method", r.method}});
    }
  }

  // Uses the HTTP server's own port, so a client that spoke FTP would reach a listener instead of
  // failing to connect.
  std::string ftp_url() const { return "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/secret"; }

  // Sums the sizes before chunk i. chunk_offset(chunk_sizes.size()) is 274120, well inside the 512
  // KiB pattern.
  std::size_t chunk_offset(std::size_t i) const {
    std::size_t o = 0;
    for (std::size_t k = 0; k < i; ++k) o += chunk_sizes[k];
    return o;
  }

  std::uint64_t open(json args) {
    auto r = call(client_, "open", args);
    auto* v = ok_value(r);
    EXPECT_NE(v, nullptr) << error_text(r);
    // On failure the EXPECT records it and 0 is returned, so the test carries on.
    return v ? v->get<std::uint64_t>() : 0;
  }

  json send(std::uint64_t id) {
    auto r = call(client_, "send", {{"id", id}});
    auto* v = ok_value(r);
    EXPECT_NE(v, nullptr) << error_text(r);
    return v ? *v : json();
  }

  // Reads the whole body; every chunk but the last must end with 0.
  std::string read_all(std::uint64_t body_id, std::size_t* chunks = nullptr) {
    std::string body;
    for (std::size_t n = 0;; ++n) {
      auto r = call(client_, "read_body", {{"id", body_id}});
      auto* v = ok_value(r);
      if (!v) {
        ADD_FAILURE() << error_text(r);
        return body;
      }
      auto bytes = services::from_base64(v->get<std::string>());
      EXPECT_TRUE(bytes && !bytes->empty());
      if (!bytes || bytes->empty()) return body;
      // A last byte of 1 marks the end; n then counts the reads that carried data.
      if (bytes->back() == 1) {
        EXPECT_EQ(bytes->size(), 1u) << "the end marker carries no data";
        if (chunks) *chunks = n;
        return body;
      }
      EXPECT_EQ(bytes->back(), 0);
      body.append(bytes->begin(), bytes->end() - 1);
    }
  }

  // Mixes tiny chunks with ones larger than max_chunk.
  std::vector<std::size_t> chunk_sizes{1, 2, 4096, 1, 70000, 3, 200000, 17};
  std::string pattern = binary_pattern(1 << 19);
  // These coordinate the server thread running route with the test thread.
  std::promise<void> stalled, peer_gone, cancel_sent, resume;
  // route reads chunk_sizes, pattern and the promises, which are declared above and so are built
  // before the server can call it.
  testing::test_http_server server_;
  services::http_settings settings_ = test_settings();
  // Built from settings_, which is declared just before it.
  services::http_client_service client_{settings_};
};

TEST_F(http_client_test, follows_a_redirect_chain_and_reports_the_final_address) {
  auto id = open({{"method", "GET"}, {"url", server_.url("/hop/3")}});
  auto head = send(id);
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server_.url("/final"));
  EXPECT_EQ(read_all(head["bodyId"]), "final");
  bool found = false;
  for (const auto& h : head["headers"]) found |= h[0] == "X-Answer" && h[1] == "42";
  EXPECT_TRUE(found) << head["headers"];
  // Four requests: the three hops and /final.
  EXPECT_EQ(server_.requests().size(), 4u);
  EXPECT_EQ(client_.open_requests(), 0u) << "a fully read body frees its request";
}

class no_body_status : public http_client_test, public ::testing::WithParamInterface<int> {};

TEST_P(no_body_status, has_no_body) {
  auto head = send(open({{"url", server_.url("/status/" + std::to_string(GetParam()))}}));
  EXPECT_EQ(head["status"], GetParam());
  std::size_t chunks = 99;
  EXPECT_EQ(read_all(head["bodyId"], &chunks), "");
  // 0 means the very first read_body answered the end marker.
  EXPECT_EQ(chunks, 0u);
}

INSTANTIATE_TEST_SUITE_P(statuses, no_body_status, ::testing::Values(204, 205, 304),
                         [](const auto& info) { return "status_" + std::to_string(info.param); });

TEST_F(http_client_test, chunked_body_arrives_byte_for_byte) {
  auto head = send(open({{"url", server_.url("/chunked")}}));
  std::size_t chunks = 0;
  auto body = read_all(head["bodyId"], &chunks);
  std::size_t total = chunk_offset(chunk_sizes.size());
  ASSERT_EQ(body.size(), total);
  EXPECT_EQ(body, pattern.substr(0, total));
  EXPECT_GT(chunks, 1u);
}

TEST_F(http_client_test, sends_its_own_user_agent_only_when_the_page_gives_none) {
  read_all(send(open({{"url", server_.url("/echo")}}))["bodyId"]);
  read_all(send(open({{"url", server_.url("/echo")}, {"headers", pairs({{"user-agent", "Page/1"}})}}))["bodyId"]);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_NE(seen[0].header("User-Agent"), nullptr) << seen[0].head;
  EXPECT_EQ(*seen[0].header("User-Agent"), "Sorbel/0.2.0");
  EXPECT_EQ(*seen[1].header("User-Agent"), "Page/1");
  EXPECT_EQ(seen[1].head.find("Sorbel/0.2.0"), std::string::npos);
}

class empty_body_method : public http_client_test, public ::testing::WithParamInterface<const char*> {};

TEST_P(empty_body_method, sends_length_zero) {
  auto head = send(open({{"method", GetParam()}, {"url", server_.url("/echo")}, {"data", nullptr}}));
  EXPECT_EQ(read_all(head["bodyId"]), "");
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, GetParam());
  ASSERT_NE(seen[0].header("Content-Length"), nullptr) << seen[0].head;
  EXPECT_EQ(*seen[0].header("Content-Length"), "0");
}

INSTANTIATE_TEST_SUITE_P(methods, empty_body_method, ::testing::Values("POST", "PUT"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(http_client_test, request_data_arrives_as_sent) {
  std::string data = binary_pattern(5000);
  // Sent as "post"; the server sees "POST".
  auto head = send(open({{"method", "post"}, {"url", server_.url("/echo")}, {"data", services::to_base64(data)},
                         {"headers", pairs({{"Content-Type", "application/octet-stream"}})}}));
  EXPECT_EQ(read_all(head["bodyId"]), data);
  EXPECT_EQ(server_.requests().at(0).method, "POST");
}

TEST_F(http_client_test, cancel_in_mid_body_fails_the_waiting_read_and_closes_the_connection) {
  auto head = send(open({{"url", server_.url("/stall")}}));
  stalled.get_future().wait();
  auto body_id = head["bodyId"].get<std::uint64_t>();
  // This read returns the "first part" bytes, so the next read has nothing to take and must wait.
  auto first = call(client_, "read_body", {{"id", body_id}});
  ASSERT_NE(ok_value(first), nullptr) << error_text(first);

  // The server sends nothing more until the cancel has been sent, so this read waits.
  std::promise<services::command_result> waiting;
  auto waited = waiting.get_future();
  // The asynchronous form leaves the read pending while cancel_body runs.
  client_.call("read_body", {{"id", body_id}}, [&](services::command_result r) { waiting.set_value(std::move(r)); });
  auto cancelled = call(client_, "cancel_body", {{"id", body_id}});
  // The server is released only after the cancel has returned, so the pending read can end only
  // through the cancel.
  cancel_sent.set_value();
  ASSERT_NE(ok_value(cancelled), nullptr);
  ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
  auto r = waited.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, error_code::cancelled);
  EXPECT_EQ(r.error().message, "Request cancelled");
  // The server's write loop would run for up to 20 s, so being ready within 5 s means its writes
  // failed, that is, the client closed the socket.
  EXPECT_EQ(peer_gone.get_future().wait_for(5s), std::future_status::ready) << "the transfer kept running";
  EXPECT_EQ(client_.open_requests(), 0u);
}

TEST_F(http_client_test, cancel_before_the_response_fails_the_send) {
  auto id = open({{"url", server_.url("/slow-head")}});
  std::promise<services::command_result> sent;
  client_.call("send", {{"id", id}}, [&](services::command_result r) { sent.set_value(std::move(r)); });
  // Sent while the server is still sleeping its 300 ms before the head.
  call(client_, "cancel", {{"id", id}});
  auto f = sent.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(error_text(f.get()), "Request cancelled");
}

struct refused_open {
  const char* rule;
  json args;
  const char* error;
};

class refused_request : public http_client_test, public ::testing::WithParamInterface<refused_open> {};

TEST_P(refused_request, is_refused_at_open) {
  json args = GetParam().args;
  args["url"] = server_.url("/echo");
  auto r = call(client_, "open", args);
  EXPECT_EQ(error_text(r), GetParam().error);
  // Each rule is enforced before anything goes out, so the server sees no request.
  EXPECT_TRUE(server_.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    rules, refused_request,
    ::testing::Values(
        refused_open{"method_with_line_break", {{"method", "GET\r\nX-Injected: 1"}}, "invalid HTTP method: GET\r\nX-Injected: 1"},
        refused_open{"method_with_blank", {{"method", "GET /"}}, "invalid HTTP method: GET /"},
        refused_open{"header_name_with_blank", {{"headers", pairs({{"X Y", "1"}})}}, "invalid header name: X Y"},
        refused_open{"header_name_with_colon", {{"headers", pairs({{"X:Y", "1"}})}}, "invalid header name: X:Y"},
        refused_open{"header_value_with_line_break", {{"headers", pairs({{"X", "a\r\nInjected: 1"}})}}, "invalid value for header X"},
        refused_open{"header_value_with_nul", {{"headers", pairs({{"X", std::string("a\0b", 3)}})}}, "invalid value for header X"},
        refused_open{"data_not_base64", {{"data", "not base64!"}}, "request data is not base64"}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(http_client_test, only_http_and_https_are_fetched_even_after_a_redirect) {
  // Both addresses lead to the test server, so a client that tried FTP would
  // reach it instead of failing at once.
  auto direct = call(client_, "send", {{"id", open({{"url", ftp_url()}})}});
  // Only checks that the error mentions ftp.
  EXPECT_NE(error_text(direct).find("ftp"), std::string::npos) << error_text(direct);
  auto redirected = call(client_, "send", {{"id", open({{"url", server_.url("/to-ftp")}})}});
  EXPECT_NE(error_text(redirected).find("ftp"), std::string::npos) << error_text(redirected);
  // The one request is /to-ftp; neither ftp address was fetched.
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(http_client_test, open_requests_are_capped) {
  services::http_settings small = settings_;
  small.max_open_requests = 2;
  services::http_client_service client(small);
  json args{{"url", server_.url("/echo")}};
  EXPECT_NE(ok_value(call(client, "open", args)), nullptr);
  EXPECT_NE(ok_value(call(client, "open", args)), nullptr);
  EXPECT_EQ(error_text(call(client, "open", args)), "too many open requests");
}

TEST_F(http_client_test, honours_the_proxy_environment) {
  ::setenv("http_proxy", server_.url("").c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto head = send(open({{"url", "http://recipes.invalid/soup"}}));
  ::unsetenv("http_proxy");
  read_all(head["bodyId"]);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  // A proxy receives the absolute URL as the request target.
  EXPECT_EQ(seen[0].target, "http://recipes.invalid/soup");
}

TEST_F(http_client_test, a_page_that_went_leaves_no_open_requests_behind) {
  services::http_settings small = settings_;
  small.max_open_requests = 2;
  services::http_client_service client(small);
  json args{{"url", server_.url("/echo")}};
  // One sent and unread, one only opened: a reload leaves both.
  auto opened = call(client, "open", args);
  ASSERT_NE(ok_value(opened), nullptr);
  // The first request is sent and its body left unread.
  ASSERT_NE(ok_value(call(client, "send", {{"id", *ok_value(opened)}})), nullptr);
  EXPECT_NE(ok_value(call(client, "open", args)), nullptr);
  // The cap of 2 counts the sent request and the one only opened.
  EXPECT_EQ(error_text(call(client, "open", args)), "too many open requests");
  client.forget_page();
  EXPECT_EQ(client.open_requests(), 0u);
  // After forget_page the old body id is unknown.
  EXPECT_EQ(error_text(call(client, "read_body", {{"id", *ok_value(opened)}})), "unknown body " + ok_value(opened)->dump());
  EXPECT_NE(ok_value(call(client, "open", args)), nullptr);
}

// https through a proxy that tunnels (CONNECT): the head is the origin's, not
// the proxy's "200 Connection established".
struct proxied_case {
  std::string name;
  std::string path;
  // Compared with head["status"], so it holds the numeric status.
  long status;
  std::string status_text;
  std::string final_path;
  std::string body;
};

class https_through_a_proxy : public http_client_test, public ::testing::WithParamInterface<proxied_case> {};

// ctest runs the cases side by side, each in a process of its own: every case
// makes its certificate in a folder of its own, or one would trust another's.
struct scratch_folder {
  // mkdtemp rewrites the XXXXXX in the string's buffer in place.
  scratch_folder() : path(::testing::TempDir() + "sorbel-tls-XXXXXX") {
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  }
  ~scratch_folder() {
    // The error_code form keeps remove_all from throwing in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

TEST_P(https_through_a_proxy, reports_the_origins_status_headers_and_body) {
  const auto& c = GetParam();
  const scratch_folder folder;
  const auto certificate = testing::make_test_certificate(folder.path);
  testing::tls_front origin(server_.port(), certificate);
  testing::connect_proxy proxy;
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  services::http_settings s = settings_;
  // Trusts only the certificate made for this case.
  s.transfer.ca_file = certificate.cert_file;
  services::http_client_service client(s);
  auto opened = call(client, "open", {{"url", origin.url(c.path)}});
  ASSERT_NE(ok_value(opened), nullptr) << error_text(opened);
  auto r = call(client, "send", {{"id", *ok_value(opened)}});
  ::unsetenv("https_proxy");
  ASSERT_NE(ok_value(r), nullptr) << error_text(r);
  const auto& head = *ok_value(r);
  EXPECT_EQ(head["status"], c.status);
  EXPECT_EQ(head["statusText"], c.status_text);
  EXPECT_EQ(head["url"], origin.url(c.final_path));
  bool proxy_header = false, origin_header = false;
  for (const auto& h : head["headers"]) {
    // A Proxy-Agent header would come from the proxy's own CONNECT answer rather than the origin.
    proxy_header |= h[0] == "Proxy-Agent";
    origin_header |= h[0] == "X-Answer" && h[1] == "42";
  }
  EXPECT_FALSE(proxy_header) << head["headers"].dump();
  EXPECT_TRUE(origin_header) << head["headers"].dump();
  std::string body;
  for (;;) {
    auto read = call(client, "read_body", {{"id", head["bodyId"]}});
    ASSERT_NE(ok_value(read), nullptr) << error_text(read);
    auto chunk = services::from_base64(ok_value(read)->get<std::string>());
    ASSERT_TRUE(chunk && !chunk->empty());
    if (chunk->back() == 1) break;
    body.append(chunk->begin(), chunk->end() - 1);
  }
  EXPECT_EQ(body, c.body);
  ASSERT_FALSE(proxy.tunnels().empty());
  // The tunnel went to the origin's host and port.
  EXPECT_EQ(proxy.tunnels()[0], "127.0.0.1:" + std::to_string(origin.port()));
}

// "after_redirects" goes /hop/2, /hop/1, /final, and must still report the origin's final address.
INSTANTIATE_TEST_SUITE_P(cases, https_through_a_proxy,
                         ::testing::Values(proxied_case{"direct", "/final", 200, "OK", "/final", "final"},
                                           proxied_case{"after_redirects", "/hop/2", 200, "OK", "/final", "final"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sorbel

namespace sorbel {
namespace {

namespace fs = std::filesystem;

// Bodies that spill to disk, read as the page does: into two file inputs in
// turn, the files of each hand-over read when they are handed over.
class spooled_http_test : public http_client_test {
 protected:
  // Makes a uniquely named folder under /tmp.
  static fs::path temporary_folder() {
    char name[] = "/tmp/sorbel-http-spool-XXXXXX";
    return ::mkdtemp(name);
  }
  // Removes the root, spool folder included.
  ~spooled_http_test() override { fs::remove_all(root_); }

  services::http_settings spooled_settings() {
    auto s = test_settings();
    s.spool = &spool_;
    // Above 16 KiB in memory a body goes to disk, in pieces of up to 1 MiB, with at most 2 MiB
    // waiting unread. A 5 MiB + 13 byte body therefore takes at least 5 files.
    s.memory_limit = 16 << 10;
    s.piece_size = 1 << 20;
    s.min_piece = 256 << 10;
    s.spool_limit = 2 << 20;
    // Reads each file's bytes at the moment of the hand-over and replies hand_over_works_; the
    // failure test sets it false.
    s.hand_over = [this](std::vector<std::string> paths, std::uint64_t input, services::reply_fn reply) {
      handed h{input, {}};
      for (auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        h.files.emplace_back(std::move(path), std::move(bytes));
      }
      handed_.push_back(std::move(h));
      reply(json(hand_over_works_));
    };
    return s;
  }

  // One hand-over: the input and its files (path, bytes) in order.
  struct handed {
    std::uint64_t input;
    std::vector<std::pair<std::string, std::string>> files;
    std::string bytes() const {
      std::string all;
      for (const auto& f : files) all += f.second;
      return all;
    }
  };
  struct page_read {
    std::string body;
    std::size_t files = 0;
    std::vector<std::size_t> hand_overs;  // files in each
    std::size_t chunks = 0;               // reads answered with bytes, not counting the end
    bool ended_with_files = false;        // the end came with the last hand-over, not a read of its own
    std::optional<std::string> error;
  };

  // Reads until the end marker, `until` bytes, or an error; `into` false reads without inputs.
  page_read read_as_page(services::http_client_service& client, std::uint64_t body_id, bool into = true,
                         std::size_t until = SIZE_MAX) {
    page_read got;
    // Alternates between inputs 1 and 2 (3 - 1 = 2, 3 - 2 = 1), like a page with two file inputs.
    std::uint64_t input = 1;
    std::map<std::uint64_t, std::vector<std::string>> held;  // what each input holds
    while (got.body.size() < until) {
      json args{{"id", body_id}};
      if (into) args["into"] = input;
      const auto hand_overs = handed_.size();
      auto r = call(client, "read_body", args);
      // Files handed to this input earlier must be gone once it is read into again, while those
      // held by the other input must remain.
      for (const auto& path : held[input]) {
        EXPECT_FALSE(fs::exists(path)) << "a file read before is removed at the next read into its input";
      }
      held.erase(input);
      for (const auto& [other, paths] : held) {
        for (const auto& path : paths) EXPECT_TRUE(fs::exists(path)) << "the page may still be reading it";
      }
      auto* v = ok_value(r);
      if (!v) {
        got.error = error_text(r);
        return got;
      }
      // An object answer means a hand-over happened; it carries "files" and possibly "end".
      if (v->is_object()) {
        EXPECT_TRUE(into);
        EXPECT_EQ(handed_.size(), hand_overs + 1) << "one hand-over per read";
        if (handed_.size() != hand_overs + 1) return got;
        const auto& h = handed_.back();
        EXPECT_EQ(h.input, input);
        EXPECT_EQ(v->value("files", std::size_t{0}), h.files.size()) << "the page is told how many files came";
        for (const auto& [path, bytes] : h.files) {
          EXPECT_LE(bytes.size(), 1u << 20);
          EXPECT_FALSE(bytes.empty());
          held[input].push_back(path);
        }
        got.body += h.bytes();
        got.files += h.files.size();
        got.hand_overs.push_back(h.files.size());
        input = 3 - input;
        if (v->value("end", false)) {
          got.ended_with_files = true;
          return got;
        }
        continue;
      }
      // Otherwise the answer is a base64 chunk with the usual marker byte.
      auto bytes = services::from_base64(v->get<std::string>());
      EXPECT_TRUE(bytes && !bytes->empty());
      if (!bytes || bytes->empty()) return got;
      if (bytes->back() == 1) return got;
      got.body.append(bytes->begin(), bytes->end() - 1);
      ++got.chunks;
    }
    return got;
  }

  // Opens and sends a GET of `path`; the body id, or 0.
  std::uint64_t body_of(services::http_client_service& client, const std::string& path) {
    auto opened = call(client, "open", {{"url", server_.url(path)}});
    if (!ok_value(opened)) return 0;
    auto head = call(client, "send", {{"id", *ok_value(opened)}});
    return ok_value(head) ? (*ok_value(head))["bodyId"].get<std::uint64_t>() : 0;
  }

  std::size_t bytes_on_disk() const {
    std::size_t n = 0;
    std::error_code ec;
    // The error_code forms make a missing spool folder count as zero bytes rather than throw.
    for (const auto& e : fs::directory_iterator(spool_.path(), ec)) n += static_cast<std::size_t>(fs::file_size(e.path(), ec));
    return n;
  }
  std::size_t files_on_disk() const {
    std::error_code ec;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(spool_.path(), ec), fs::directory_iterator()));
  }

  // Declared before spool_, whose path is built from it.
  fs::path root_ = temporary_folder();
  services::spool_folder spool_{root_ / "http-bodies"};
  std::vector<handed> handed_;
  bool hand_over_works_ = true;
};

TEST_F(spooled_http_test, a_large_body_arrives_whole_whether_read_through_files_or_in_chunks) {
  for (bool into : {true, false}) {
    services::http_client_service client(spooled_settings());
    const std::size_t size = (5 << 20) + 13;
    const auto body = body_of(client, "/bytes/" + std::to_string(size));
    ASSERT_NE(body, 0u);
    auto got = read_as_page(client, body, into);
    EXPECT_EQ(got.error, std::nullopt);
    EXPECT_EQ(got.body.size(), size) << "into " << into;
    EXPECT_TRUE(got.body == binary_pattern(size)) << "into " << into;
    // Files appear only when the page reads into inputs; read without them, the body comes as
    // chunks.
    EXPECT_EQ(got.files >= 5, into) << got.files;
    // The page says it is done; nothing of the body is left on disk or in the host.
    ASSERT_NE(ok_value(call(client, "cancel_body", {{"id", body}})), nullptr);
    EXPECT_EQ(files_on_disk(), 0u) << "into " << into;
    EXPECT_EQ(client.open_requests(), 0u);
  }
}

TEST_F(spooled_http_test, an_unread_body_waits_on_disk_up_to_the_limit) {
  services::http_client_service client(spooled_settings());
  const std::size_t size = 12 << 20;
  const auto body = body_of(client, "/bytes/" + std::to_string(size));
  ASSERT_NE(body, 0u);
  // Give the transfer time to run into the limit.
  std::size_t before = 0;
  // Polls up to 2 s until the bytes on disk stop growing, which happens once the unread limit is
  // reached.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(40ms);
    const auto now = bytes_on_disk();
    if (now > 0 && now == before) break;
    before = now;
  }
  EXPECT_GE(bytes_on_disk(), 1u << 20);
  // 3 MiB is the 2 MiB limit plus one 1 MiB piece being written.
  EXPECT_LE(bytes_on_disk(), (2u << 20) + (1u << 20)) << "the limit and the piece being written";
  auto got = read_as_page(client, body);
  EXPECT_EQ(got.body.size(), size);
  EXPECT_TRUE(got.body == binary_pattern(size));
  // The bytes first kept in memory went into the first file, and the whole
  // pieces waiting went together, so the page made few reads.
  EXPECT_EQ(got.chunks, 0u);
  ASSERT_FALSE(got.hand_overs.empty());
  EXPECT_GE(got.hand_overs.front(), 2u) << "the pieces waiting at the limit go in one hand-over";
  for (auto n : got.hand_overs) EXPECT_LE(n, spooled_settings().pieces_per_hand_over);
}

TEST_F(spooled_http_test, a_body_wholly_on_disk_ends_with_its_last_files) {
  // Sizes just over the 16 KiB memory limit, between pieces, and exactly 4 MiB. The spool limit is
  // raised to 8 MiB so each whole body fits on disk.
  for (const std::size_t size : {std::size_t{(16 << 10) + 1}, std::size_t{(3 << 20) + 17}, std::size_t{4 << 20}}) {
    auto settings = spooled_settings();
    settings.spool_limit = 8 << 20;
    services::http_client_service client(settings);
    const auto body = body_of(client, "/bytes/" + std::to_string(size));
    ASSERT_NE(body, 0u);
    // Until the transfer has ended (all of it on disk a while): every piece is then closed.
    int still = 0;
    // Waits until the disk holds exactly the body size for 5 polls in a row (100 ms), for at most
    // 4 s.
    for (int i = 0; i < 200 && still < 5; ++i) {
      std::this_thread::sleep_for(20ms);
      still = bytes_on_disk() == size ? still + 1 : 0;
    }
    ASSERT_EQ(bytes_on_disk(), size);
    auto got = read_as_page(client, body);
    EXPECT_EQ(got.error, std::nullopt) << size;
    EXPECT_TRUE(got.body == binary_pattern(size)) << size;
    EXPECT_TRUE(got.ended_with_files) << size;
    EXPECT_EQ(got.chunks, 0u) << size;
    // The number of hand-overs is size rounded up to 4 MiB; for example, exactly 4 MiB gives (4
    // MiB + 4 MiB - 1) / 4 MiB = 1.
    EXPECT_EQ(got.hand_overs.size(), (size + (4 << 20) - 1) / (4 << 20)) << "pieces of 1 MiB, four at a time: " << size;
    // The page says when it has read them; until then they stay.
    EXPECT_EQ(files_on_disk(), got.files) << size;
    ASSERT_NE(ok_value(call(client, "cancel_body", {{"id", body}})), nullptr);
    EXPECT_EQ(files_on_disk(), 0u) << size;
    EXPECT_EQ(client.open_requests(), 0u) << size;
  }
}

TEST_F(spooled_http_test, a_page_that_never_gives_an_input_back_still_holds_only_a_few_pieces) {
  services::http_client_service client(spooled_settings());
  const std::size_t size = 12 << 20;
  const auto body = body_of(client, "/bytes/" + std::to_string(size));
  ASSERT_NE(body, 0u);
  std::string got;
  std::size_t most_on_disk = 0;
  // Input ids never repeat, so no input is read into again and no handed file is freed by the next
  // read into its input.
  for (std::uint64_t input = 100;; ++input) {
    auto r = call(client, "read_body", {{"id", body}, {"into", input}});
    ASSERT_NE(ok_value(r), nullptr) << error_text(r);
    most_on_disk = std::max(most_on_disk, files_on_disk());
    if (ok_value(r)->is_object()) {
      got += handed_.back().bytes();
      if (ok_value(r)->value("end", false)) break;
      continue;
    }
    auto bytes = services::from_base64(ok_value(r)->get<std::string>());
    ASSERT_TRUE(bytes && !bytes->empty());
    if (bytes->back() == 1) break;
    got.append(bytes->begin(), bytes->end() - 1);
  }
  EXPECT_TRUE(got == binary_pattern(size));
  // Those in the page's hands, and what the limit lets wait unread (2 MiB in pieces of 1 MiB, one being written).
  EXPECT_LE(most_on_disk, spooled_settings().max_in_hand + 3u);
  ASSERT_NE(ok_value(call(client, "cancel_body", {{"id", body}})), nullptr);
  EXPECT_EQ(files_on_disk(), 0u);
}

TEST_F(spooled_http_test, a_body_that_pauses_reaches_the_page_before_it_goes_on) {
  services::http_client_service client(spooled_settings());
  const auto body = body_of(client, "/pause");
  ASSERT_NE(body, 0u);
  // 100 KiB is below the size of a piece, yet it comes while the server holds the rest back.
  auto first = read_as_page(client, body, true, 100 << 10);
  EXPECT_EQ(first.body.size(), 100u << 10);
  resume.set_value();
  auto rest = read_as_page(client, body);
  EXPECT_TRUE(first.body + rest.body == binary_pattern(200 << 10));
}

TEST_F(spooled_http_test, failures_reach_the_reader_and_leave_nothing_on_disk) {
  struct failure_case {
    std::string what;
    std::string path;
    std::function<void()> prepare;
    std::string error_starts;
  };
  const std::vector<failure_case> cases{
      {"a body cut off", "/cut", [] {}, "transfer closed with"},
      {"a piece the page cannot be given", "/bytes/3000000", [this] { hand_over_works_ = false; },
       "the response body could not be given to the page"},
      {"a spool that cannot be made", "/bytes/3000000",
       [this] {
         // A regular file at the spool path keeps the spool folder from being made.
         fs::create_directories(root_);
         std::ofstream(spool_.path()) << "in the way";
       },
       "refused: " + spool_.path().string()},
  };
  for (const auto& c : cases) {
    hand_over_works_ = true;
    // Each case starts without a spool folder and with a hand-over that works.
    fs::remove_all(spool_.path());
    c.prepare();
    services::http_client_service client(spooled_settings());
    const auto body = body_of(client, c.path);
    ASSERT_NE(body, 0u) << c.what;
    auto got = read_as_page(client, body);
    ASSERT_TRUE(got.error) << c.what;
    EXPECT_EQ(got.error->rfind(c.error_starts, 0), 0u) << c.what << ": " << *got.error;
    call(client, "cancel_body", {{"id", body}});
    // In the spool case the path is a file, so there is no folder to count.
    if (fs::is_directory(spool_.path())) {
      EXPECT_EQ(files_on_disk(), 0u) << c.what;
    }
    EXPECT_EQ(client.open_requests(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace sorbel
