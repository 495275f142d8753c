// A PostgreSQL server for the tests, in a temporary folder on a loopback
// port. Under ctest one server serves the whole run: a fixture starts it and
// writes its port and folder to the file named by SORBEL_TEST_POSTGRES_STATE.
// A test binary run on its own starts one on first use and stops it at exit.
// Each caller gets a database of its own on it.
#pragma once

#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "storage_postgres.hpp"
#include "storage_sqlite.hpp"

namespace sorbel::relay::test {

class postgres_server {
public:
  // The shared server; none (with `why_absent` telling why) when PostgreSQL is not installed or does not start.
  // `none` for tests (nothing survives a crash, and nothing needs to); `like_sqlite`
  // for benches: commits reach the disk in the background, as a SQLite relay's
  // do, without a flush on every commit.
  enum class durability { none, like_sqlite };
  // The first call decides the durability.
  static postgres_server* shared(durability d = durability::none) {
    static std::unique_ptr<postgres_server> server = [d] {
      if (auto running = from_state()) return running;
      return start(d);
    }();
    return server.get();
  }

  // The server that the state file describes, left running when the caller ends.
  static std::unique_ptr<postgres_server> from_state() {
    const char* state = std::getenv("SORBEL_TEST_POSTGRES_STATE");
    if (!state) return nullptr;
    std::FILE* f = std::fopen(state, "r");
    if (!f) return nullptr;
    unsigned port = 0;
    char folder[4096] = {};
    const bool read = std::fscanf(f, "%u %4095s", &port, folder) == 2;
    std::fclose(f);
    if (!read) return nullptr;
    auto s = std::unique_ptr<postgres_server>(new postgres_server());
    s->port_ = static_cast<unsigned short>(port);
    s->folder_ = folder;
    s->owned_ = false;
    if (const auto bin = find_bin()) s->bin_ = *bin;
    s->as_nobody_ = ::geteuid() == 0;
    return s;
  }
  // Keeps the server running past this object; its state goes to `path`.
  bool detach(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "%u %s\n", port_, folder_.c_str());
    std::fclose(f);
    owned_ = false;
    return true;
  }
  // Stops the server and removes its folder.
  void stop() { owned_ = true; }
  static std::string& why_absent() {
    static std::string reason;
    return reason;
  }

  // The address of a new, empty database.
  std::string fresh_database() {
    // Test processes share the server: the process id keeps their names apart.
    const std::string name = "relay_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    PGconn* c = PQconnectdb(url("postgres").c_str());
    PGresult* r = PQexec(c, ("create database " + name).c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(c);
    if (!ok) std::fprintf(stderr, "cannot create database %s\n", name.c_str());
    return url(name);
  }
  // The same, with the relay's schema.
  std::string fresh_database_migrated() {
    const std::string u = fresh_database();
    if (auto failed = migrate_postgres(u)) std::fprintf(stderr, "migration failed: %s\n", failed->message.c_str());
    return u;
  }
  std::string url(const std::string& database) const {
    return "postgresql://relay@127.0.0.1:" + std::to_string(port_) + "/" + database;
  }
  unsigned short port() const { return port_; }

  ~postgres_server() {
    if (!owned_) return;
    run(bin("pg_ctl") + " -D " + (folder_ / "data").string() + " -m immediate stop >/dev/null 2>&1");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

private:
  static std::optional<std::filesystem::path> find_bin() {
    std::optional<std::filesystem::path> best;
    std::error_code ec;
    // Debian keeps the server programs per version, off the PATH.
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
      if (std::filesystem::exists(e.path() / "bin" / "initdb") && (!best || e.path() / "bin" > *best)) best = e.path() / "bin";
    if (best) return best;
    if (const char* path = std::getenv("PATH")) {
      std::string p = path;
      for (std::size_t at = 0; at <= p.size();) {
        const std::size_t end = std::min(p.find(':', at), p.size());
        const std::filesystem::path dir = p.substr(at, end - at);
        if (!dir.empty() && std::filesystem::exists(dir / "initdb") && std::filesystem::exists(dir / "pg_ctl")) return dir;
        at = end + 1;
      }
    }
    return std::nullopt;
  }

  static unsigned short free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
  }

  static int run(const std::string& command) { return std::system(command.c_str()); }

  std::string bin(const char* program) const {
    // The server refuses to run as root; it runs as `nobody` then.
    return (as_nobody_ ? "runuser -u nobody -- " : "") + (bin_ / program).string();
  }

  static std::unique_ptr<postgres_server> start(durability d) {
    const auto bin = find_bin();
    if (!bin) {
      why_absent() = "PostgreSQL is not installed (no initdb under /usr/lib/postgresql or on PATH; scripts/setup.sh installs it)";
      return nullptr;
    }
    auto s = std::unique_ptr<postgres_server>(new postgres_server());
    s->bin_ = *bin;
    std::random_device rd;
    s->folder_ = std::filesystem::temp_directory_path() / ("sorbel-relay-pg-" + std::to_string(rd()) + std::to_string(::getpid()));
    std::filesystem::create_directories(s->folder_);
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody || ::chown(s->folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        why_absent() = "running as root and cannot hand the server's folder to the user nobody";
        return nullptr;
      }
      s->as_nobody_ = true;
    }
    const std::string data = (s->folder_ / "data").string();
    if (run(s->bin("initdb") + " -D " + data + " -U relay -A trust -E UTF8 --no-sync >" + (s->folder_ / "initdb.log").string() + " 2>&1") != 0) {
      why_absent() = "initdb failed; see " + (s->folder_ / "initdb.log").string();
      return nullptr;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      s->port_ = free_port();
      // Durability is of no use to a test's throwaway database.
      const std::string options = "-p " + std::to_string(s->port_) + " -k " + s->folder_.string() +
                                  " -c listen_addresses=127.0.0.1 -c synchronous_commit=off" +
                                  (d == durability::none ? " -c fsync=off -c full_page_writes=off" : "");
      if (run(s->bin("pg_ctl") + " -D " + data + " -l " + (s->folder_ / "server.log").string() + " -w -t 30 -o '" + options +
              "' start >/dev/null 2>&1") == 0)
        return s;
    }
    why_absent() = "the PostgreSQL server did not start; see " + (s->folder_ / "server.log").string();
    return nullptr;
  }

  postgres_server() = default;
  std::filesystem::path bin_, folder_;
  bool as_nobody_ = false;
  bool owned_ = true;
  unsigned short port_ = 0;
  int databases_ = 0;
};

}  // namespace sorbel::relay::test

namespace sorbel::relay::test {

// `postgres_threads`: PostgreSQL through the storage threads and their batched
// writes, as a relay process runs it; `postgres` calls the storage directly.
enum class engine { sqlite, postgres, postgres_threads };

inline std::string engine_name(engine e) {
  return e == engine::sqlite ? "sqlite" : e == engine::postgres ? "postgres" : "postgres_threads";
}

// Where one test keeps its data: a folder, or a fresh migrated database.
struct engine_place {
  engine kind = engine::sqlite;
  std::filesystem::path folder;
  std::string database;
};

// None when PostgreSQL is wanted but absent (the reason is in `postgres_server::why_absent`).
inline std::optional<engine_place> make_place(engine kind, const std::filesystem::path& folder) {
  engine_place place{kind, folder, {}};
  if (kind == engine::sqlite) return place;
  postgres_server* pg = postgres_server::shared();
  if (!pg) return std::nullopt;
  place.database = pg->fresh_database_migrated();
  return place;
}

inline std::variant<std::unique_ptr<storage>, storage_error> open_place(const engine_place& place, std::string origin = "test") {
  if (place.kind == engine::sqlite) return open_sqlite_storage(place.folder);
  auto opened = postgres_storage::open(place.database, std::move(origin));
  if (auto* e = std::get_if<storage_error>(&opened)) return *e;
  return std::unique_ptr<storage>(std::move(std::get<std::unique_ptr<postgres_storage>>(opened)));
}

#define SORBEL_SKIP_WITHOUT_POSTGRES(place)                                                    \
  if (!(place)) GTEST_SKIP() << "PostgreSQL unavailable, skipped: " << ::sorbel::relay::test::postgres_server::why_absent()

}  // namespace sorbel::relay::test
