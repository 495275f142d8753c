/*
 * Tests the updater service end to end against a local HTTP server that serves a manifest and a
 * package signed with a test key. The fixture builds settings that point at that server, and the
 * process hooks record the started program and exit code instead of acting. The usual flow is
 * "check", which returns a handle id, then "download_and_install" with that id and a progress
 * channel. Progress events are captured by a recording channel. Parameterised subclasses either
 * change the offered manifest before checking or tamper with the signature or package before
 * installing.
 */
#include "services/updater.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "call.hpp"
#include "recording_events.hpp"
#include "minisign_signer.hpp"
#include "test_http_server.hpp"
#include "test_tls.hpp"

namespace sorbel {
namespace {

using namespace std::chrono_literals;
using services::json;
using testing::call;
using testing::error_text;
using testing::ok_value;
namespace fs = std::filesystem;

class updater_test : public ::testing::Test {
 protected:
  updater_test()
      : server_([this](const testing::received_request& r, testing::connection& c) {
          std::lock_guard lock(mutex_);
          if (r.target == "/manifest.json") {
            c.respond(manifest_status_, "OK", manifest_, {{"Content-Type", "application/json"}});
          } else if (r.target == "/package") {
            c.respond(200, "OK", served_package_);
          } else {
            c.respond(404, "Not Found", "");
          }
        }) {
    // 17 script bytes plus 300000 filler bytes make 300017 bytes, large enough to arrive in
    // several pieces.
    package_ = "#!/bin/sh\nexit 0\n" + std::string(300000, 'x');
    // A separate copy is served so that tampering changes the download but not the bytes the
    // signature covers.
    served_package_ = package_;
    download_dir_ = fs::path(::testing::TempDir()) / ("updates-" + std::to_string(::getpid()));
    // Cleared and recreated, so leftover_downloads() counts only this test's files.
    fs::remove_all(download_dir_);
    fs::create_directories(download_dir_);
    offer("0.3.0", key_.sign(package_, "timestamp:1\tfile:sorbel-installer\tversion:0.3.0"));
  }
  ~updater_test() override { fs::remove_all(download_dir_); }

  // Rebuilds the manifest for one linux-x86_64 platform. It points at /package and embeds the
  // signature file as base64.
  void offer(const std::string& version, const std::string& signature_file) {
    std::lock_guard lock(mutex_);
    manifest_ = json{{"version", version},
                     {"notes", "Faster search"},
                     {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64", {{"url", server_.url("/package")}, {"signature", testing::base64(signature_file)}}}}}}
                    .dump();
  }

  // https_only defaults to false because the test server speaks plain HTTP. The current version of
  // 0.2.0 is older than the default offer of 0.3.0.
  services::updater_settings settings(bool https_only = false) {
    services::updater_settings s;
    s.endpoint = server_.url("/manifest.json");
    s.public_key = key_.public_key_setting();
    s.current_version = "0.2.0";
    s.transfer.https_only = https_only;
    s.download_dir = download_dir_;
    return s;
  }

  std::unique_ptr<services::updater_service> make(services::updater_settings s) {
    // Reads the file at the moment it would be started, so the test sees exactly the bytes the
    // updater would have run.
    services::process_hooks hooks{[this](const std::string& program, const std::vector<std::string>& args) {
                                    started_program_ = program;
                                    started_args_ = args;
                                    std::ifstream in(program, std::ios::binary);
                                    started_bytes_.assign(std::istreambuf_iterator<char>(in), {});
                                    return success();
                                  },
                                  [this](int code) {
                                    exit_code_ = code;
                                    exited_.set_value();
                                  }};
    return std::make_unique<services::updater_service>(std::move(s), hooks, pool_, channel_);
  }

  // Refused updates must leave this at zero.
  std::size_t leftover_downloads() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(download_dir_), fs::directory_iterator()));
  }

  testing::signing_key key_ = testing::signing_key::generate();
  std::mutex mutex_;
  std::string manifest_;
  int manifest_status_ = 200;
  std::string package_, served_package_;
  // Declared after every member its handler reads, so those members exist before it starts and
  // outlive it.
  testing::test_http_server server_;
  fs::path download_dir_;
  services::task_pool pool_{2};
  testing::recording_events channel_;
  std::string started_program_, started_bytes_;
  std::vector<std::string> started_args_;
  std::optional<int> exit_code_;
  std::promise<void> exited_;
};

TEST_F(updater_test, check_offers_a_newer_version_as_a_handle) {
  auto updater = make(settings());
  auto r = call(*updater, "check", json::object());
  ASSERT_NE(ok_value(r), nullptr) << error_text(r);
  const auto& handle = *ok_value(r);
  EXPECT_EQ(handle["currentVersion"], "0.2.0");
  EXPECT_EQ(handle["version"], "0.3.0");
  EXPECT_EQ(handle["date"], "2026-12-01T00:00:00Z");
  EXPECT_EQ(handle["body"], "Faster search");
  // The handle id is the only thing the caller passes back; the package URL is kept on the host.
  EXPECT_TRUE(handle["id"].is_number_unsigned());
  EXPECT_FALSE(handle.contains("url")) << "the package address stays on the host";
}

TEST_F(updater_test, check_succeeds_over_https_through_a_tunnelling_proxy) {
  // A TLS front forwards to the plain server, using a certificate made for the test and trusted
  // through ca_file.
  const auto certificate = testing::make_test_certificate(download_dir_.string());
  testing::tls_front origin(server_.port(), certificate);
  testing::connect_proxy proxy;
  auto s = settings(/*https_only=*/true);
  s.endpoint = origin.url("/manifest.json");
  s.transfer.ca_file = certificate.cert_file;
  auto updater = make(s);
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto r = call(*updater, "check", json::object());
  ::unsetenv("https_proxy");
  ASSERT_NE(ok_value(r), nullptr) << error_text(r);
  EXPECT_EQ((*ok_value(r))["version"], "0.3.0");
  // Exactly one CONNECT tunnel, to the TLS front's port, proves the request went through the
  // proxy.
  EXPECT_EQ(proxy.tunnels(), std::vector<std::string>{"127.0.0.1:" + std::to_string(origin.port())});
}

struct check_case {
  const char* rule;
  std::string version;
  int status;
  const char* error;  // nullptr: answers null
};

class update_check : public updater_test, public ::testing::WithParamInterface<check_case> {};

TEST_P(update_check, answers_null_or_fails) {
  // The signature is never read, because these cases end at the check.
  offer(GetParam().version, "unused");
  manifest_status_ = GetParam().status;
  auto updater = make(settings());
  auto r = call(*updater, "check", json::object());
  if (GetParam().error) {
    EXPECT_EQ(error_text(r), GetParam().error);
  } else {
    ASSERT_NE(ok_value(r), nullptr) << error_text(r);
    EXPECT_TRUE(ok_value(r)->is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, update_check,
    ::testing::Values(check_case{"same_version", "0.2.0", 200, nullptr},
                      check_case{"older_version", "0.1.9", 200, nullptr},
                      check_case{"prerelease_of_current", "0.2.0-rc.1", 200, nullptr},
                      check_case{"nothing_published", "0.3.0", 204, nullptr},
                      check_case{"server_error", "0.3.0", 500, "update check failed: status 500"},
                      check_case{"version_not_semantic", "latest", 200,
                                 "update check failed: the manifest's version is not a semantic version"}),
    [](const auto& info) { return std::string(info.param.rule); });

// With https_only set, the plain http endpoint is refused before any request reaches the server.
TEST_F(updater_test, the_endpoint_must_be_https_outside_tests) {
  auto updater = make(settings(/*https_only=*/true));
  auto r = call(*updater, "check", json::object());
  EXPECT_NE(error_text(r).find("update check failed"), std::string::npos) << error_text(r);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(updater_test, a_signed_package_is_verified_started_and_the_host_exits_zero) {
  auto updater = make(settings());
  auto id = (*ok_value(call(*updater, "check", json::object())))["id"];
  // With a 0 ms wait the reply is not awaited; completion is detected through the exit hook below.
  auto reply = call(*updater, "download_and_install", {{"id", id}, {"channel", 11}}, 0ms);
  ASSERT_EQ(exited_.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(exit_code_, 0);
  EXPECT_EQ(started_bytes_, package_);
  EXPECT_EQ(started_args_, (std::vector<std::string>{"--update"}));
  EXPECT_EQ(fs::status(started_program_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  std::lock_guard lock(channel_.mutex);
  const auto& events = channel_.messages;
  // The first event is Started with the full length, the last is Finished, and every event between
  // them is a Progress chunk. The chunks must add up to the package size.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().first, 11u);
  EXPECT_EQ(events.front().second, (json{{"event", "Started"}, {"data", {{"contentLength", package_.size()}}}}));
  EXPECT_EQ(events.back().second, (json{{"event", "Finished"}}));
  std::uint64_t total = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].second["event"], "Progress");
    total += events[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(total, package_.size());
}

// Declared early so that refused_case can hold a function pointer taking this type.
class refused_update;
struct refused_case {
  const char* rule;
  void (*arrange)(refused_update&);
  const char* error;
};

class refused_update : public updater_test, public ::testing::WithParamInterface<refused_case> {
 public:
  // Flips the low bit of byte 1000 of the served copy only, so the download no longer matches its
  // signature.
  void tamper() { served_package_[1000] ^= 1; }
  void sign_as(const std::string& version) {
    // The offer stays at 0.3.0 while the signed trusted comment names another version.
    offer("0.3.0", key_.sign(package_, "timestamp:1\tversion:" + version));
  }
  void sign_with_other_key() {
    // A key generated for each call, which never matches the configured public key.
    offer("0.3.0", testing::signing_key::generate().sign(package_, "version:0.3.0"));
  }
  void sign_without_version() { offer("0.3.0", key_.sign(package_, "timestamp:1\tfile:sorbel-installer")); }
};

TEST_P(refused_update, is_refused_and_the_host_keeps_running) {
  // Runs before make() and check, so the changed manifest or served bytes are already in place.
  GetParam().arrange(*this);
  auto updater = make(settings());
  auto checked = call(*updater, "check", json::object());
  ASSERT_NE(ok_value(checked), nullptr) << error_text(checked);
  auto r = call(*updater, "download_and_install", {{"id", (*ok_value(checked))["id"]}, {"channel", 1}});
  EXPECT_EQ(error_text(r), GetParam().error);
  EXPECT_FALSE(exit_code_.has_value());
  EXPECT_TRUE(started_program_.empty()) << "nothing may run from a refused package";
  // A refused download must not be kept in the download folder.
  EXPECT_EQ(leftover_downloads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    cases, refused_update,
    ::testing::Values(
        refused_case{"tampered_package", [](refused_update& t) { t.tamper(); },
                     "update failed: the package signature does not verify"},
        refused_case{"signed_by_another_key",
                     [](refused_update& t) { t.sign_with_other_key(); },
                     "update failed: the package was signed with another key"},
        refused_case{"older_package_offered_as_newer",
                     [](refused_update& t) { t.sign_as("0.1.0"); },
                     "update failed: the signed version 0.1.0 is not the offered one"},
        refused_case{"signature_without_version",
                     [](refused_update& t) { t.sign_without_version(); },
                     "update failed: the signature names no version"}),
    [](const auto& info) { return std::string(info.param.rule); });

TEST_F(updater_test, an_unknown_handle_is_refused) {
  auto updater = make(settings());
  // No check has run, so no handle exists; the id is echoed in the error.
  EXPECT_EQ(error_text(call(*updater, "download_and_install", {{"id", 99}, {"channel", 1}})), "unknown update 99");
}

}  // namespace
}  // namespace sorbel
