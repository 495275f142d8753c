/*
 * The PostgreSQL engine behind storage. migrate_postgres brings the shared schema up to
 * postgres_schema_version under an advisory lock, and postgres_storage::open refuses a database at
 * any other version before it prepares every statement in `statements` on its one connection. Each
 * call goes through run, which sends binary parameters, asks for binary results, and on a dropped
 * connection resets it, prepares again and tries once more. A batch of writes becomes a single
 * relay_write_batch call whose arrays are built here in PostgreSQL's binary array form, and whose
 * rows are mapped back to the caller's change indexes. New changes are announced with pg_notify on
 * the channels owner_channel names, in the form parse_notice reads.
 */
#include "storage_postgres.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

#include "stored_size.hpp"

namespace sorbel::relay {
namespace {

// PostgreSQL's type ids for bytea, bigint, integer and bytea[]. Prepared statements declare their
// parameters with them, and the binary array headers built below name their element type with
// them, so they must equal the server's built-in ids.
constexpr Oid bytea_oid = 17;
constexpr Oid int8_oid = 20;
constexpr Oid int4_oid = 23;
constexpr Oid bytea_array_oid = 1001;

// The schema, one step per version: step i brings version i to i + 1.
constexpr const char* schema_steps[] = {
    R"sql(
create table owners (
  id bytea primary key,
  key_hash bytea,
  bytes bigint not null default 0,
  -- The last sequence number given to one of the owner's changes.
  seq bigint not null default 0
);
create table changes (
  owner bytea not null,
  timestamp bytea not null,
  seq bigint not null,
  bytes bytea not null,
  primary key (owner, timestamp)
);
create index changes_by_seq on changes (owner, seq);

-- One request's changes, under the owner's row lock: the new ones are
-- numbered, counted against the quota and announced on the owner's channel
-- when the transaction commits. Returns the timestamps that were new.
create function relay_write(p_owner bytea, p_timestamps bytea[], p_changes bytea[], p_quota bigint, p_origin text)
returns bytea[] language plpgsql as $fn$
declare
  v_bytes bigint;
  v_seq bigint;
  v_count bigint := coalesce(array_length(p_timestamps, 1), 0);
  v_inserted bytea[];
  v_added bigint;
begin
  select o.bytes, o.seq into v_bytes, v_seq from owners o where o.id = p_owner for update;
  if not found then
    insert into owners (id) values (p_owner) on conflict (id) do nothing;
    select o.bytes, o.seq into v_bytes, v_seq from owners o where o.id = p_owner for update;
  end if;
  with added as (
    insert into changes (owner, timestamp, seq, bytes)
    select p_owner, c.t, v_seq + c.n, c.b from unnest(p_timestamps, p_changes) with ordinality as c(t, b, n)
    on conflict (owner, timestamp) do nothing
    returning changes.timestamp as t, octet_length(changes.bytes) as n
  )
  select coalesce(array_agg(added.t), '{}'), coalesce(sum(added.n), 0) into v_inserted, v_added from added;
  if v_bytes + v_added > p_quota then
    raise exception 'quota exceeded' using errcode = 'SRQ01';
  end if;
  if cardinality(v_inserted) > 0 then
    update owners set bytes = v_bytes + v_added, seq = v_seq + v_count where id = p_owner;
    perform pg_notify('sorbel_relay_' || encode(p_owner, 'hex'), p_origin || ' ' || (v_seq + 1) || ' ' || (v_seq + v_count));
  end if;
  return v_inserted;
end
$fn$;
)sql",
    R"sql(
-- Stored bytes of all owners, spread over 64 rows by the owner id's first byte
-- so that writers of different owners seldom wait for one another's row.
create table relay_totals (
  shard integer primary key,
  bytes bigint not null default 0
);
insert into relay_totals (shard) select s from generate_series(0, 63) s;
update relay_totals t set bytes = o.bytes
  from (select get_byte(id, 0) % 64 as shard, sum(bytes) as bytes from owners group by 1) o
  where t.shard = o.shard;
-- Processes of the previous version write through this until they are
-- replaced; it now counts the total too.
create or replace function relay_write(p_owner bytea, p_timestamps bytea[], p_changes bytea[], p_quota bigint, p_origin text)
returns bytea[] language plpgsql as $fn$
declare
  v_bytes bigint;
  v_seq bigint;
  v_count bigint := coalesce(array_length(p_timestamps, 1), 0);
  v_inserted bytea[];
  v_added bigint;
begin
  select o.bytes, o.seq into v_bytes, v_seq from owners o where o.id = p_owner for update;
  if not found then
    insert into owners (id) values (p_owner) on conflict (id) do nothing;
    select o.bytes, o.seq into v_bytes, v_seq from owners o where o.id = p_owner for update;
  end if;
  with added as (
    insert into changes (owner, timestamp, seq, bytes)
    select p_owner, c.t, v_seq + c.n, c.b from unnest(p_timestamps, p_changes) with ordinality as c(t, b, n)
    on conflict (owner, timestamp) do nothing
    returning changes.timestamp as t, octet_length(changes.bytes) as n
  )
  select coalesce(array_agg(added.t), '{}'), coalesce(sum(added.n), 0) into v_inserted, v_added from added;
  if v_bytes + v_added > p_quota then
    raise exception 'quota exceeded' using errcode = 'SRQ01';
  end if;
  if cardinality(v_inserted) > 0 then
    update owners set bytes = v_bytes + v_added, seq = v_seq + v_count where id = p_owner;
    update relay_totals set bytes = bytes + v_added where shard = get_byte(p_owner, 0) % 64;
    perform pg_notify('sorbel_relay_' || encode(p_owner, 'hex'), p_origin || ' ' || (v_seq + 1) || ' ' || (v_seq + v_count));
  end if;
  return v_inserted;
end
$fn$;

-- The changes of several requests in one transaction; each request is written
-- whole or not at all, against the owner's quota and the relay's total quota
-- (0 for none) over every process's writes. p_ends[i] is the position of the
-- last change of request i. Every owner's row is locked first, in one order,
-- and so are the total's rows last, so that concurrent batches never wait for
-- each other in a circle. A request's new changes get the owner's next
-- sequence numbers and are announced on the owner's channel at the commit.
-- Outcome 0: written (`inserted` the new timestamps), 1: over the owner's quota,
-- 2: over the total.
create function relay_write_batch(p_owners bytea[], p_ends integer[], p_timestamps bytea[], p_changes bytea[],
                                  p_quota bigint, p_total_quota bigint, p_origin text)
returns table (request integer, outcome integer, inserted bytea[]) language plpgsql as $fn$
declare
  v_start integer := 1;
  v_end integer;
  v_added bigint;
  v_new bytea[];
  v_total bigint := 0;
  v_shards bigint[] := array_fill(0::bigint, array[64]);
  v_shard integer;
  -- The batch's owners, ascending, with their stored bytes and last sequence
  -- number as the batch goes on, and the first number it gave (0 for none).
  o_ids bytea[];
  o_bytes bigint[];
  o_seq bigint[];
  o_first bigint[];
  k integer;
begin
  insert into owners (id) select distinct o from unnest(p_owners) o order by 1 on conflict (id) do nothing;
  select array_agg(l.id order by l.id), array_agg(l.bytes order by l.id), array_agg(l.seq order by l.id)
    into o_ids, o_bytes, o_seq
    from (select o.id, o.bytes, o.seq from owners o where o.id = any(p_owners) order by o.id for update) l;
  o_first := array_fill(0::bigint, array[cardinality(o_ids)]);
  if p_total_quota > 0 then
    -- Read without a lock: concurrent writers of other owners may pass it
    -- together, by at most what they write at that moment.
    select coalesce(sum(t.bytes), 0) into v_total from relay_totals t;
  end if;
  for i in 1 .. coalesce(array_length(p_owners, 1), 0) loop
    request := i - 1;
    v_end := p_ends[i];
    k := array_position(o_ids, p_owners[i]);
    with added as (
      insert into changes (owner, timestamp, seq, bytes)
      select p_owners[i], c.t, o_seq[k] + c.n, c.b
      from unnest(p_timestamps[v_start:v_end], p_changes[v_start:v_end]) with ordinality as c(t, b, n)
      on conflict (owner, timestamp) do nothing
      returning changes.timestamp as t, octet_length(changes.bytes) as n
    )
    select coalesce(array_agg(added.t), '{}'), coalesce(sum(added.n), 0) into v_new, v_added from added;
    inserted := '{}';
    if o_bytes[k] + v_added > p_quota or (v_added > 0 and p_total_quota > 0 and v_total + v_added > p_total_quota) then
      -- Over a quota: the request is undone (the owner's lock is held, so the rows are this request's own).
      outcome := case when o_bytes[k] + v_added > p_quota then 1 else 2 end;
      if cardinality(v_new) > 0 then
        delete from changes x where x.owner = p_owners[i] and x.timestamp = any(v_new);
      end if;
    else
      outcome := 0;
      if cardinality(v_new) > 0 then
        if o_first[k] = 0 then o_first[k] := o_seq[k] + 1; end if;
        o_bytes[k] := o_bytes[k] + v_added;
        o_seq[k] := o_seq[k] + (v_end - v_start + 1);
        v_total := v_total + v_added;
        v_shard := get_byte(p_owners[i], 0) % 64 + 1;
        v_shards[v_shard] := v_shards[v_shard] + v_added;
        inserted := v_new;
      end if;
    end if;
    return next;
    v_start := v_end + 1;
  end loop;
  -- Each owner's row once, and one announcement of all its new numbers.
  for j in 1 .. coalesce(cardinality(o_ids), 0) loop
    if o_first[j] > 0 then
      update owners set bytes = o_bytes[j], seq = o_seq[j] where id = o_ids[j];
      perform pg_notify('sorbel_relay_' || encode(o_ids[j], 'hex'), p_origin || ' ' || o_first[j] || ' ' || o_seq[j]);
    end if;
  end loop;
  for s in 1 .. 64 loop
    if v_shards[s] > 0 then
      update relay_totals set bytes = bytes + v_shards[s] where shard = s - 1;
    end if;
  end loop;
end
$fn$;
)sql",
    R"sql(
-- What one stored change takes on disk: its heap row (or, past the inline
-- limit, a pointer and its TOAST chunks) and its entries in both indexes,
-- pages' slack included. The quotas count this instead of the change's bytes.
create function relay_stored_bytes(n bigint) returns bigint language plpgsql immutable as $fn$
declare
  v_row bigint := (72 + case when n < 127 then 1 + n else 4 + n end + 7) / 8 * 8;
  v_heap bigint;
  v_toast bigint := 0;
  v_chunks bigint;
  v_last bigint;
begin
  if v_row <= 2032 then
    v_heap := v_row + 4;
  else
    v_heap := (72 + 18 + 7) / 8 * 8 + 4;
    v_chunks := (n + 1995) / 1996;
    v_last := n - (v_chunks - 1) * 1996;
    v_toast := (v_chunks - 1) * 2048 + (24 + 12 + v_last + 7) / 8 * 8 + 4 + v_chunks * 20 * 100 / 60;
  end if;
  return v_heap * 8192 / 8168 + v_toast + (96 * 8192 / 8152) * 100 / 60;
end
$fn$;

-- Owners' and the relay's stored bytes counted again that way.
update owners o set bytes = coalesce((select sum(relay_stored_bytes(octet_length(c.bytes))) from changes c where c.owner = o.id), 0);
update relay_totals set bytes = 0;
update relay_totals t set bytes = o.bytes
  from (select get_byte(id, 0) % 64 as shard, sum(bytes) as bytes from owners group by 1) o
  where t.shard = o.shard;

create or replace function relay_write(p_owner bytea, p_timestamps bytea[], p_changes bytea[], p_quota bigint, p_origin text)
returns bytea[] language plpgsql as $fn$
declare
  v_bytes bigint;
  v_seq bigint;
  v_count bigint := coalesce(array_length(p_timestamps, 1), 0);
  v_inserted bytea[];
  v_added bigint;
begin
  select o.bytes, o.seq into v_bytes, v_seq from owners o where o.id = p_owner for update;
  if not found then
    insert into owners (id) values (p_owner) on conflict (id) do nothing;
    select o.bytes, o.seq into v_bytes, v_seq from owners o where o.id = p_owner for update;
  end if;
  with added as (
    insert into changes (owner, timestamp, seq, bytes)
    select p_owner, c.t, v_seq + c.n, c.b from unnest(p_timestamps, p_changes) with ordinality as c(t, b, n)
    on conflict (owner, timestamp) do nothing
    returning changes.timestamp as t, relay_stored_bytes(octet_length(changes.bytes)) as n
  )
  select coalesce(array_agg(added.t), '{}'), coalesce(sum(added.n), 0) into v_inserted, v_added from added;
  if v_bytes + v_added > p_quota then
    raise exception 'quota exceeded' using errcode = 'SRQ01';
  end if;
  if cardinality(v_inserted) > 0 then
    update owners set bytes = v_bytes + v_added, seq = v_seq + v_count where id = p_owner;
    update relay_totals set bytes = bytes + v_added where shard = get_byte(p_owner, 0) % 64;
    perform pg_notify('sorbel_relay_' || encode(p_owner, 'hex'), p_origin || ' ' || (v_seq + 1) || ' ' || (v_seq + v_count));
  end if;
  return v_inserted;
end
$fn$;

-- As before, and with a reserve: a request of an owner that holds no data yet
-- may fill the total only up to p_total_quota - p_reserve, so that owners
-- with data can still write when newcomers have filled the rest.
create function relay_write_batch(p_owners bytea[], p_ends integer[], p_timestamps bytea[], p_changes bytea[],
                                  p_quota bigint, p_total_quota bigint, p_reserve bigint, p_origin text)
returns table (request integer, outcome integer, inserted bytea[]) language plpgsql as $fn$
declare
  v_start integer := 1;
  v_end integer;
  v_added bigint;
  v_new bytea[];
  v_total bigint := 0;
  v_limit bigint;
  v_shards bigint[] := array_fill(0::bigint, array[64]);
  v_shard integer;
  o_ids bytea[];
  o_bytes bigint[];
  o_seq bigint[];
  o_first bigint[];
  k integer;
begin
  insert into owners (id) select distinct o from unnest(p_owners) o order by 1 on conflict (id) do nothing;
  select array_agg(l.id order by l.id), array_agg(l.bytes order by l.id), array_agg(l.seq order by l.id)
    into o_ids, o_bytes, o_seq
    from (select o.id, o.bytes, o.seq from owners o where o.id = any(p_owners) order by o.id for update) l;
  o_first := array_fill(0::bigint, array[cardinality(o_ids)]);
  if p_total_quota > 0 then
    select coalesce(sum(t.bytes), 0) into v_total from relay_totals t;
  end if;
  for i in 1 .. coalesce(array_length(p_owners, 1), 0) loop
    request := i - 1;
    v_end := p_ends[i];
    k := array_position(o_ids, p_owners[i]);
    v_limit := case when o_bytes[k] > 0 then p_total_quota else p_total_quota - p_reserve end;
    with added as (
      insert into changes (owner, timestamp, seq, bytes)
      select p_owners[i], c.t, o_seq[k] + c.n, c.b
      from unnest(p_timestamps[v_start:v_end], p_changes[v_start:v_end]) with ordinality as c(t, b, n)
      on conflict (owner, timestamp) do nothing
      returning changes.timestamp as t, relay_stored_bytes(octet_length(changes.bytes)) as n
    )
    select coalesce(array_agg(added.t), '{}'), coalesce(sum(added.n), 0) into v_new, v_added from added;
    inserted := '{}';
    if o_bytes[k] + v_added > p_quota or (v_added > 0 and p_total_quota > 0 and v_total + v_added > v_limit) then
      outcome := case when o_bytes[k] + v_added > p_quota then 1 else 2 end;
      if cardinality(v_new) > 0 then
        delete from changes x where x.owner = p_owners[i] and x.timestamp = any(v_new);
      end if;
    else
      outcome := 0;
      if cardinality(v_new) > 0 then
        if o_first[k] = 0 then o_first[k] := o_seq[k] + 1; end if;
        o_bytes[k] := o_bytes[k] + v_added;
        o_seq[k] := o_seq[k] + (v_end - v_start + 1);
        v_total := v_total + v_added;
        v_shard := get_byte(p_owners[i], 0) % 64 + 1;
        v_shards[v_shard] := v_shards[v_shard] + v_added;
        inserted := v_new;
      end if;
    end if;
    return next;
    v_start := v_end + 1;
  end loop;
  for j in 1 .. coalesce(cardinality(o_ids), 0) loop
    if o_first[j] > 0 then
      update owners set bytes = o_bytes[j], seq = o_seq[j] where id = o_ids[j];
      perform pg_notify('sorbel_relay_' || encode(o_ids[j], 'hex'), p_origin || ' ' || o_first[j] || ' ' || o_seq[j]);
    end if;
  end loop;
  for s in 1 .. 64 loop
    if v_shards[s] > 0 then
      update relay_totals set bytes = bytes + v_shards[s] where shard = s - 1;
    end if;
  end loop;
end
$fn$;

-- Processes of the previous version call this until they are replaced.
create or replace function relay_write_batch(p_owners bytea[], p_ends integer[], p_timestamps bytea[], p_changes bytea[],
                                             p_quota bigint, p_total_quota bigint, p_origin text)
returns table (request integer, outcome integer, inserted bytea[]) language sql as $fn$
  select * from relay_write_batch(p_owners, p_ends, p_timestamps, p_changes, p_quota, p_total_quota, 0::bigint, p_origin)
$fn$;
)sql",
};
// migrate_postgres runs schema_steps[v] to move from version v to v + 1, so the array needs
// exactly one step for each version up to postgres_schema_version. A step added without raising
// the version, or the reverse, stops the build.
static_assert(std::size(schema_steps) == postgres_schema_version);

// Any number of processes may start a migration; one lock key orders them.
constexpr const char* migration_lock = "select pg_advisory_xact_lock(7316011954622381057)";

// The trailing newlines and spaces libpq puts after its messages are cut, so the text fits inside
// longer messages. A null connection gives "no connection".
std::string message_of(PGconn* c) {
  std::string m = c ? PQerrorMessage(c) : "no connection";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

// Big-endian, the byte order of PostgreSQL's binary formats: 258 gives 00 00 01 02.
void put_u32(bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads four bytes big-endian. The caller must have checked that four bytes remain.
std::uint32_t get_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The binary form of a one-dimensional bytea[].
template <typename Get>
bytes bytea_array(std::size_t n, Get get) {
  bytes out;
  // Header of the binary array form: the number of dimensions (0 for an empty array), a has-nulls
  // flag of 0, then the element type. A non-empty array adds its length and lower bound 1. Each
  // element follows as its length and its bytes, so two elements of 3 and 0 bytes take 20 + 7 + 4
  // = 31 bytes, and an empty array takes 12.
  put_u32(out, n ? 1 : 0);
  put_u32(out, 0);
  put_u32(out, bytea_oid);
  if (n) {
    put_u32(out, static_cast<std::uint32_t>(n));
    put_u32(out, 1);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const byte_view b = get(i);
    // No element is ever written as null (length -1). Every element carries its bytes, even an
    // empty one.
    put_u32(out, static_cast<std::uint32_t>(b.size()));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// The elements of a binary bytea[] of 16-byte values; none when it is malformed.
std::optional<std::vector<timestamp_bytes>> timestamps_of(const char* data, int length) {
  // Reads the form bytea_array writes: 12 header bytes always, and 20 once there is a dimension.
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  const auto* end = p + length;
  if (length < 12) return std::nullopt;
  const std::uint32_t dims = get_u32(p);
  std::vector<timestamp_bytes> out;
  // Zero dimensions is an empty array, which is how the SQL's '{}' comes back.
  if (dims == 0) return out;
  // One dimension needs the full 20-byte header. The count sits at offset 12; the has-nulls flag
  // and the lower bound at 16 are skipped.
  if (dims != 1 || length < 20) return std::nullopt;
  const std::uint32_t n = get_u32(p + 12);
  p += 20;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Each element is checked against the end before it is read. A null element, with its length
    // of -1, fails the 16-byte check, so the whole array is refused.
    if (end - p < 4) return std::nullopt;
    const std::uint32_t size = get_u32(p);
    p += 4;
    if (size != 16 || end - p < 16) return std::nullopt;
    timestamp_bytes t{};
    std::copy_n(p, 16, t.begin());
    out.push_back(t);
    p += 16;
  }
  return out;
}

// Reads a binary bigint: eight bytes, most significant first. The caller's field must hold eight
// bytes, and a negative value would come back as a huge unsigned one.
std::uint64_t int8_of(const char* data) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<std::uint8_t>(data[i]);
  return v;
}

std::int32_t int4_of(const char* data) {
  return static_cast<std::int32_t>(get_u32(reinterpret_cast<const std::uint8_t*>(data)));
}

// The inverse of int8_of: 258 gives 00 00 00 00 00 00 01 02, the form a binary bigint parameter
// takes.
std::array<char, 8> int8_bytes(std::uint64_t v) {
  std::array<char, 8> out{};
  for (int i = 7; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xff);
  return out;
}

// A prepared statement's name, text and declared parameter types. The number of types is how many
// parameters PQprepare is told of.
struct statement_text {
  const char* name;
  const char* sql;
  std::initializer_list<Oid> types;
};

// prepare_all prepares these on every connection, including after a reset, under the names run is
// called with. register_key's conflict update applies only while key_hash is null, so the first
// registered hash stays, and an owner row made earlier by a write still gets its key. The write
// statement calls the eight-argument relay_write_batch, reserve included. total_bytes sums
// owners.bytes, not relay_totals. read_ranges returns a change once for each range its sequence
// number falls in.
const statement_text statements[] = {
    {"owner_key", "select key_hash from owners where id = $1", {bytea_oid}},
    {"register_key",
     "insert into owners (id, key_hash) values ($1, $2) on conflict (id) do update set key_hash = excluded.key_hash "
     "where owners.key_hash is null",
     {bytea_oid, bytea_oid}},
    {"write", "select request, outcome, inserted from relay_write_batch($1, $2, $3, $4, $5, $6, $7, $8)",
     {1001, 1007, 1001, 1001, int8_oid, int8_oid, int8_oid, 25}},
    {"read_change", "select bytes from changes where owner = $1 and timestamp = $2", {bytea_oid, bytea_oid}},
    {"read_span",
     "select timestamp, bytes from changes where owner = $1 and timestamp between $2 and $3 order by timestamp",
     {bytea_oid, bytea_oid, bytea_oid}},
    {"load_timestamps", "select timestamp from changes where owner = $1 order by timestamp", {bytea_oid}},
    {"owner_count", "select count(*) from owners", {}},
    {"total_bytes", "select coalesce(sum(bytes), 0)::bigint from owners", {}},
    {"owner_seq", "select seq from owners where id = $1", {bytea_oid}},
    {"owner_bytes", "select bytes from owners where id = $1", {bytea_oid}},
    {"read_ranges",
     "select c.timestamp, c.bytes from changes c join unnest($2::int8[], $3::int8[]) as r(first, last) "
     "on c.seq between r.first and r.last where c.owner = $1 order by c.timestamp",
     {bytea_oid, 1016, 1016}},
};

// The version recorded in relay_schema: 0 when the table has no row, and none when the query
// fails, as when the table does not exist.
std::optional<int> schema_version(PGconn* c) {
  PGresult* r = PQexec(c, "select version from relay_schema");
  std::optional<int> v;
  if (PQresultStatus(r) == PGRES_TUPLES_OK) v = PQntuples(r) ? std::atoi(PQgetvalue(r, 0, 0)) : 0;
  PQclear(r);
  return v;
}

}  // namespace

// Only these two URL prefixes mark a database string as PostgreSQL; a libpq keyword string such as
// one starting with host= is not recognized here.
bool is_postgres_url(std::string_view database) {
  return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

// A connection that was made but is not OK is reported with libpq's message for it. A null one is
// reported as "no connection" through message_of.
std::variant<pg_connection, storage_error> pg_connect(const std::string& url) {
  pg_connection c(PQconnectdb(url.c_str()));
  if (!c || PQstatus(c.get()) != CONNECTION_OK) return storage_error{"cannot connect to PostgreSQL: " + message_of(c.get())};
  // Quiet the server's notices (such as "already exists") on standard error.
  PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);
  return c;
}

// The channel relay_write and relay_write_batch notify on: the prefix, then the owner id in
// lowercase hex as the SQL's encode(..., 'hex') writes it. Owner bytes 0a ff give
// sorbel_relay_0aff. The two forms must agree, or listeners hear nothing.
std::string owner_channel(const owner_id& owner) {
  static const char* digits = "0123456789abcdef";
  std::string out = "sorbel_relay_";
  for (auto b : owner) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Reads the payload relay_write_batch sends: origin, first and last sequence number, separated by
// single spaces. "p1 5 9" gives origin p1 and the range 5 to 9. A missing space, an empty or
// non-decimal number, trailing text after the last number, or a first above its last all give
// none.
std::optional<change_notice> parse_notice(std::string_view payload) {
  const auto a = payload.find(' ');
  if (a == std::string_view::npos) return std::nullopt;
  const auto b = payload.find(' ', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  change_notice n{std::string(payload.substr(0, a)), {}};
  const auto number = [](std::string_view text, std::uint64_t& out) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && ptr == text.data() + text.size() && !text.empty();
  };
  if (!number(payload.substr(a + 1, b - a - 1), n.range.first) || !number(payload.substr(b + 1), n.range.last) ||
      n.range.first > n.range.last)
    return std::nullopt;
  return n;
}

// All of it runs in one transaction. The advisory lock makes concurrent migrations run one after
// another, each seeing the version the one before committed. Steps run from the recorded version
// up to `to`. A `to` below the recorded version runs nothing and leaves the version as it was,
// since the larger of the two is written. Any failure rolls back, so a failed step leaves the
// schema at its earlier version.
std::optional<storage_error> migrate_postgres(const std::string& url, int to) {
  auto connected = pg_connect(url);
  if (auto* e = std::get_if<storage_error>(&connected)) return *e;
  PGconn* c = std::get<pg_connection>(connected).get();
  const auto exec = [&](const char* sql) -> std::optional<storage_error> {
    PGresult* r = PQexec(c, sql);
    const auto status = PQresultStatus(r);
    std::optional<storage_error> e;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) e = storage_error{message_of(c)};
    PQclear(r);
    return e;
  };
  if (auto e = exec("begin")) return e;
  const auto fail = [&](storage_error e) {
    exec("rollback");
    return e;
  };
  if (auto e = exec(migration_lock)) return fail(*e);
  if (auto e = exec("create table if not exists relay_schema (version integer not null)")) return fail(*e);
  const auto at = schema_version(c);
  if (!at) return fail(storage_error{message_of(c)});
  // A recorded version past postgres_schema_version is refused before any step runs.
  if (*at > postgres_schema_version)
    return fail(storage_error{"the database schema is at version " + std::to_string(*at) + ", newer than this relay's " +
                              std::to_string(postgres_schema_version)});
  for (int v = *at; v < to; ++v)
    if (auto e = exec(schema_steps[v])) return fail(storage_error{"upgrading the schema to version " + std::to_string(v + 1) + ": " + e->message});
  // A fresh relay_schema table has no row for the update below to change, so one is inserted
  // first. Both statements run after the steps, in the same transaction.
  if (*at == 0) {
    if (auto e = exec("insert into relay_schema (version) values (0)")) return fail(*e);
  }
  const std::string set = "update relay_schema set version = " + std::to_string(std::max(*at, to));
  if (auto e = exec(set.c_str())) return fail(*e);
  if (auto e = exec("commit")) return e;
  return std::nullopt;
}

// Opens one connection and refuses a schema at any version other than postgres_schema_version, a
// missing relay_schema counting as 0. This way the statements prepared next always find the
// functions and columns they name. A failure to prepare is returned as the error.
std::variant<std::unique_ptr<postgres_storage>, storage_error> postgres_storage::open(const std::string& url, std::string origin) {
  auto connected = pg_connect(url);
  if (auto* e = std::get_if<storage_error>(&connected)) return *e;
  const auto version = schema_version(std::get<pg_connection>(connected).get());
  if (version.value_or(0) != postgres_schema_version)
    return storage_error{"the database schema is at version " + std::to_string(version.value_or(0)) + ", this relay needs " +
                         std::to_string(postgres_schema_version) + ": run sorbel-relay --database URL --migrate"};
  auto s = std::make_unique<postgres_storage>(opened{}, std::move(std::get<pg_connection>(connected)), url, std::move(origin));
  if (auto e = s->prepare_all()) return *e;
  return s;
}

// Stops at the first statement that fails to prepare; the ones before it stay prepared on the
// connection.
std::optional<storage_error> postgres_storage::prepare_all() {
  for (const auto& s : statements) {
    const std::vector<Oid> types(s.types);
    result r(PQprepare(connection_.get(), s.name, s.sql, static_cast<int>(types.size()), types.data()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return error(r.get());
  }
  return std::nullopt;
}

// Uses the result's own message when it has a non-empty one, else the connection's; a null result
// falls back to the connection too. Trailing newlines and spaces are cut as in message_of.
storage_error postgres_storage::error(const PGresult* r) const {
  const char* m = r ? PQresultErrorMessage(r) : nullptr;
  std::string text = m && *m ? m : message_of(connection_.get());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return storage_error{text};
}

// Every parameter goes in binary (format 1) and every result comes back binary (the last argument,
// 1). That is why callers build arrays and bigints with bytea_array and int8_bytes, and read
// results with int8_of, int4_of and timestamps_of.
postgres_storage::result postgres_storage::run(const char* name, std::initializer_list<param> params) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const auto& p : params) {
    values.push_back(p.data);
    lengths.push_back(p.length);
    formats.push_back(1);
  }
  const auto once = [&] {
    return result(PQexecPrepared(connection_.get(), name, static_cast<int>(values.size()), values.data(), lengths.data(),
                                 formats.data(), 1));
  };
  result r = once();
  // When lose_answer_of_ names this statement, the connection's own backend is ended after the
  // answer arrived, and only once. The reconnect and retry below then run, and the retry's answer
  // replaces the first one, as if the connection had dropped before that answer came.
  if (lose_answer_of_ && std::strcmp(lose_answer_of_, name) == 0) {
    // As a connection lost after the server answered: the answer never arrives.
    lose_answer_of_ = nullptr;
    result(PQexec(connection_.get(), "select pg_terminate_backend(pg_backend_pid())"));
  }
  // Reset on every call, so write_batch reads whether its own statement was retried.
  retried_ = false;
  if (PQstatus(connection_.get()) == CONNECTION_BAD) {
    // The server restarted or the connection dropped: one new connection, one more try.
    // A write whose commit went through before the drop finds its changes stored and adds nothing.
    PQreset(connection_.get());
    // Statements prepared in the old session do not exist in the new one, so they are prepared
    // again before the retry. If the reset or the preparing fails, the first, failed result is
    // returned and retried_ stays false.
    if (PQstatus(connection_.get()) == CONNECTION_OK && !prepare_all()) {
      r = once();
      retried_ = true;
    }
  }
  return r;
}

namespace {
// A fixed-size byte array as a binary parameter: its data and its length N.
template <std::size_t N>
auto param_of(const std::array<std::uint8_t, N>& a) {
  return std::pair{reinterpret_cast<const char*>(a.data()), static_cast<int>(N)};
}
}  // namespace

// No owner row and a row whose key_hash is null both mean that no key is registered. A stored hash
// whose length differs from key_hash's is an error rather than a truncated or padded hash.
std::variant<std::optional<key_hash>, storage_error> postgres_storage::owner_key(const owner_id& owner) {
  const auto [o, on] = param_of(owner);
  result r = run("owner_key", {{o, on}});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return error(r.get());
  if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) return std::optional<key_hash>{};
  if (PQgetlength(r.get(), 0, 0) != static_cast<int>(key_hash{}.size())) return storage_error{"stored key hash has the wrong length"};
  key_hash hash{};
  std::memcpy(hash.data(), PQgetvalue(r.get(), 0, 0), hash.size());
  return std::optional<key_hash>{hash};
}

// Succeeds both when this hash was registered and when another one was there first. The caller can
// tell which only by reading owner_key.
std::optional<storage_error> postgres_storage::register_key(const owner_id& owner, const key_hash& hash) {
  const auto [o, on] = param_of(owner);
  const auto [h, hn] = param_of(hash);
  result r = run("register_key", {{o, on}, {h, hn}});
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return error(r.get());
  return std::nullopt;
}

// A batch of one. write_batch always returns one result per call, so front() is this call's
// result.
write_result postgres_storage::write_changes(const owner_id& owner, const std::vector<change>& changes, std::uint64_t quota) {
  return std::move(write_batch({write_call{owner, &changes}}, quota).front());
}

// Sends every call in one relay_write_batch statement, so they run in one transaction on the
// server. Results come back in the order of `calls`. A result the server did not give stays
// failed, with nothing inserted.
std::vector<write_result> postgres_storage::write_batch(const std::vector<write_call>& calls, std::uint64_t quota) {
  std::vector<write_result> out(calls.size());
  if (calls.empty()) return out;
  // The first of equal timestamps wins, as it does one row at a time; ascending
  // order keeps the index pages of concurrent writers of one owner in one order.
  std::vector<std::vector<std::size_t>> orders(calls.size());
  // Every call's kept changes one after another, in the order they are sent, each as (call index,
  // index into that call's changes).
  std::vector<std::pair<std::size_t, std::size_t>> flat;  // (call, change)
  // The ends int4[] in binary form: one dimension of calls.size() elements, each the 1-based
  // position in `flat` of its call's last change. Calls keeping 3 and 2 changes give ends 3 and 5,
  // and the SQL takes slices 1 to 3 and 4 to 5. A call with no changes repeats the previous end
  // and gets an empty slice.
  bytes ends;
  put_u32(ends, 1);
  put_u32(ends, 0);
  put_u32(ends, int4_oid);
  put_u32(ends, static_cast<std::uint32_t>(calls.size()));
  put_u32(ends, 1);
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const auto& changes = *calls[k].changes;
    auto& order = orders[k];
    // A later duplicate's index never enters `order`, so it is neither sent nor reported as
    // inserted. Once the timestamps are distinct, the sort's lack of stability cannot reorder
    // anything.
    std::set<timestamp_bytes> seen;
    for (std::size_t i = 0; i < changes.size(); ++i)
      if (seen.insert(changes[i].timestamp).second) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return changes[a].timestamp < changes[b].timestamp; });
    for (const std::size_t i : order) flat.emplace_back(k, i);
    put_u32(ends, 4);
    put_u32(ends, static_cast<std::uint32_t>(flat.size()));
  }
  const auto at = [&](std::size_t i) -> const change& { return (*calls[flat[i].first].changes)[flat[i].second]; };
  const bytes owners = bytea_array(calls.size(), [&](std::size_t k) { return byte_view(calls[k].owner); });
  const bytes stamps = bytea_array(flat.size(), [&](std::size_t i) { return byte_view(at(i).timestamp); });
  const bytes data = bytea_array(flat.size(), [&](std::size_t i) { return byte_view(at(i).data); });
  // Bigint parameters are signed, so a quota above INT64_MAX, such as UINT64_MAX, is clamped to
  // the largest bigint instead of turning negative. In the SQL a total quota of 0 means no total
  // check, and the reserve lowers the total's limit only for owners with no stored bytes.
  const auto limit = int8_bytes(std::min<std::uint64_t>(quota, static_cast<std::uint64_t>(INT64_MAX)));
  const auto total_limit = int8_bytes(std::min<std::uint64_t>(total_quota_, static_cast<std::uint64_t>(INT64_MAX)));
  const auto view = [](const bytes& b) { return param{reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size())}; };
  const auto reserve = int8_bytes(std::min<std::uint64_t>(total_reserve_, static_cast<std::uint64_t>(INT64_MAX)));
  result r = run("write", {view(owners), view(ends), view(stamps), view(data), {limit.data(), 8}, {total_limit.data(), 8},
                           {reserve.data(), 8}, {origin_.data(), static_cast<int>(origin_.size())}});
  // A failed statement, or a row count other than one per call, leaves every result failed with
  // nothing inserted.
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != static_cast<int>(calls.size())) return out;
  // Read once, before any other call to run could reset it. stored_as_sent does not go through
  // run, so it leaves the flag alone.
  const bool retried = retried_;
  for (int row = 0; row < PQntuples(r.get()); ++row) {
    // The request column is the call's 0-based index, so rows are matched by index, not by
    // position. An index out of range is skipped, and its call stays failed.
    const auto k = static_cast<std::size_t>(int4_of(PQgetvalue(r.get(), row, 0)));
    const auto outcome = int4_of(PQgetvalue(r.get(), row, 1));
    if (k >= calls.size()) continue;
    auto& result_k = out[k];
    // Outcomes 1 and 2 mean the SQL deleted that request's rows again, so nothing of it is
    // reported as inserted.
    if (outcome == 1) {
      result_k.outcome = write_outcome::quota_exceeded;
      continue;
    }
    if (outcome == 2) {
      result_k.outcome = write_outcome::total_quota_exceeded;
      continue;
    }
    // Committed but unreadable: report nothing new rather than guess.
    result_k.outcome = write_outcome::written;
    // The timestamps the SQL stored as new for this request.
    const auto inserted = timestamps_of(PQgetvalue(r.get(), row, 2), PQgetlength(r.get(), row, 2));
    if (!inserted) continue;
    const auto& changes = *calls[k].changes;
    std::set<timestamp_bytes> fresh(inserted->begin(), inserted->end());
    // The first try may have committed before its answer was lost: what it stored
    // is this write's own, and the devices subscribed here are still to hear of it.
    if (retried) stored_as_sent(calls[k].owner, changes, orders[k], fresh);
    // The new timestamps are turned back into indexes of the caller's vector, then sorted into the
    // caller's order. Changes sent with timestamps 30, 10 and 20, of which 10 and 30 are new, give
    // indexes 0 and 1.
    for (const std::size_t i : orders[k])
      if (fresh.contains(changes[i].timestamp)) result_k.inserted.push_back(i);
    std::sort(result_k.inserted.begin(), result_k.inserted.end());
  }
  return out;
}

// A failed query and a missing change both give none, so a caller cannot tell the two apart.
std::optional<bytes> postgres_storage::read_change(const owner_id& owner, const timestamp_bytes& t) {
  const auto [o, on] = param_of(owner);
  const auto [s, sn] = param_of(t);
  result r = run("read_change", {{o, on}, {s, sn}});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) == 0) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r.get(), 0, 0));
  return bytes(data, data + PQgetlength(r.get(), 0, 0));
}

namespace {
// Rows of (timestamp, bytes) of a query that succeeded, as changes.
std::variant<std::vector<change>, storage_error> changes_of(PGresult* r) {
  // Column 0 must hold the timestamp and column 1 the bytes. A single timestamp whose length is
  // not 16 refuses the whole result.
  const int n = PQntuples(r);
  std::vector<change> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (PQgetlength(r, i, 0) != 16) return storage_error{"stored timestamp has the wrong length"};
    auto& c = out[static_cast<std::size_t>(i)];
    std::memcpy(c.timestamp.data(), PQgetvalue(r, i, 0), 16);
    const auto* data = reinterpret_cast<const std::uint8_t*>(PQgetvalue(r, i, 1));
    c.data.assign(data, data + PQgetlength(r, i, 1));
  }
  return out;
}
}  // namespace

// After a retried write, a change the retry found already stored may have been stored by the first
// try, whose answer was lost. The changes not yet in `into` are looked up in one unprepared query,
// run outside run so retried_ is untouched and a drop here is not retried. Each is added to `into`
// only where the stored bytes equal the bytes sent. If the lookup fails, `into` keeps only what
// the retry reported.
void postgres_storage::stored_as_sent(const owner_id& owner, const std::vector<change>& changes,
                                      const std::vector<std::size_t>& order, std::set<timestamp_bytes>& into) {
  std::vector<std::size_t> unsure;
  for (const std::size_t i : order)
    if (!into.contains(changes[i].timestamp)) unsure.push_back(i);
  if (unsure.empty()) return;
  const bytes stamps = bytea_array(unsure.size(), [&](std::size_t j) { return byte_view(changes[unsure[j]].timestamp); });
  const char* values[] = {reinterpret_cast<const char*>(owner.data()), reinterpret_cast<const char*>(stamps.data())};
  const int lengths[] = {static_cast<int>(owner.size()), static_cast<int>(stamps.size())};
  const int formats[] = {1, 1};
  const Oid types[] = {bytea_oid, bytea_array_oid};
  result r(PQexecParams(connection_.get(), "select timestamp, bytes from changes where owner = $1 and timestamp = any($2)", 2,
                        types, values, lengths, formats, 1));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return;
  const auto stored = changes_of(r.get());
  if (!std::holds_alternative<std::vector<change>>(stored)) return;
  std::map<timestamp_bytes, const bytes*> by_time;
  for (const auto& c : std::get<std::vector<change>>(stored)) by_time.emplace(c.timestamp, &c.data);
  // Only where the stored bytes are the ones sent: an earlier change of that timestamp keeps its own.
  for (const std::size_t i : unsure)
    if (const auto it = by_time.find(changes[i].timestamp); it != by_time.end() && *it->second == changes[i].data)
      into.insert(changes[i].timestamp);
}

// Inclusive at both ends and ordered by timestamp. bytea compares byte by byte, so the order is
// that of the timestamps' bytes.
std::variant<std::vector<change>, storage_error> postgres_storage::read_span(const owner_id& owner,
                                                                            const timestamp_bytes& first,
                                                                            const timestamp_bytes& last) {
  const auto [o, on] = param_of(owner);
  const auto [f, fn] = param_of(first);
  const auto [l, ln] = param_of(last);
  result r = run("read_span", {{o, on}, {f, fn}, {l, ln}});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return error(r.get());
  return changes_of(r.get());
}

// Every timestamp of the owner, ascending. An owner with no changes gives an empty vector, not an
// error.
std::variant<std::vector<timestamp_bytes>, storage_error> postgres_storage::load_timestamps(const owner_id& owner) {
  const auto [o, on] = param_of(owner);
  result r = run("load_timestamps", {{o, on}});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return error(r.get());
  const int n = PQntuples(r.get());
  std::vector<timestamp_bytes> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (PQgetlength(r.get(), i, 0) != 16) return storage_error{"stored timestamp has the wrong length"};
    std::memcpy(out[static_cast<std::size_t>(i)].data(), PQgetvalue(r.get(), i, 0), 16);
  }
  return out;
}

// Counts the rows of owners, including owners whose row a write created before any key was
// registered.
std::variant<std::uint64_t, storage_error> postgres_storage::owner_count() {
  result r = run("owner_count", {});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return error(r.get());
  return int8_of(PQgetvalue(r.get(), 0, 0));
}

// Sums every owner's bytes, which the SQL counts with relay_stored_bytes rather than by the
// changes' own sizes. An empty table gives 0.
std::variant<std::uint64_t, storage_error> postgres_storage::total_bytes() {
  result r = run("total_bytes", {});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1) return error(r.get());
  return int8_of(PQgetvalue(r.get(), 0, 0));
}

// An owner without a row has stored nothing and gets 0.
std::variant<std::uint64_t, storage_error> postgres_storage::owner_bytes(const owner_id& owner) {
  const auto [o, on] = param_of(owner);
  result r = run("owner_bytes", {{o, on}});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return error(r.get());
  if (PQntuples(r.get()) == 0) return std::uint64_t{0};
  return int8_of(PQgetvalue(r.get(), 0, 0));
}

std::uint64_t postgres_storage::stored_bytes(std::size_t size) const { return postgres_stored_bytes(size); }

// The last sequence number given to one of the owner's changes, 0 for an owner without a row. The
// next write numbers its changes from one past it.
std::variant<std::uint64_t, storage_error> postgres_storage::owner_seq(const owner_id& owner) {
  const auto [o, on] = param_of(owner);
  result r = run("owner_seq", {{o, on}});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return error(r.get());
  if (PQntuples(r.get()) == 0) return std::uint64_t{0};
  return int8_of(PQgetvalue(r.get(), 0, 0));
}

// The changes whose sequence numbers fall in any of the given inclusive ranges, ordered by
// timestamp rather than by sequence number.
std::variant<std::vector<change>, storage_error> postgres_storage::read_ranges(const owner_id& owner,
                                                                            const std::vector<sequence_range>& ranges) {
  const auto [o, on] = param_of(owner);
  // Builds a one-dimensional int8[] in binary form, with one 8-byte element per range, holding the
  // field `pick` chooses.
  const auto int8_array = [&](auto pick) {
    bytes out;
    put_u32(out, 1);
    put_u32(out, 0);
    put_u32(out, int8_oid);
    put_u32(out, static_cast<std::uint32_t>(ranges.size()));
    put_u32(out, 1);
    for (const auto& range : ranges) {
      put_u32(out, 8);
      const auto v = int8_bytes(pick(range));
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  };
  // No ranges means no query is sent; the result is empty.
  if (ranges.empty()) return std::vector<change>{};
  const bytes firsts = int8_array([](const sequence_range& r) { return r.first; });
  const bytes lasts = int8_array([](const sequence_range& r) { return r.last; });
  result r = run("read_ranges", {{o, on},
                                 {reinterpret_cast<const char*>(firsts.data()), static_cast<int>(firsts.size())},
                                 {reinterpret_cast<const char*>(lasts.data()), static_cast<int>(lasts.size())}});
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return error(r.get());
  return changes_of(r.get());
}

}  // namespace sorbel::relay
