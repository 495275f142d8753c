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

    vectors = {
        "about": (
            "Shared test vectors of the device sync, version 1. Byte values are lower-case hex. "
            "timestampBytes: a timestamp and its 16 bytes. slip21: SLIP-0021 key of a secret at a path. "
            "bip39: entropy and its English phrase. owner: a recovery phrase and the owner derived from its entropy. "
            "fingerprint: the XOR of the first 12 bytes of SHA-256 of each 16-byte timestamp. padme: a length and its padded length. encryptedChange: a change record, zero-padded to its padded "
            "length and sealed with XChaCha20-Poly1305 (no associated data) under key and nonce; expected is "
            "ciphertext followed by the 16-byte tag. Generated by vectors/make_sync_v1.py."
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
    }
    OUT.write_text(json.dumps(vectors, indent=2) + "\n")
    print(f"wrote {OUT.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
