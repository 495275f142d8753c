#!/usr/bin/env python3
"""Writes vectors/sync-v1.json: shared test vectors for the device and the relay.

Every expected value is computed here independently of the TypeScript code,
with Python's hashlib/hmac and libsodium (through ctypes), and the hand-written
encoders below check themselves against published BIP-39 and SLIP-0021 vectors
before anything is written. The TypeScript and C++ tests read the file.

Run: python3 vectors/make_sync_v1.py   (needs libsodium23)
"""

import base64
import ctypes
import hashlib
import hmac
import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "vectors" / "sync-v1.json"
WORDLIST_JS = ROOT / "web" / "node_modules" / "@scure" / "bip39" / "wordlists" / "english.js"


def english_wordlist():
    words = re.search(r"`([a-z\n]+)`", WORDLIST_JS.read_text()).group(1).split("\n")
    assert len(words) == 2048, len(words)
    return words


WORDS = english_wordlist()


def bip39_encode(entropy: bytes) -> str:
    checksum_bits = len(entropy) * 8 // 32
    checksum = hashlib.sha256(entropy).digest()[0] >> (8 - checksum_bits)
    n = (int.from_bytes(entropy, "big") << checksum_bits) | checksum
    count = (len(entropy) * 8 + checksum_bits) // 11
    return " ".join(WORDS[(n >> (11 * (count - 1 - i))) & 0x7FF] for i in range(count))


def bip39_decode(phrase: str) -> bytes:
    words = phrase.split(" ")
    n = 0
    for w in words:
        n = (n << 11) | WORDS.index(w)
    checksum_bits = len(words) * 11 // 33
    entropy = (n >> checksum_bits).to_bytes(checksum_bits * 4, "big")
    assert bip39_encode(entropy) == phrase, "checksum"
    return entropy


def slip21(secret: bytes, path) -> bytes:
    node = hmac.new(b"Symmetric key seed", secret, hashlib.sha512).digest()
    for label in path:
        node = hmac.new(node[:32], b"\x00" + str(label).encode(), hashlib.sha512).digest()
    return node[32:]


def padme(length: int) -> int:
    if length <= 0:
        return 0
    e = length.bit_length() - 1
    s = e.bit_length()
    k = max(0, e - s)
    mask = (1 << k) - 1
    return (length + mask) & ~mask


sodium = ctypes.CDLL("libsodium.so.23")
assert sodium.sodium_init() >= 0


def xchacha20poly1305(key: bytes, nonce: bytes, plaintext: bytes) -> bytes:
    out = ctypes.create_string_buffer(len(plaintext) + 16)
    out_len = ctypes.c_ulonglong()
    rc = sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
        out, ctypes.byref(out_len), plaintext, ctypes.c_ulonglong(len(plaintext)),
        None, ctypes.c_ulonglong(0), None, nonce, key)
    assert rc == 0
    return out.raw[: out_len.value]


def timestamp_bytes(millis: int, counter: int, node_id: str) -> bytes:
    return millis.to_bytes(6, "big") + counter.to_bytes(2, "big") + bytes.fromhex(node_id)


# Published BIP-39 English vectors (entropy, phrase).
PUBLISHED_BIP39 = [
    ("00" * 16, "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"),
    ("7f" * 16, "legal winner thank year wave sausage worth useful legal winner thank yellow"),
    ("80" * 16, "letter advice cage absurd amount doctor acoustic avoid letter advice cage above"),
    ("ff" * 16, "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"),
    ("00" * 24, "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon agent"),
    ("7f" * 24, "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal will"),
    ("00" * 32, "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art"),
    ("7f" * 32, "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth title"),
    ("80" * 32, "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless"),
    ("ff" * 32, "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote"),
    ("9e885d952ad362caeb4efe34a8e91bd2", "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic"),
    ("6610b25967cdcca9d59875f5cb50b0ea75433311869e930b", "gravity machine north sort system female filter attitude volume fold club stay feature office ecology stable narrow fog"),
    ("68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c", "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis maple dilemma loan word shrug inflict delay length"),
    ("f585c11aec520db57dd353c69554b21a89b20fb0650966fa0a9d6f74fd989d8f", "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group space point ten exist slush involve unfold"),
]

# Published SLIP-0021 vectors: the secret is the BIP-39 seed of
# "all all all all all all all all all all all all" without passphrase.
SLIP21_SEED = "c76c4ac4f4e4a00d6b274d5c39c700bb4a7ddc04fbc6f78e85ca75007b5b495f74a9043eeb77bdd53aa6fc3a0e31462270316fa04b8c19114c8798706cd02ac8"
PUBLISHED_SLIP21 = [
    ([], "dbf12b44133eaab506a740f6565cc117228cbf1dd70635cfa8ddfdc9af734756"),
    (["SLIP-0021"], "1d065e3ac1bbe5c7fad32cf2305f7d709dc070d672044a19e610c77cdf33de0d"),
    (["SLIP-0021", "Master encryption key"], "ea163130e35bbafdf5ddee97a17b39cef2be4b4f390180d65b54cf05c6a82fde"),
    (["SLIP-0021", "Authentication key"], "47194e938ab24cc82bfa25f6486ed54bebe79c40ae2a5a32ea6db294d81861a6"),
]


def self_check():
    for entropy, phrase in PUBLISHED_BIP39:
        assert bip39_encode(bytes.fromhex(entropy)) == phrase, phrase
        assert bip39_decode(phrase).hex() == entropy, phrase
    seed = hashlib.pbkdf2_hmac("sha512", b"all all all all all all all all all all all all", b"mnemonic", 2048)
    assert seed.hex() == SLIP21_SEED
    for path, expected in PUBLISHED_SLIP21:
        assert slip21(seed, path).hex() == expected, path


def owner_vector(name: str, phrase: str):
    secret = bip39_decode(phrase)
    id_bytes = slip21(secret, ["Quenli", "OwnerIdBytes"])[:16]
    return {
        "name": name,
        "input": {"mnemonic": phrase},
        "expected": {
            "secret": secret.hex(),
            "ownerIdBytes": id_bytes.hex(),
            "ownerId": base64.urlsafe_b64encode(id_bytes).decode().rstrip("="),
            "encryptionKey": slip21(secret, ["Quenli", "OwnerEncryptionKey"]).hex(),
            "writeKey": slip21(secret, ["Quenli", "OwnerWriteKey"])[:16].hex(),
        },
    }


def fingerprint(timestamps) -> bytes:
    acc = bytearray(12)
    for t in timestamps:
        for i, b in enumerate(hashlib.sha256(t).digest()[:12]):
            acc[i] ^= b
    return bytes(acc)


# ---------------------------------------------------------------------------
# Relay messages: hand-written encoders of the message format, independent of
# the TypeScript and C++ codecs that are checked against them.

import random
import struct
from datetime import datetime, timezone

INF = None  # the infinite upper bound in range lists
SKIP, FINGERPRINT, TIMESTAMPS = 0, 1, 2
REQUEST, RESPONSE, BROADCAST = 0, 1, 2


def varint(n: int) -> bytes:
    assert 0 <= n <= 2**53 - 1
    out = bytearray()
    while True:
        low = n & 0x7F
        n >>= 7
        out.append(low | (0x80 if n else 0))
        if not n:
            return bytes(out)


def split_ts(t: bytes):
    return int.from_bytes(t[:6], "big"), int.from_bytes(t[6:8], "big"), t[8:]


def runs(values):
    out = []
    for v in values:
        if out and out[-1][0] == v:
            out[-1][1] += 1
        else:
            out.append([v, 1])
    return out


def timestamps_block(timestamps, infinite=False, with_count=True) -> bytes:
    """timestamps: 16-byte values, millis non-decreasing."""
    parts = [split_ts(t) for t in timestamps]
    out = bytearray(varint(len(parts) + (1 if infinite else 0)) if with_count else b"")
    previous = 0
    for millis, _, _ in parts:
        assert millis >= previous
        out += varint(millis - previous)
        previous = millis
    for value, n in runs([c for _, c, _ in parts]):
        out += varint(value) + varint(n)
    for value, n in runs([node for _, _, node in parts]):
        out += value + varint(n)
    return bytes(out)


def header(owner: bytes, kind: int, write_key=None, flag=0, error_code=0, version=1) -> bytes:
    out = varint(version) + owner + bytes([kind])
    if kind == REQUEST:
        out += (b"\x01" + write_key if write_key else b"\x00") + bytes([flag])
    elif kind == RESPONSE:
        out += bytes([error_code])
    return out


def ranges_bytes(ranges) -> bytes:
    """ranges: (type, bound or INF, payload) with payload None, 12 bytes or a list of timestamps."""
    if not ranges:
        return b""
    assert ranges[-1][1] is INF and all(b is not INF for _, b, _ in ranges[:-1])
    out = bytearray(varint(len(ranges)))
    out += timestamps_block([b for _, b, _ in ranges[:-1]], with_count=False)
    for kind, _, _ in ranges:
        out += varint(kind)
    for kind, _, payload in ranges:
        if kind == FINGERPRINT:
            out += payload
        elif kind == TIMESTAMPS:
            out += timestamps_block(payload)
    return bytes(out)


def message_bytes(m) -> bytes:
    out = header(bytes.fromhex(m["ownerId"]), m["type"],
                 bytes.fromhex(m["writeKey"]) if m.get("writeKey") else None,
                 m.get("subscriptionFlag", 0), m.get("errorCode", 0))
    out += timestamps_block([bytes.fromhex(c["timestamp"]) for c in m["messages"]])
    for c in m["messages"]:
        change = bytes.fromhex(c["change"])
        out += varint(len(change)) + change
    ranges = []
    for r in m.get("ranges", []):
        bound = INF if r["upperBound"] is None else bytes.fromhex(r["upperBound"])
        payload = (bytes.fromhex(r["fingerprint"]) if r["type"] == FINGERPRINT else
                   [bytes.fromhex(t) for t in r["timestamps"]] if r["type"] == TIMESTAMPS else None)
        ranges.append((r["type"], bound, payload))
    return out + ranges_bytes(ranges)


def range_json(kind, bound, payload):
    r = {"type": kind, "upperBound": None if bound is INF else bound.hex()}
    if kind == FINGERPRINT:
        r["fingerprint"] = payload.hex()
    elif kind == TIMESTAMPS:
        r["timestamps"] = [t.hex() for t in payload]
    return r


def framed_change(rng: random.Random, size: int) -> bytes:
    """An EncryptedDbChange as the relay sees it: nonce, length, opaque bytes."""
    body = rng.randbytes(size)
    return rng.randbytes(24) + varint(len(body)) + body


# MessagePack as the device writes it: integers up to 32 bits in their smallest
# form, every other number as a 64-bit float.
def msgpack(value) -> bytes:
    if value is None:
        return b"\xc0"
    if value is True:
        return b"\xc3"
    if value is False:
        return b"\xc2"
    if isinstance(value, int) and -2**31 <= value < 2**32:
        if 0 <= value < 0x80:
            return bytes([value])
        if -32 <= value < 0:
            return struct.pack(">b", value)
        if value >= 0:
            for limit, code, fmt in ((0x100, 0xCC, ">B"), (0x10000, 0xCD, ">H"), (2**32, 0xCE, ">I")):
                if value < limit:
                    return bytes([code]) + struct.pack(fmt, value)
        for limit, code, fmt in ((-0x80, 0xD0, ">b"), (-0x8000, 0xD1, ">h"), (-2**31, 0xD2, ">i")):
            if value >= limit:
                return bytes([code]) + struct.pack(fmt, value)
    if isinstance(value, (int, float)):
        return b"\xcb" + struct.pack(">d", float(value))
    if isinstance(value, str):
        data = value.encode()
        n = len(data)
        head = bytes([0xA0 | n]) if n < 32 else b"\xd9" + bytes([n]) if n < 256 else b"\xda" + struct.pack(">H", n)
        return head + data
    if isinstance(value, list):
        assert len(value) < 16
        return bytes([0x90 | len(value)]) + b"".join(msgpack(v) for v in value)
    if isinstance(value, dict):
        assert len(value) < 16
        return bytes([0x80 | len(value)]) + b"".join(msgpack(k) + msgpack(v) for k, v in value.items())
    raise TypeError(value)


def string_bytes(text: str) -> bytes:
    data = text.encode("utf-8")
    return varint(len(data)) + data


def iso_millis(text: str) -> int:
    moment = datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc)
    delta = moment - datetime(1970, 1, 1, tzinfo=timezone.utc)
    return (delta.days * 86400 + delta.seconds) * 1000 + delta.microseconds // 1000


def b64url_decode(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def typed_value(kind: str, value, tag: int) -> bytes:
    """The typed-value bytes of a value whose tag the vector states."""
    if tag < 20:
        assert kind == "number" and value == tag
        return varint(tag)
    if tag == 20:
        return varint(20) + string_bytes(value)
    if tag == 21:
        return varint(21) + msgpack(float(value) if kind == "number" and not isinstance(value, int) else value)
    if tag == 22:
        return varint(22)
    if tag == 23:
        data = bytes.fromhex(value)
        return varint(23) + varint(len(data)) + data
    if tag == 30:
        return varint(30) + varint(value)
    if tag == 31:
        return varint(31)
    if tag == 32:
        data = b64url_decode(value)
        assert base64.urlsafe_b64encode(data).decode().rstrip("=") == value
        return varint(32) + varint(len(data)) + data
    if tag == 33:
        data = b64url_decode(value)
        assert len(value) == 22 and len(data) == 16
        return varint(33) + data
    if tag == 34:
        data = msgpack(json.loads(value))
        return varint(34) + varint(len(data)) + data
    if tag == 35:
        return varint(35) + varint(iso_millis(value))
    if tag == 36:
        millis = iso_millis(value)
        assert millis < 0
        return varint(36) + msgpack(millis)
    raise ValueError(tag)


TYPED_VALUES = [
    # (name, kind, value, tag)
    ("7 is its own tag", "number", 7, 7),
    ("0 is its own tag", "number", 0, 0),
    ("19 is the largest small integer", "number", 19, 19),
    ("20 is a NonNegativeInt", "number", 20, 30),
    ("300 as a two-byte varint", "number", 300, 30),
    ("largest safe integer", "number", 2**53 - 1, 30),
    ("-1 as MessagePack", "number", -1, 21),
    ("-200 as MessagePack int16", "number", -200, 21),
    ("-2^31 as MessagePack int32", "number", -2**31, 21),
    ("1.5 as a 64-bit float", "number", 1.5, 21),
    ("2^53 is not safe: a float", "number", 2**53, 21),
    ("null", "null", None, 22),
    ("three bytes", "bytes", "010203", 23),
    ("no bytes", "bytes", "", 23),
    ("empty text", "text", "", 31),
    ("Soup reads back from base64url", "text", "Soup", 32),
    ("abc reads back from base64url", "text", "abc", 32),
    ("Tomato does not read back: a string", "text", "Tomato", 20),
    ("a valid Id", "text", "AAECAwQFBgcICQoLDA0ODw", 33),
    ("text 1 is compact JSON", "text", "1", 34),
    ("text 42 is compact JSON", "text", "42", 34),
    ("text true is compact JSON", "text", "true", 34),
    ("JSON object with a list", "text", '{"a":[1,2.5,"x"]}', 34),
    ("JSON string", "text", '"hello"', 34),
    ("text 1.0 is not compact JSON", "text", "1.0", 20),
    ("text 1e21 is not compact JSON: base64url", "text", "1e21", 32),
    ("text -0 is not compact JSON", "text", "-0", 20),
    ("a __proto__ key would be refused by the receiver", "text", '{"__proto__":1}', 20),
    ("a long string with a lone surrogate would come back changed", "text", '"\\ud800' + "a" * 60 + '"', 20),
    ("a 2024 date as milliseconds", "text", "2024-01-01T00:00:00.000Z", 35),
    ("the epoch", "text", "1970-01-01T00:00:00.000Z", 35),
    ("one millisecond before the epoch", "text", "1969-12-31T23:59:59.999Z", 36),
    ("1900 as a negative float", "text", "1900-01-01T00:00:00.000Z", 36),
    ("an ISO date without milliseconds is a string", "text", "2024-01-01T00:00:00Z", 20),
    ("non-ASCII text", "text", "crème brûlée", 20),
]

TYPED_VALUES_MALFORMED = [
    ("unknown tag 24", "18", "invalid ProtocolValueType"),
    ("unknown tag 99", "63", "invalid ProtocolValueType"),
    ("string cut short", "14" "05" "6162", "Buffer parse ended prematurely"),
    ("date beyond year 9999", "23" + varint(253402300800000).hex(), "DateIso"),
    ("negative date tag with a positive number", "24" "01", "DateIso"),
    ("Number tag with a MessagePack string", "15" "a161", "Number"),
    ("varint above 2^53 - 1", "1e" + "ff" * 7 + "1f", "NonNegativeInt"),
    ("string that is not UTF-8", "14" "01" "ff", "String"),
]


def change_record(ts: bytes, table: str, row_id: str, values, is_insert: bool, is_delete) -> bytes:
    flags = (1 if is_insert else 0) | (2 if is_delete is not None else 0) | (4 if is_delete else 0)
    out = varint(1) + ts + bytes([flags]) + string_bytes(table) + b64url_decode(row_id) + varint(len(values))
    for column, kind, value, tag in values:
        out += string_bytes(column) + typed_value(kind, value, tag)
    return out + bytes(padme(len(out)) - len(out))


# Relay responder: what our relay answers to a Request's ranges, by the same
# rules as the device's responder, with the size accounting of the builder.
ESTIMATE = {"remaining": 22, "timestamp": 30, "length": 8, "split": 800, "timestamps": 50}


class Builder:
    def __init__(self, owner, total, ranges_max):
        self.head = header(owner, RESPONSE)
        self.changes = []
        self.ranges = []
        self.total, self.ranges_max = total, ranges_max

    def messages_size(self):
        return (len(self.head) + len(timestamps_block([t for t, _ in self.changes]))
                + sum(len(varint(len(c))) + len(c) for _, c in self.changes))

    def ranges_size(self):
        if not self.ranges:
            return 0
        bounds = [b for _, b, _ in self.ranges if b is not INF]
        infinite = any(b is INF for _, b, _ in self.ranges)
        size = len(timestamps_block(bounds, infinite)) + sum(len(varint(k)) for k, _, _ in self.ranges)
        for kind, _, payload in self.ranges:
            size += 12 if kind == FINGERPRINT else len(timestamps_block(payload)) if kind == TIMESTAMPS else 0
        return size + ESTIMATE["remaining"]

    def size(self):
        return self.messages_size() + self.ranges_size()

    def cost(self, change):
        return ESTIMATE["timestamp"] + ESTIMATE["length"] + ESTIMATE["remaining"] + len(change)

    def can_split(self):
        return self.ranges_size() + ESTIMATE["split"] <= self.ranges_max

    def can_add_timestamps(self, block, message):
        y = self.ranges_size() + len(timestamps_block(block)) + ESTIMATE["timestamps"]
        if y > self.ranges_max:
            return False
        return message is None or self.messages_size() + y + self.cost(message[1]) <= self.total

    def add_message(self, message):
        self.changes.append(message)
        assert self.size() <= self.total

    def add_range(self, kind, bound, payload=None):
        assert not self.ranges or self.ranges[-1][1] is not INF
        self.ranges.append((kind, bound, payload))
        assert self.size() <= self.total

    def unwrap(self):
        out = self.head + timestamps_block([t for t, _ in self.changes])
        for _, c in self.changes:
            out += varint(len(c)) + c
        return out + ranges_bytes(self.ranges)


def respond(own, ranges, owner, total, ranges_max):
    """own: {timestamp: change}; ranges: decoded (type, bound, payload). The reply bytes or None."""
    ts = sorted(own)
    size = len(ts)
    b = Builder(owner, total, ranges_max)
    start = b.size()
    state = {"end": 0, "bound": None, "pending": False, "added": False}

    def lower_bound(begin, end, bound):
        if end == 0 or begin == end or bound is INF:
            return end
        import bisect
        i = bisect.bisect_left(ts, bound)
        return end if i >= size else i

    def skip(bound):
        if state["added"] and bound is INF:
            b.add_range(SKIP, INF)
        else:
            state["pending"] = True

    def before_non_skip():
        state["added"] = True
        if state["pending"]:
            state["pending"] = False
            b.add_range(SKIP, state["bound"])

    def add_split(begin, end, bound):
        count = end - begin
        if count < 32:
            b.add_range(TIMESTAMPS, bound, ts[begin:end])
            return
        base, extra = divmod(count, 16)
        buckets, acc = [], 0
        for i in range(16):
            acc += base + (1 if i < extra else 0)
            buckets.append(acc)
        ends = buckets if begin == 0 else [begin] + [begin + e for e in buckets]
        out, previous = [], 0
        for i, c in enumerate(ends):
            upper = bound if i == len(ends) - 1 else (ts[c] if c < size else INF)
            out.append((FINGERPRINT, upper, fingerprint(ts[previous:c])))
            previous = c
        for r in out[1:] if begin > 0 else out:
            b.add_range(*r)

    for kind, bound, payload in ranges:
        begin = state["end"]
        end = lower_bound(begin, size, bound)
        if kind == SKIP:
            skip(bound)
        elif kind == FINGERPRINT:
            if fingerprint(ts[begin:end]) == payload:
                skip(bound)
            elif b.can_split():
                before_non_skip()
                add_split(begin, end, bound)
            else:
                # No room to split: the rest of the set from this span's start, after the pending skip.
                before_non_skip()
                b.add_range(FINGERPRINT, INF, fingerprint(ts[begin:]))
                break
        else:
            theirs = set(payload)
            block, cut = [], None
            for i in range(begin, end):
                t = ts[i]
                message = None
                if t in theirs:
                    theirs.discard(t)
                else:
                    message = (t, own[t])
                if b.can_add_timestamps(block, message):
                    block.append(t)
                    if message:
                        b.add_message(message)
                else:
                    cut = (t, i)
                    break
            if cut:
                before_non_skip()
                b.add_range(TIMESTAMPS, cut[0], block)
                b.add_range(FINGERPRINT, INF, fingerprint(ts[cut[1]:]))
                break
            if theirs:
                before_non_skip()
                b.add_range(TIMESTAMPS, bound, block)
            else:
                skip(bound)
        state["end"], state["bound"] = end, bound
    return b.unwrap() if b.size() > start else None


def device_split_ranges(ts, bound=INF):
    """The ranges a device subscribes with for its set: its split of the whole index."""
    count = len(ts)
    if count < 32:
        return [(TIMESTAMPS, bound, list(ts))]
    base, extra = divmod(count, 16)
    out, previous, acc = [], 0, 0
    for i in range(16):
        acc += base + (1 if i < extra else 0)
        out.append((FINGERPRINT, bound if i == 15 else ts[acc], fingerprint(ts[previous:acc])))
        previous = acc
    return out


def ts_at(millis, counter=0, node="a1b2c3d4e5f60718"):
    return timestamp_bytes(millis, counter, node)


def request_bytes(owner, ranges, write_key=None, flag=0, changes=()):
    return (header(owner, REQUEST, write_key, flag) + timestamps_block([t for t, _ in changes])
            + b"".join(varint(len(c)) + c for _, c in changes) + ranges_bytes(ranges))


def responder_cases(owner):
    rng = random.Random(33)
    own_set = lambda n, start=1_700_000_000_000: {ts_at(start + i * 3, i % 3): framed_change(rng, 40) for i in range(n)}
    cases = []

    def case(name, own, ranges, total=1_000_000, ranges_max=30_000):
        request = request_bytes(owner, ranges, flag=1)
        reply = respond(own, ranges, owner, total, ranges_max)
        cases.append({
            "name": name,
            "input": {"own": [{"timestamp": t.hex(), "change": own[t].hex()} for t in sorted(own)],
                      "request": request.hex(), "totalMaxSize": total, "rangesMaxSize": ranges_max},
            "expected": None if reply is None else reply.hex(),
        })

    ten = own_set(10)
    ts10 = sorted(ten)
    case("same ten timestamps: nothing to say", ten, device_split_ranges(ts10))
    case("device lacks three: their changes, no ranges", ten, device_split_ranges(ts10[:7]))
    case("relay lacks two: its own list for the span", dict(list(ten.items())[:8]), device_split_ranges(ts10))
    case("empty relay answers a device's empty subscription with nothing", {}, device_split_ranges([]))
    hundred = own_set(100)
    ts100 = sorted(hundred)
    case("same hundred: every fingerprint matches", hundred, device_split_ranges(ts100))
    other = dict(hundred)
    del other[ts100[50]]
    case("one of a hundred missing on the device: split and list", hundred, device_split_ranges(sorted(other)))
    case("device with a hundred, relay empty: empty lists", {}, device_split_ranges(ts100))
    case("a thousand against a random fingerprint: sixteen fingerprints", own_set(1000),
         [(FINGERPRINT, INF, bytes(range(12)))])
    mixed = [(SKIP, ts100[20], None), (FINGERPRINT, ts100[40], fingerprint(ts100[20:40])),
             (FINGERPRINT, ts100[70], bytes(12)), (SKIP, INF, None)]
    case("skip, match, mismatch, skip: pending skip written before the list", hundred, mixed)
    case("no room to split: pending skip, then the rest from the span's start", hundred,
         [(SKIP, ts100[30], None), (FINGERPRINT, INF, bytes(12))], ranges_max=700)
    case("changes cut by the message budget: list up to the cut, then the rest", ten,
         [(TIMESTAMPS, INF, [])], total=300)
    case("equal neighbouring bounds cover nothing", ten,
         [(TIMESTAMPS, ts10[5], ts10[:5]), (SKIP, ts10[5], None), (FINGERPRINT, INF, fingerprint(ts10[5:]))])
    return cases


def random_message(rng: random.Random):
    owner = rng.randbytes(16)
    kind = rng.choice([REQUEST, RESPONSE, BROADCAST])
    nodes = [rng.randbytes(8).hex() for _ in range(rng.randint(1, 3))]

    def timestamps(n):
        out = sorted({ts_at(rng.choice([rng.randrange(2**48 - 1), rng.randrange(1_600_000_000_000, 1_600_000_100_000)]),
                            rng.choice([0, 0, 1, rng.randrange(65536)]), rng.choice(nodes)) for _ in range(n)})
        return out

    m = {"type": kind, "ownerId": owner.hex()}
    if kind == REQUEST:
        m["writeKey"] = rng.randbytes(16).hex() if rng.random() < 0.5 else None
        m["subscriptionFlag"] = rng.randrange(3)
    if kind == RESPONSE:
        m["errorCode"] = rng.randrange(5)
    m["messages"] = [{"timestamp": t.hex(), "change": framed_change(rng, rng.randrange(0, 60)).hex()}
                     for t in timestamps(rng.randrange(0, 5))]
    if kind != BROADCAST:
        ranges = []
        if rng.random() < 0.8:
            bounds = timestamps(rng.randrange(0, 5)) + [INF]
            for bound in bounds:
                k = rng.randrange(3)
                payload = rng.randbytes(12) if k == FINGERPRINT else timestamps(rng.randrange(0, 4)) if k == TIMESTAMPS else None
                ranges.append(range_json(k, bound, payload))
        m["ranges"] = ranges
    return m


def message_vectors(owner, write_key):
    t = ts_at(1_700_000_000_000, 1)
    rng = random.Random(7)
    changes = [(ts_at(1_700_000_000_000 + i, i), framed_change(rng, 30 + i)) for i in range(3)]
    as_json = lambda kind, **fields: {"type": kind, "ownerId": owner.hex(), **fields}
    changes_json = [{"timestamp": ts.hex(), "change": c.hex()} for ts, c in changes]
    items = [
        ("subscribe without write key or changes", as_json(
            REQUEST, writeKey=None, subscriptionFlag=1, messages=[],
            ranges=[range_json(TIMESTAMPS, INF, [])])),
        ("unsubscribe", as_json(REQUEST, writeKey=None, subscriptionFlag=2, messages=[], ranges=[])),
        ("request with three changes and the write key", as_json(
            REQUEST, writeKey=write_key.hex(), subscriptionFlag=0, messages=changes_json, ranges=[])),
        ("the broadcast of those changes", as_json(BROADCAST, messages=changes_json)),
        ("response with a fingerprint up to T, then skip", as_json(
            RESPONSE, errorCode=0, messages=[],
            ranges=[range_json(FINGERPRINT, t, bytes(range(12))), range_json(SKIP, INF, None)])),
        ("response with a change and a timestamps range", as_json(
            RESPONSE, errorCode=0, messages=changes_json[:1],
            ranges=[range_json(SKIP, t, None), range_json(TIMESTAMPS, INF, [c[0] for c in changes])])),
        ("response with the write-key error code", as_json(RESPONSE, errorCode=1, messages=[], ranges=[])),
        ("response with the quota error code", as_json(RESPONSE, errorCode=3, messages=[], ranges=[])),
    ]
    return [{"name": name, "input": m, "expected": message_bytes(m).hex()} for name, m in items]


def malformed_vectors(owner, write_key):
    """decodeError: the decoder's cause, or null where it reads the bytes; the relay refuses all."""
    t1, t2 = ts_at(1_700_000_000_000, 1), ts_at(1_700_000_000_005, 0)
    good = request_bytes(owner, [(TIMESTAMPS, INF, [])], flag=1)
    head = header(owner, REQUEST, None, 0)
    items = [
        ("empty message", b"", "Buffer parse ended prematurely"),
        ("owner id cut short", varint(1) + owner[:10], "Buffer parse ended prematurely"),
        ("unknown message type", varint(1) + owner + b"\x07", "Invalid MessageType"),
        ("has-write-key byte 2", varint(1) + owner + b"\x00\x02", "Invalid write key flag"),
        ("write key cut short", varint(1) + owner + b"\x00\x01" + write_key[:8], "Buffer parse ended prematurely"),
        ("subscription flag 3", varint(1) + owner + b"\x00\x00\x03\x00", "Invalid SubscriptionFlag: 3"),
        ("response error code 5", varint(1) + owner + b"\x01\x05\x00", "Invalid ProtocolErrorCode: 5"),
        ("varint above 2^53 - 1 in the count", head + b"\xff" * 7 + b"\x1f", "NonNegativeInt"),
        ("millis above the largest", head + b"\x01" + varint(2**48 - 1) + b"\x00\x01" + bytes(8) + b"\x01", "Millis"),
        ("counter above 65535", head + b"\x01\x00" + varint(65536) + b"\x01" + bytes(8) + b"\x01", "Counter"),
        ("change bytes cut short", head + timestamps_block([t1]) + varint(50) + bytes(10), "Buffer parse ended prematurely"),
        ("range type 3", head + b"\x00" + b"\x01\x03", "Invalid RangeType: 3"),
        ("fingerprint cut short", head + b"\x00" + b"\x01\x01" + bytes(5), "Buffer parse ended prematurely"),
        ("version 2 is read by nobody here", varint(2) + owner + b"\x00\x00\x00\x00", "Unsupported protocol version: 2"),
        # The decoder reads these; the relay's full check refuses them.
        ("trailing byte after the ranges", good + b"\x00", None),
        ("bounds descending within one millisecond", head + b"\x00" + ranges_bytes(
            [(SKIP, ts_at(1_700_000_000_000, 5), None), (SKIP, t1, None), (SKIP, INF, None)]), None),
        ("a response sent to the relay", header(owner, RESPONSE) + b"\x00", None),
        ("a broadcast sent to the relay", header(owner, BROADCAST) + b"\x00", None),
        ("change shorter than its nonce", head + timestamps_block([t1]) + varint(10) + bytes(10), None),
        ("change whose inner length disagrees", head + timestamps_block([t1]) + varint(27) + bytes(24) + varint(5) + bytes(2),
         None),
    ]
    return [{"name": name, "input": {"bytes": data.hex()},
             "expected": {"decodeError": cause, "relay": "version" if cause and cause.startswith("Unsupported") else "malformed"}}
            for name, data, cause in items]


VARINTS = [
    # (name, bytes, value or None for a fault, fault, canonical)
    ("0 is one byte", "00", 0, None, True),
    ("127 is one byte", "7f", 127, None, True),
    ("128 takes two", "8001", 128, None, True),
    ("1000 is e8 07", "e807", 1000, None, True),
    ("2^32", "8080808010", 2**32, None, True),
    ("largest safe integer", "ffffffffffffff0f", 2**53 - 1, None, True),
    ("eight bytes of 80 read 0", "80" * 8, 0, None, False),
    ("the reader stops after eight bytes", "80" * 8 + "05", 0, None, False),
    ("eight bytes of ff are not safe", "ff" * 8, None, "NonNegativeInt", False),
    ("2^53 is not safe", "8080808080808010", None, "NonNegativeInt", False),
    ("cut short", "80", None, "Buffer parse ended prematurely", False),
]


def varint_vectors():
    out = []
    for name, data, value, fault, canonical in VARINTS:
        if canonical:
            assert varint(value).hex() == data
        length = len(bytes.fromhex(data)) if value is not None else None
        out.append({"name": name, "input": {"bytes": data},
                    "expected": {"value": value, "length": min(length, 8) if length else length, "error": fault,
                                 "canonical": canonical}})
    return out


def timestamps_block_vectors():
    node = "a1b2c3d4e5f60718"
    other = "0000000000000001"
    items = [
        ("empty block", [], False),
        ("millis 1000, 1000, 1005, counters 0, 0, 1, one node", [(1000, 0, node), (1000, 0, node), (1005, 1, node)], False),
        ("two nodes alternating", [(1, 0, node), (2, 0, other), (3, 0, node)], False),
        ("a long run of one counter", [(i, 7, node) for i in range(200)], False),
        ("largest millis and counter", [(2**48 - 2, 65535, "ffffffffffffffff")], False),
        ("one bound and the infinite one", [(1_700_000_000_000, 3, node)], True),
        ("only the infinite bound", [], True),
    ]
    out = []
    for name, entries, infinite in items:
        ts = [timestamp_bytes(m, c, n) for m, c, n in entries]
        out.append({"name": name,
                    "input": {"timestamps": [{"millis": m, "counter": c, "nodeId": n} for m, c, n in entries],
                              "infinite": infinite},
                    "expected": timestamps_block(ts, infinite).hex()})
    return out


def typed_value_vectors():
    out = [{"name": name, "input": {"kind": kind, "value": value},
            "expected": {"tag": tag, "bytes": typed_value(kind, value, tag).hex()}}
           for name, kind, value, tag in TYPED_VALUES]
    return out


def change_record_vectors(key):
    nonce = bytes(range(100, 124))
    items = [
        ("insert with typed values", timestamp_bytes(1_700_000_000_000, 1, "a1b2c3d4e5f60718"), "recipe",
         "AAECAwQFBgcICQoLDA0ODw", [("title", "text", "Tomato soup", 20), ("servings", "number", 4, 4),
                                     ("rating", "number", 7.5, 21), ("notes", "null", None, 22),
                                     ("imageId", "text", "AAECAwQFBgcICQoLDA0ODw", 33),
                                     ("cookedAt", "text", "2024-01-01T00:00:00.000Z", 35)], True, None),
        ("delete flag set", timestamp_bytes(5, 0, "0000000000000001"), "groceryItem", "AQIDBAUGBwgJCgsMDQ4PEA",
         [], False, True),
        ("undelete flag clear", timestamp_bytes(6, 2, "0000000000000001"), "groceryItem", "AQIDBAUGBwgJCgsMDQ4PEA",
         [("quantity", "bytes", "00ff", 23)], False, False),
    ]
    out = []
    for name, ts, table, row_id, values, is_insert, is_delete in items:
        record = change_record(ts, table, row_id, values, is_insert, is_delete)
        ciphertext = xchacha20poly1305(key, nonce, record)
        out.append({
            "name": name,
            "input": {"timestamp": ts.hex(), "table": table, "id": row_id,
                      "values": [{"column": c, "kind": k, "value": v} for c, k, v, _ in values],
                      "isInsert": is_insert, "isDelete": is_delete, "key": key.hex(), "nonce": nonce.hex()},
            "expected": {"record": record.hex(), "encrypted": (nonce + varint(len(ciphertext)) + ciphertext).hex()},
        })
    return out



def main():
    self_check()

    timestamps = [
        ("one millisecond, counter 2, node id ending ff", 1, 2, "00000000000000ff"),
        ("all zero", 0, 0, "0000000000000000"),
        ("largest millis and counter", 2**48 - 2, 65535, "ffffffffffffffff"),
        ("2024-01-01 with counter 7", 1704067200000, 7, "a1b2c3d4e5f60718"),
        ("millis above 32 bits keeps its high bytes", 2**32 + 5, 256, "0123456789abcdef"),
    ]

    owner_phrases = [
        ("24-word phrase of 32 zero bytes", PUBLISHED_BIP39[6][1]),
        ("24-word phrase of 32 bytes 0x7f", PUBLISHED_BIP39[7][1]),
        ("24-word phrase void come effort", PUBLISHED_BIP39[13][1]),
        ("12-word phrase of 16 zero bytes", PUBLISHED_BIP39[0][1]),
        ("12-word phrase ozone drill grab", PUBLISHED_BIP39[10][1]),
        ("18-word phrase gravity machine north", PUBLISHED_BIP39[11][1]),
    ]

    padme_lengths = [0, 1, 2, 7, 8, 9, 10, 16, 17, 18, 31, 32, 33, 36, 63, 64, 65, 72, 100, 104, 128, 129, 144,
                     255, 256, 257, 1000, 1024, 1025, 5000, 65535, 65536, 65537, 100000, 655360, 2**32 + 1, 2**40 + 3]

    key = slip21(bip39_decode(PUBLISHED_BIP39[6][1]), ["Quenli", "OwnerEncryptionKey"])
    nonce = bytes(range(24))
    records = [
        ("100-byte record padded to 104", bytes((i * 7) & 0xFF for i in range(100))),
        ("64-byte record needs no padding", bytes(range(64))),
        ("9-byte record padded to 10", b"sorbel-v1"),
        ("empty record", b""),
    ]

    fingerprint_sets = [
        ("empty set", []),
        ("one timestamp", [timestamp_bytes(1, 2, "00000000000000ff")]),
        ("three timestamps", [timestamp_bytes(1704067200000 + i, i, "a1b2c3d4e5f60718") for i in range(3)]),
        ("the same timestamp twice cancels out", [timestamp_bytes(5, 0, "0000000000000001")] * 2),
    ]

    secret = bip39_decode(PUBLISHED_BIP39[6][1])
    protocol_owner = slip21(secret, ["Quenli", "OwnerIdBytes"])[:16]
    protocol_write_key = slip21(secret, ["Quenli", "OwnerWriteKey"])[:16]

    vectors = {
        "about": (
            "Shared test vectors of the device sync, version 1. Byte values are lower-case hex. "
            "timestampBytes: a timestamp and its 16 bytes. slip21: SLIP-0021 key of a secret at a path. "
            "bip39: entropy and its English phrase. owner: a recovery phrase and the owner derived from its entropy. "
            "fingerprint: the XOR of the first 12 bytes of SHA-256 of each 16-byte timestamp. padme: a length and its padded length. encryptedChange: a change record, zero-padded to its padded "
            "length and sealed with XChaCha20-Poly1305 (no associated data) under key and nonce; expected is "
            "ciphertext followed by the 16-byte tag. "
            "Relay messages: varint (bytes read as a value, or the decoding fault), timestampsBlock, typedValue "
            "(a value and its tag and bytes), typedValueMalformed, changeRecord (a change, its padded record and "
            "its EncryptedDbChange under key and nonce), message and randomMessage (a message as JSON, null bounds "
            "being the infinite one, and its bytes), malformedMessage (bytes, the decoder's fault or null where it "
            "reads them, and what the relay does), responder (the relay's stored changes, a Request, the size "
            "budgets and the relay's Response, or null for no answer). Generated by vectors/make_sync_v1.py."
        ),
        "timestampBytes": [
            {"name": name, "input": {"millis": m, "counter": c, "nodeId": n}, "expected": timestamp_bytes(m, c, n).hex()}
            for name, m, c, n in timestamps
        ],
        "slip21": [
            {"name": "published: " + (" / ".join(path) or "master node"), "input": {"secret": SLIP21_SEED, "path": path},
             "expected": expected}
            for path, expected in PUBLISHED_SLIP21
        ] + [
            {"name": "owner id path of 32 zero bytes", "input": {"secret": "00" * 32, "path": ["Quenli", "OwnerIdBytes"]},
             "expected": slip21(bytes(32), ["Quenli", "OwnerIdBytes"]).hex()},
            {"name": "numeric label is written as decimal text", "input": {"secret": "01" * 16, "path": ["Quenli", 42]},
             "expected": slip21(b"\x01" * 16, ["Quenli", "42"]).hex()},
        ],
        "bip39": [
            {"name": f"published {len(e) // 2}-byte {p.split(' ')[0]} ... {p.split(' ')[-1]}", "input": {"entropy": e},
             "expected": p}
            for e, p in PUBLISHED_BIP39
        ],
        "owner": [owner_vector(name, phrase) for name, phrase in owner_phrases],
        "fingerprint": [
            {"name": name, "input": {"timestamps": [t.hex() for t in ts]}, "expected": fingerprint(ts).hex()}
            for name, ts in fingerprint_sets
        ],
        "padme": [{"name": f"length {n}", "input": {"length": n}, "expected": padme(n)} for n in padme_lengths],
        "encryptedChange": [
            {
                "name": name,
                "input": {"key": key.hex(), "nonce": nonce.hex(), "record": record.hex()},
                "expected": xchacha20poly1305(key, nonce, record + bytes(padme(len(record)) - len(record))).hex(),
            }
            for name, record in records
        ],
        "varint": varint_vectors(),
        "timestampsBlock": timestamps_block_vectors(),
        "typedValue": typed_value_vectors(),
        "typedValueMalformed": [{"name": n, "input": {"bytes": b}, "expected": {"error": e}}
                                for n, b, e in TYPED_VALUES_MALFORMED],
        "changeRecord": change_record_vectors(key),
        "message": message_vectors(protocol_owner, protocol_write_key),
        "malformedMessage": malformed_vectors(protocol_owner, protocol_write_key),
        "randomMessage": [{"name": f"seeded random message {i}", "input": m, "expected": message_bytes(m).hex()}
                          for i, m in enumerate(random_message(random.Random(1000 + i)) for i in range(50))],
        "responder": responder_cases(protocol_owner),
    }
    OUT.write_text(json.dumps(vectors, indent=2) + "\n")
    print(f"wrote {OUT.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
