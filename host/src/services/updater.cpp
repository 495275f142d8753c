/*
 * Checks a JSON manifest for a newer release and installs it on request. check fetches and
 * validates the manifest on a pool thread, stores the offer under a new id, and tells the page its
 * version and notes. download_and_install looks up that id and downloads the package into a fresh
 * private folder. While downloading it feeds a minisign verifier and sends Started, Progress and
 * Finished events on the page's channel. It starts the installer and exits only when the signed
 * version equals the offered one and is newer than the current one. The offers map and the id
 * counter are shared between pool threads under a mutex.
 */
#include "services/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.hpp"
#include "services/minisign.hpp"

namespace sorbel::services {
namespace {

// Removes the download folder unless the installer was started from it.
struct folder_guard {
  std::filesystem::path path;
  bool keep = false;
  ~folder_guard() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind.
    if (!keep && !path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// A missing key and a non-string value both give an empty string, which later checks treat as
// absent, as with url and signature.
std::string string_field(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Scans space- or tab-separated fields and returns the rest of the first one that starts with
// "version:". For "timestamp:1 version:2.1.0 file:x" that is "2.1.0". Empty input or no such field
// gives nullopt.
std::optional<std::string> trusted_comment_version(std::string_view comment) {
  constexpr std::string_view key = "version:";
  std::size_t pos = 0;
  while (pos <= comment.size()) {
    auto end = comment.find_first_of(" \t", pos);
    auto field = comment.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (field.starts_with(key)) return std::string(field.substr(key.size()));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

updater_service::updater_service(updater_settings settings, process_hooks hooks, task_pool& pool, event_sink& events)
    : command_service("updater"), settings_(std::move(settings)), hooks_(std::move(hooks)), pool_(pool), events_(events) {
  // Both commands block on the network, so each hands its reply to a pool task and returns at
  // once.
  on("check", [this](const json&, reply_fn reply) {
    pool_.submit([this, reply = std::move(reply)] { do_check(reply); });
  });
  on("download_and_install", [this](const json& args, reply_fn reply) {
    auto id = arg_id(args, "id");
    auto channel = arg_id(args, "channel");
    pool_.submit([this, id, channel, reply = std::move(reply)] { do_install(id, channel, reply); });
  });
}

void updater_service::do_check(reply_fn reply) {
  auto current = parse_semver(settings_.current_version);
  if (!current) {
    reply(error{error_code::invalid_data, "the current version is not a semantic version"});
    return;
  }
  std::string text;
  bool too_large = false;
  response_head head;
  transfer_callbacks callbacks;
  callbacks.on_head = [&](const response_head& h) { head = h; };
  callbacks.on_data = [&](std::string_view chunk) {
    // The size is checked before appending, so text never exceeds max_manifest; returning false
    // aborts the transfer.
    if (text.size() + chunk.size() > settings_.max_manifest) {
      too_large = true;
      return false;
    }
    text.append(chunk);
    return true;
  };
  transfer_request request{"GET", settings_.endpoint, {{"Accept", "application/json"}}, std::nullopt};
  auto fetched = perform_transfer(request, settings_.transfer, callbacks);
  // Checked before fetched, because stopping the transfer from on_data makes it fail with a
  // cancelled code that would hide the real reason.
  if (too_large) {
    reply(error{error_code::too_large, "update check failed: the manifest is too large"});
    return;
  }
  if (!fetched) {
    reply(error{fetched.error().code, "update check failed: " + fetched.error().message});
    return;
  }
  // A 204 means the endpoint has nothing to offer, so the page gets the same null as for an
  // up-to-date version.
  if (head.status == 204) {
    reply(json(nullptr));
    return;
  }
  if (head.status < 200 || head.status > 299) {
    reply(error{error_code::network, "update check failed: status " + std::to_string(head.status)});
    return;
  }
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an object and so
  // is rejected below.
  auto manifest = json::parse(text, nullptr, false);
  if (!manifest.is_object()) {
    reply(error{error_code::invalid_data, "update check failed: the manifest is not a JSON object"});
    return;
  }
  auto version_text = string_field(manifest, "version");
  auto version = parse_semver(version_text);
  if (!version) {
    reply(error{error_code::invalid_data, "update check failed: the manifest's version is not a semantic version"});
    return;
  }
  // Precedence ignores build metadata, so a manifest's 1.2.0+b2 against a current 1.2.0 offers
  // nothing.
  if (*version <= *current) {
    reply(json(nullptr));
    return;
  }
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(settings_.target) ||
      !(*platforms)[settings_.target].is_object()) {
    reply(error{error_code::not_found, "update check failed: no package for " + settings_.target});
    return;
  }
  const auto& platform = (*platforms)[settings_.target];
  update_offer offer{version_text, string_field(manifest, "pub_date"), string_field(manifest, "notes"),
                     string_field(platform, "url"), string_field(platform, "signature")};
  if (offer.url.empty() || offer.signature.empty()) {
    reply(error{error_code::invalid_data, "update check failed: the package has no address or no signature"});
    return;
  }
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    // Ids only grow, so each check gets a new id even for the same version; the page installs by
    // this id.
    id = next_id_++;
    offers_.insert_or_assign(id, offer);
  }
  reply(json{{"id", id},
             {"currentVersion", settings_.current_version},
             {"version", offer.version},
             {"date", offer.date},
             {"body", offer.body}});
}

void updater_service::do_install(std::uint64_t id, std::uint64_t channel, reply_fn reply) {
  update_offer offer;
  {
    std::lock_guard lock(mutex_);
    auto it = offers_.find(id);
    if (it == offers_.end()) {
      reply(error{error_code::not_found, "unknown update " + std::to_string(id)});
      return;
    }
    // Copied out so the lock is not held during the download.
    offer = it->second;
  }
  // Answers only after the download folder is gone again.
  if (auto installed = install(offer, channel); !installed) {
    reply(error{installed.error().code, "update failed: " + installed.error().message});
  }
}

result<void> updater_service::install(const update_offer& offer, std::uint64_t channel) {
  // The key and signature are parsed before anything is created, so a bad signature string fails
  // without making a folder.
  auto key = parse_minisign_key(settings_.public_key);
  if (!key) return key.error();
  auto signature = parse_minisign_signature(offer.signature);
  if (!signature) return signature.error();
  minisign_verifier verifier(*key, *signature);

  // A private folder, so nobody can swap the package between check and start.
  std::string folder_template = (settings_.download_dir / "sorbel-update-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer in place, so folder_template then holds the created
  // folder's path.
  if (!::mkdtemp(folder_template.data())) {
    return error{error_code::io, std::string("cannot create a download folder: ") + std::strerror(errno)};
  }
  folder_guard folder{folder_template};
  auto package = folder.path / "sorbel-installer";
  // O_EXCL refuses a file that already exists at that name; mode 0700 lets the owner execute the
  // installer later.
  unique_fd fd(::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
  if (!fd) return error{error_code::io, std::string("cannot create the package file: ") + std::strerror(errno)};

  std::uint64_t received = 0;
  std::uint64_t unreported = 0;
  std::optional<sorbel::error> write_failed;
  bool too_large = false;
  response_head head;
  transfer_callbacks callbacks;
  // Only a success status announces a download; an error page sends no Started event.
  callbacks.on_head = [&](const response_head& h) {
    head = h;
    if (h.status >= 200 && h.status <= 299) {
      json length = h.content_length ? json(*h.content_length) : json(nullptr);
      events_.send(channel, json{{"event", "Started"}, {"data", {{"contentLength", length}}}});
    }
  };
  callbacks.on_data = [&](std::string_view chunk) {
    if (head.status < 200 || head.status > 299) return true;  // an error page; not the package
    received += chunk.size();
    // The limit is checked before writing, so at most max_package bytes reach the file.
    if (received > settings_.max_package) {
      too_large = true;
      return false;
    }
    // Each byte written also goes through the verifier, so the checked hash covers exactly the
    // file's contents.
    verifier.update(chunk);
    if (auto written = write_all(fd.get(), chunk); !written) {
      write_failed = written.error();
      return false;
    }
    // One progress event per 64 KiB keeps the page's work small on fast links.
    unreported += chunk.size();
    // 64u << 10 is 65536: with 16 KiB chunks, every fourth chunk sends an event; the remainder is
    // sent after the download.
    if (unreported >= (64u << 10)) {
      events_.send(channel, json{{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
      unreported = 0;
    }
    return true;
  };
  transfer_request request{"GET", offer.url, {}, std::nullopt};
  auto downloaded = perform_transfer(request, settings_.transfer, callbacks);
  // too_large and write_failed are tested before the transfer's own result, because aborting from
  // on_data only yields a generic cancelled error.
  if (too_large) return error{error_code::too_large, "the package is too large"};
  if (write_failed) return error{error_code::io, "cannot write the package: " + write_failed->message};
  if (!downloaded) return downloaded.error();
  if (head.status < 200 || head.status > 299) {
    return error{error_code::network, "download status " + std::to_string(head.status)};
  }
  if (unreported > 0) events_.send(channel, json{{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
  events_.send(channel, json{{"event", "Finished"}});
  // release hands the descriptor to close, so unique_fd does not close it a second time; fsync
  // first puts the bytes on disk before the installer runs.
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    return error{error_code::io, std::string("cannot write the package: ") + std::strerror(errno)};
  }

  // finish fails when the streamed bytes do not match the signature; otherwise its text is
  // searched for a version: field.
  auto verified = verifier.finish();
  if (!verified) return verified.error();
  // The signed version, not the manifest's claim, must be the newer one.
  auto signed_version_text = trusted_comment_version(*verified);
  auto signed_version = signed_version_text ? parse_semver(*signed_version_text) : std::nullopt;
  auto offered = parse_semver(offer.version);
  auto current = parse_semver(settings_.current_version);
  if (!signed_version) return error{error_code::unverified, "the signature names no version"};
  // The offered and signed versions must match exactly; for example, a signed 2.0.0 is refused for
  // an offered 2.1.0.
  if (!offered || *signed_version != *offered) {
    return error{error_code::unverified, "the signed version " + *signed_version_text + " is not the offered one"};
  }
  // A current version that does not parse also fails here, so nothing is installed without a known
  // newer version.
  if (!current || *signed_version <= *current) {
    return error{error_code::unverified,
                 "the signed version " + *signed_version_text + " is not newer than " + settings_.current_version};
  }

  // If the installer cannot be started, the guard still removes the folder when install returns.
  if (auto started = hooks_.spawn(package.string(), settings_.installer_args); !started) {
    return error{error_code::io, "cannot start the installer: " + started.error().message};
  }
  // The folder is kept only now, after the installer has started, so its package file stays in
  // place.
  folder.keep = true;
  hooks_.exit(0);
  return success();
}

}  // namespace sorbel::services
