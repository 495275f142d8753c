// Host bridge and HTTP client figures, printed as "name: value unit".
// The round trip runs the whole host side of a call: decoding, the checks,
// the service, and the reply script. The download goes through the HTTP
// client's commands as the page uses them, chunks base64-encoded included,
// beside the curl program on the same loopback download.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "bridge/bridge.hpp"
#include "services/bytes.hpp"
#include "fake_web_view.hpp"
#include "services/http_client.hpp"
#include "config/permissions.hpp"
#include "test_http_server.hpp"
#include "quick.hpp"

using namespace sorbel;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

services::command_result call_sync(services::service& s, std::string_view command, const services::json& args) {
  std::promise<services::command_result> p;
  auto f = p.get_future();
  s.call(command, args, [&](services::command_result r) { p.set_value(std::move(r)); });
  return f.get();
}

void bridge_round_trip() {
  testing::fake_web_view view;
  services::file_scope scope;
  bridge::bridge_options options;
  options.host_origin = "http://sorbel.localhost";
  options.key = bridge::invocation_key::generate();
  options.app_version = "0.2.0";
  options.post = [](std::function<void()> task) { task(); };
  bridge::bridge b(config::main_window_grant(), scope, options);
  b.attach(view);
  const std::string key = options.key.hex();
  webview::call_origin origin{"http://sorbel.localhost", true, "main", view.current_context};
  const int rounds = sorbel::bench::sized(20000, 200);
  auto start = clock_type::now();
  for (int i = 0; i < rounds; ++i) {
    view.binding(R"({"key":")" + key + R"(","id":)" + std::to_string(i + 1) +
                     R"(,"service":"app","command":"version","args":{}})",
                 origin);
  }
  double elapsed = seconds_since(start);
  if (view.take_evaluated().size() != static_cast<std::size_t>(rounds)) std::fputs("bridge: replies missing\n", stderr);
  std::printf("bridge_round_trip_small_command: %.2f us\n", elapsed / rounds * 1e6);
}

void http_download() {
  const std::size_t size = sorbel::bench::sized(50u, 2u) << 20;
  std::string payload(size, 'x');
  testing::test_http_server server([&](const testing::received_request&, testing::connection& c) {
    c.respond(200, "OK", payload, {{"Content-Type", "application/octet-stream"}});
  });
  auto url = server.url("/50mb");

  services::http_client_service client(services::http_settings{});
  auto start = clock_type::now();
  auto id = call_sync(client, "open", {{"url", url}}).value();
  auto head = call_sync(client, "send", {{"id", id}}).value();
  std::size_t received = 0;
  for (;;) {
    auto chunk = call_sync(client, "read_body", {{"id", head["bodyId"]}}).value();
    const auto& text = chunk.get_ref<const std::string&>();
    // The page decodes the chunk; here only its last group tells the flag and the length.
    auto tail = services::from_base64(std::string_view(text).substr(text.size() - 4));
    if (!tail || tail->back() == 1) break;
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    received += text.size() / 4 * 3 - padding - 1;
  }
  double ours = seconds_since(start);
  if (received != size) std::fprintf(stderr, "http: received %zu of %zu bytes\n", received, size);

  start = clock_type::now();
  int rc = std::system(("curl -s -o /dev/null " + url).c_str());
  double theirs = seconds_since(start);
  if (rc != 0) std::fputs("curl failed\n", stderr);

  double mb = static_cast<double>(size) / (1 << 20);
  std::printf("http_client_50mb_loopback: %.1f MB/s\n", mb / ours);
  std::printf("curl_50mb_loopback: %.1f MB/s\n", mb / theirs);
  std::printf("http_client_vs_curl: %.2f ratio\n", theirs / ours);
}

}  // namespace

int main() {
  bridge_round_trip();
  http_download();
}
