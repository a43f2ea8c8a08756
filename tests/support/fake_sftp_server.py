#!/usr/bin/python3
"""A misbehaving SFTP server, run by the test sshd as its "sftp" subsystem.

  fake_sftp_server.py DIR

It answers INIT with VERSION 3 (or, when DIR/version holds a number, with that version)
and then answers each request by the path it names:
  STAT "ok"            ATTRS with a size of 1
  STAT "unknown-id"    STATUS for a request id never sent
  STAT "wrong-type"    HANDLE where ATTRS or STATUS belong
  STAT "oversize"      a packet length of 16 MiB
  STAT "garbage"       a STATUS packet cut short
  STAT "exit"          ends the program (the channel closes)
  OPEN any path        HANDLE "h"; then READ answers more data than asked
Anything else gets STATUS 8 (unsupported).
"""

import os
import struct
import sys

inp = sys.stdin.buffer
out = sys.stdout.buffer


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(payload):
    out.write(struct.pack(">I", len(payload)) + payload)
    out.flush()


def string(b):
    return struct.pack(">I", len(b)) + b


def status(req_id, code, text=b""):
    send(struct.pack(">BII", 101, req_id, code) + string(text) + string(b""))


def main():
    version = 3
    try:
        with open(os.path.join(sys.argv[1], "version")) as f:
            version = int(f.read().strip())
    except (IndexError, OSError, ValueError):
        pass
    while True:
        length = struct.unpack(">I", read_exact(4))[0]
        packet = read_exact(length)
        kind = packet[0]
        if kind == 1:  # INIT
            send(struct.pack(">BI", 2, version))
            continue
        req_id = struct.unpack(">I", packet[1:5])[0]
        body = packet[5:]
        if kind == 17:  # STAT
            path = body[4:4 + struct.unpack(">I", body[:4])[0]]
            if path == b"ok":
                send(struct.pack(">BIIQ", 105, req_id, 1, 1))
            elif path == b"unknown-id":
                status(req_id + 1000, 0)
            elif path == b"wrong-type":
                send(struct.pack(">BI", 102, req_id) + string(b"h"))
            elif path == b"oversize":
                out.write(struct.pack(">I", 16 << 20) + b"\x65")
                out.flush()
            elif path == b"garbage":
                send(struct.pack(">BI", 101, req_id) + b"\x00")
            elif path == b"exit":
                sys.exit(0)
            else:
                status(req_id, 8)
        elif kind == 3:  # OPEN
            send(struct.pack(">BI", 102, req_id) + string(b"h"))
        elif kind == 5:  # READ: handle, offset, length
            handle_len = struct.unpack(">I", body[:4])[0]
            asked = struct.unpack(">I", body[4 + handle_len + 8:4 + handle_len + 12])[0]
            send(struct.pack(">BI", 103, req_id) + string(b"x" * (asked + 1)))
        else:
            status(req_id, 8)


main()
