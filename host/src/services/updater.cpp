#include "updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "minisign.hpp"

namespace sorbel::services {
namespace {

struct fd_guard {
  int fd = -1;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
};

// Removes the download folder unless the installer was started from it.
struct folder_guard {
  std::filesystem::path path;
  bool keep = false;
  ~folder_guard() {
    std::error_code ec;
    if (!keep && !path.empty()) std::filesystem::remove_all(path, ec);
  }
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string string_field(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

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
    reply(command_error{"the current version is not a semantic version"});
    return;
  }
  std::string text;
  bool too_large = false;
  response_head head;
  transfer_callbacks callbacks;
  callbacks.on_head = [&](const response_head& h) { head = h; };
  callbacks.on_data = [&](std::string_view chunk) {
    if (text.size() + chunk.size() > settings_.max_manifest) {
      too_large = true;
      return false;
    }
    text.append(chunk);
    return true;
  };
  transfer_request request{"GET", settings_.endpoint, {{"Accept", "application/json"}}, std::nullopt};
  auto error = perform_transfer(request, settings_.transfer, callbacks);
  if (too_large) {
    reply(command_error{"update check failed: the manifest is too large"});
    return;
  }
  if (error) {
    reply(command_error{"update check failed: " + *error});
    return;
  }
  if (head.status == 204) {
    reply(json(nullptr));
    return;
  }
  if (head.status < 200 || head.status > 299) {
    reply(command_error{"update check failed: status " + std::to_string(head.status)});
    return;
  }
  auto manifest = json::parse(text, nullptr, false);
  if (!manifest.is_object()) {
    reply(command_error{"update check failed: the manifest is not a JSON object"});
    return;
  }
  auto version_text = string_field(manifest, "version");
  auto version = parse_semver(version_text);
  if (!version) {
    reply(command_error{"update check failed: the manifest's version is not a semantic version"});
    return;
  }
  if (*version <= *current) {
    reply(json(nullptr));
    return;
  }
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(settings_.target) ||
      !(*platforms)[settings_.target].is_object()) {
    reply(command_error{"update check failed: no package for " + settings_.target});
    return;
  }
  const auto& platform = (*platforms)[settings_.target];
  update_offer offer{version_text, string_field(manifest, "pub_date"), string_field(manifest, "notes"),
                     string_field(platform, "url"), string_field(platform, "signature")};
  if (offer.url.empty() || offer.signature.empty()) {
    reply(command_error{"update check failed: the package has no address or no signature"});
    return;
  }
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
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
      reply(command_error{"unknown update " + std::to_string(id)});
      return;
    }
    offer = it->second;
  }
  // Answers only after the download folder is gone again.
  if (auto error = install(offer, channel)) reply(command_error{"update failed: " + *error});
}

std::optional<std::string> updater_service::install(const update_offer& offer, std::uint64_t channel) {
  auto fail = [](std::string message) { return std::optional<std::string>(std::move(message)); };

  auto key = parse_minisign_key(settings_.public_key);
  if (auto* e = std::get_if<verify_error>(&key)) return fail(e->message);
  auto signature = parse_minisign_signature(offer.signature);
  if (auto* e = std::get_if<verify_error>(&signature)) return fail(e->message);
  minisign_verifier verifier(std::get<minisign_key>(key), std::get<minisign_signature>(signature));

  // A private folder, so nobody can swap the package between check and start.
  std::string folder_template = (settings_.download_dir / "sorbel-update-XXXXXX").string();
  if (!::mkdtemp(folder_template.data())) return fail(std::string("cannot create a download folder: ") + std::strerror(errno));
  folder_guard folder{folder_template};
  auto package = folder.path / "sorbel-installer";
  fd_guard fd{::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700)};
  if (fd.fd < 0) return fail(std::string("cannot create the package file: ") + std::strerror(errno));

  std::uint64_t received = 0;
  std::uint64_t unreported = 0;
  bool write_failed = false, too_large = false;
  response_head head;
  transfer_callbacks callbacks;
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
    if (received > settings_.max_package) {
      too_large = true;
      return false;
    }
    verifier.update(chunk);
    if (!write_all(fd.fd, chunk)) {
      write_failed = true;
      return false;
    }
    // One progress event per 64 KiB keeps the page's work small on fast links.
    unreported += chunk.size();
    if (unreported >= (64u << 10)) {
      events_.send(channel, json{{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
      unreported = 0;
    }
    return true;
  };
  transfer_request request{"GET", offer.url, {}, std::nullopt};
  auto error = perform_transfer(request, settings_.transfer, callbacks);
  if (too_large) return fail("the package is too large");
  if (write_failed) return fail(std::string("cannot write the package: ") + std::strerror(errno));
  if (error) return fail(*error);
  if (head.status < 200 || head.status > 299) return fail("download status " + std::to_string(head.status));
  if (unreported > 0) events_.send(channel, json{{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
  events_.send(channel, json{{"event", "Finished"}});
  if (::fsync(fd.fd) != 0 || ::close(std::exchange(fd.fd, -1)) != 0) {
    return fail(std::string("cannot write the package: ") + std::strerror(errno));
  }

  auto verified = verifier.finish();
  if (auto* e = std::get_if<verify_error>(&verified)) return fail(e->message);
  // The signed version, not the manifest's claim, must be the newer one.
  auto signed_version_text = trusted_comment_version(std::get<std::string>(verified));
  auto signed_version = signed_version_text ? parse_semver(*signed_version_text) : std::nullopt;
  auto offered = parse_semver(offer.version);
  auto current = parse_semver(settings_.current_version);
  if (!signed_version) return fail("the signature names no version");
  if (!offered || *signed_version != *offered) return fail("the signed version " + *signed_version_text + " is not the offered one");
  if (!current || *signed_version <= *current) return fail("the signed version " + *signed_version_text + " is not newer than " + settings_.current_version);

  if (auto spawn_error = hooks_.spawn(package.string(), settings_.installer_args)) {
    return fail("cannot start the installer: " + *spawn_error);
  }
  folder.keep = true;
  hooks_.exit(0);
  return std::nullopt;
}

}  // namespace sorbel::services
