#!/usr/bin/python3
"""Issues access files for tests and demos, independently of the program's own code.

The key is scrypt of the user name (trimmed, lower-cased) under a random salt, the payload is
sealed with the NaCl secret box, and the decoded sealed bytes are signed by `ssh-keygen -Y sign`
with the given signing key.

  issue_access.py --signing-key KEY --username ana --host 127.0.0.1 --port 2222 \
      --fingerprint SHA256:... --private-key id_ed25519 --certificate id_ed25519-cert.pub \
      --remote-path /srv/ana --direction both --out ana.zantra [--n 1024 --r 8 --p 1]

Options to make malformed files for tests: --set FIELD=JSON (payload field, raw JSON),
--drop FIELD, --payload-text FILE (the plaintext as is), --envelope-set FIELD=JSON,
--sealed-wrap N (line breaks in the Base64), --sealed-around TEXT, --truncate-sealed N, --namespace, --hashalg,
--kdf-name.

  issue_access.py scrypt --password P --salt-hex HEX --n 1 --r 1 --p 1 [--length 32]
prints the scrypt output in hex (RFC 7914, computed here in Python when hashlib refuses).
"""

import argparse
import base64
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

import nacl.secret

DEFAULT_NAMESPACE = "pacotes@transfer.mirovel.com"
PAYLOAD_FIELDS = ["share_id", "label", "folder_name", "direction", "issued_at", "expires_at", "endpoints",
                  "host_key_fingerprint", "username", "remote_path", "private_key", "certificate"]


def _salsa20_8(block):
    def rotl(v, n):
        return ((v << n) | (v >> (32 - n))) & 0xFFFFFFFF

    b = list(struct.unpack("<16I", block))
    x = b[:]
    for _ in range(4):
        for (t, a, c, n) in ((4, 0, 12, 7), (8, 4, 0, 9), (12, 8, 4, 13), (0, 12, 8, 18),
                             (9, 5, 1, 7), (13, 9, 5, 9), (1, 13, 9, 13), (5, 1, 13, 18),
                             (14, 10, 6, 7), (2, 14, 10, 9), (6, 2, 14, 13), (10, 6, 2, 18),
                             (3, 15, 11, 7), (7, 3, 15, 9), (11, 7, 3, 13), (15, 11, 7, 18),
                             (1, 0, 3, 7), (2, 1, 0, 9), (3, 2, 1, 13), (0, 3, 2, 18),
                             (6, 5, 4, 7), (7, 6, 5, 9), (4, 7, 6, 13), (5, 4, 7, 18),
                             (11, 10, 9, 7), (8, 11, 10, 9), (9, 8, 11, 13), (10, 9, 8, 18),
                             (12, 15, 14, 7), (13, 12, 15, 9), (14, 13, 12, 13), (15, 14, 13, 18)):
            x[t] ^= rotl((x[a] + x[c]) & 0xFFFFFFFF, n)
    return struct.pack("<16I", *[(x[i] + b[i]) & 0xFFFFFFFF for i in range(16)])


def _block_mix(blocks, r):
    x = blocks[2 * r - 1]
    y = []
    for b in blocks:
        x = _salsa20_8(bytes(p ^ q for p, q in zip(x, b)))
        y.append(x)
    return y[0::2] + y[1::2]


def _ro_mix(data, n, r):
    x = [data[i * 64:(i + 1) * 64] for i in range(2 * r)]
    v = []
    for _ in range(n):
        v.append(x)
        x = _block_mix(x, r)
    for _ in range(n):
        j = struct.unpack("<Q", x[2 * r - 1][:8])[0] % n
        x = _block_mix([bytes(p ^ q for p, q in zip(a, b)) for a, b in zip(x, v[j])], r)
    return b"".join(x)


def scrypt_reference(password, salt, n, r, p, length=32):
    """RFC 7914 written out, for the parameters hashlib refuses (n = 1)."""
    b = hashlib.pbkdf2_hmac("sha256", password, salt, 1, p * 128 * r)
    mixed = b"".join(_ro_mix(b[i * 128 * r:(i + 1) * 128 * r], n, r) for i in range(p))
    return hashlib.pbkdf2_hmac("sha256", password, mixed, 1, length)


def scrypt(password, salt, n, r, p, length=32):
    if n < 2:
        return scrypt_reference(password, salt, n, r, p, length)
    return hashlib.scrypt(password, salt=salt, n=n, r=r, p=p, maxmem=2 ** 31 - 1, dklen=length)


def normalized_user_name(name):
    return name.strip().lower()


def read_text(path):
    with open(path, "r", encoding="utf-8") as f:
        return f.read()


def build_payload(args):
    payload = {
        "share_id": args.share_id,
        "label": args.label,
        "folder_name": args.folder_name,
        "direction": args.direction,
        "issued_at": args.issued_at,
        "expires_at": args.expires_at,
        "endpoints": [{"host": h, "port": p} for h, p in zip(args.host, args.port)],
        "host_key_fingerprint": args.fingerprint,
        "username": args.payload_username if args.payload_username is not None else normalized_user_name(args.username),
        "remote_path": args.remote_path,
        "private_key": read_text(args.private_key) if args.private_key else "",
        "certificate": read_text(args.certificate).strip() if args.certificate else "",
    }
    for item in args.set or []:
        key, _, value = item.partition("=")
        payload[key] = json.loads(value)
    for key in args.drop or []:
        payload.pop(key, None)
    return json.dumps(payload, ensure_ascii=False).encode("utf-8")


def sign(sealed, signing_key, namespace, hashalg):
    with tempfile.TemporaryDirectory() as tmp:
        message = os.path.join(tmp, "sealed")
        with open(message, "wb") as f:
            f.write(sealed)
        subprocess.run(["ssh-keygen", "-q", "-Y", "sign", "-f", signing_key, "-n", namespace,
                        "-O", "hashalg=" + hashalg, message], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        with open(message + ".sig", "r", encoding="ascii") as f:
            return f.read()


def issue(args):
    if args.payload_text:
        with open(args.payload_text, "rb") as f:
            plaintext = f.read()
    else:
        plaintext = build_payload(args)
    salt = os.urandom(16)
    key = scrypt(normalized_user_name(args.username).encode("utf-8"), salt, args.n, args.r, args.p)
    box = nacl.secret.SecretBox(key).encrypt(plaintext, os.urandom(24))  # nonce, tag, ciphertext
    sealed = salt + bytes(box)
    if args.truncate_sealed is not None:
        sealed = sealed[:args.truncate_sealed]
    sealed_text = base64.b64encode(sealed).decode("ascii")
    if args.sealed_wrap:
        w = args.sealed_wrap
        sealed_text = "\n".join(sealed_text[i:i + w] for i in range(0, len(sealed_text), w))
    if args.sealed_around:
        sealed_text = args.sealed_around + sealed_text + args.sealed_around
    envelope = {
        "format": "zantra",
        "version": 2,
        "kdf": {"name": args.kdf_name, "n": args.n, "r": args.r, "p": args.p},
        "sealed": sealed_text,
        "signature": sign(sealed, args.signing_key, args.namespace, args.hashalg),
    }
    for item in args.envelope_set or []:
        key, _, value = item.partition("=")
        envelope[key] = json.loads(value)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(envelope, f, ensure_ascii=False, indent=2)
        f.write("\n")


def main(argv):
    if argv and argv[0] == "scrypt":
        parser = argparse.ArgumentParser(prog="issue_access.py scrypt")
        parser.add_argument("--password", required=True)
        parser.add_argument("--salt-hex", required=True)
        parser.add_argument("--n", type=int, required=True)
        parser.add_argument("--r", type=int, required=True)
        parser.add_argument("--p", type=int, required=True)
        parser.add_argument("--length", type=int, default=32)
        parser.add_argument("--reference", action="store_true", help="always the Python RFC 7914 code")
        a = parser.parse_args(argv[1:])
        f = scrypt_reference if a.reference else scrypt
        print(f(a.password.encode("utf-8"), bytes.fromhex(a.salt_hex), a.n, a.r, a.p, a.length).hex())
        return 0

    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--signing-key", required=True)
    parser.add_argument("--username", required=True, help="as the recipient types it; the key derives from it")
    parser.add_argument("--payload-username", help="the payload's username (default: the normalized --username)")
    parser.add_argument("--host", action="append", default=[])
    parser.add_argument("--port", action="append", type=int, default=[])
    parser.add_argument("--fingerprint", default="SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
    parser.add_argument("--private-key")
    parser.add_argument("--certificate")
    parser.add_argument("--remote-path", default="/")
    parser.add_argument("--direction", default="both")
    parser.add_argument("--share-id", default="share-1")
    parser.add_argument("--label", default="Acesso de teste")
    parser.add_argument("--folder-name", default="Material")
    parser.add_argument("--issued-at", default="2026-01-01T00:00:00Z")
    parser.add_argument("--expires-at", default="2099-01-01T00:00:00Z")
    parser.add_argument("--out", required=True)
    parser.add_argument("--n", type=int, default=131072)
    parser.add_argument("--r", type=int, default=8)
    parser.add_argument("--p", type=int, default=1)
    parser.add_argument("--kdf-name", default="scrypt")
    parser.add_argument("--namespace", default=DEFAULT_NAMESPACE)
    parser.add_argument("--hashalg", default="sha512", choices=["sha256", "sha512"])
    parser.add_argument("--set", action="append", metavar="FIELD=JSON")
    parser.add_argument("--drop", action="append", metavar="FIELD")
    parser.add_argument("--payload-text", metavar="FILE")
    parser.add_argument("--envelope-set", action="append", metavar="FIELD=JSON")
    parser.add_argument("--sealed-wrap", type=int, metavar="N")
    parser.add_argument("--sealed-around", metavar="TEXT", help="white space put around the Base64 text")
    parser.add_argument("--truncate-sealed", type=int, metavar="BYTES", help="cut the sealed bytes before signing")
    args = parser.parse_args(argv)
    if len(args.host) != len(args.port):
        parser.error("give one --port per --host")
    issue(args)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
