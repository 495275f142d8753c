#pragma once
// Self-update: check the endpoint's JSON manifest for a newer version, then
// download the package, verify its minisign signature, start the installer
// and end the host. The update handle stays here; the page holds its id.
//
// Manifest: {"version", "notes", "pub_date",
//            "platforms": {"linux-x86_64": {"url", "signature"}}}
// where "signature" is the base64 of the minisign signature file, whose
// trusted comment names the package's version as "version:X".

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/command_service.hpp"
#include "services/events.hpp"
#include "services/process_service.hpp"
#include "services/semver.hpp"
#include "services/task_pool.hpp"
#include "services/transfer.hpp"

namespace sorbel::services {

struct updater_settings {
  std::string endpoint;
  std::string public_key;  // base64 of the minisign public-key file
  std::string current_version;
  std::string target = "linux-x86_64";
  std::vector<std::string> installer_args = {"--update"};
  transfer_options transfer;  // https_only unless a test says otherwise
  std::uint64_t max_manifest = 1u << 20;
  std::uint64_t max_package = 1ull << 30;
  std::filesystem::path download_dir = std::filesystem::temp_directory_path();
};

struct update_offer {
  std::string version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
};

// The trusted comment's "version:X" field, if any.
std::optional<std::string> trusted_comment_version(std::string_view comment);

class updater_service : public command_service {
 public:
  updater_service(updater_settings settings, process_hooks hooks, task_pool& pool, event_sink& events);

 private:
  void do_check(reply_fn reply);
  void do_install(std::uint64_t id, std::uint64_t channel, reply_fn reply);
  // Downloads, verifies and starts the installer.
  result<void> install(const update_offer& offer, std::uint64_t channel);

  updater_settings settings_;
  process_hooks hooks_;
  task_pool& pool_;
  event_sink& events_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, update_offer> offers_;
};

}  // namespace sorbel::services
