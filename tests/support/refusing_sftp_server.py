#!/usr/bin/python3
"""An SFTP server for tests that refuses chosen WRITE requests.

Started by sshd as the "sftp" subsystem (testbed.py --sftp-server), it relays between the
client (stdin/stdout) and OpenSSH's sftp-server. A WRITE to a file whose path ends with the
rule's suffix and whose range covers the rule's offset is answered with SSH_FX_FAILURE and
not passed on, so the bytes of that request never reach the file while later writes do.

  refusing_sftp_server.py RULE_FILE

RULE_FILE holds JSON {"name_suffix": TEXT, "offset": N, "times": K}: at most K refusals in
all, counted across every session in RULE_FILE + ".fired". No rule file: a plain relay.
With "hold_until_offset": M in the rule, a refusal is held back until the server has answered
the write (to the same file) that covers offset M: every write up to there has then landed
behind the refused one before the client learns of the refusal.
"""

import json
import os
import struct
import subprocess
import sys
import threading

SFTP_SERVER = "/usr/lib/openssh/sftp-server"
OPEN, WRITE, STATUS, HANDLE = 3, 6, 101, 102
FAILURE = 4


def read_exact(stream, n):
    data = b""
    while len(data) < n:
        piece = stream.read(n - len(data))
        if not piece:
            return None
        data += piece
    return data


def read_packet(stream):
    head = read_exact(stream, 4)
    if head is None:
        return None
    (length,) = struct.unpack(">I", head)
    return read_exact(stream, length)


def sftp_string(packet, at):
    (n,) = struct.unpack(">I", packet[at:at + 4])
    return packet[at + 4:at + 4 + n], at + 4 + n


def load_rule(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def take_refusal(rule_path, rule):
    fired_path = rule_path + ".fired"
    try:
        with open(fired_path) as f:
            fired = int(f.read() or 0)
    except OSError:
        fired = 0
    if fired >= rule.get("times", 1):
        return False
    with open(fired_path, "w") as f:
        f.write(str(fired + 1))
    return True


def main():
    rule_path = sys.argv[1] if len(sys.argv) > 1 else ""
    rule = load_rule(rule_path) if rule_path else None
    server = subprocess.Popen([SFTP_SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    client_in = sys.stdin.buffer
    client_out = sys.stdout.buffer
    out_lock = threading.Lock()
    open_paths = {}  # request id -> path of an OPEN
    handle_paths = {}  # handle -> path
    maps_lock = threading.Lock()
    # A refusal held back: the handle it refused on, its reply, and the request id of the write
    # whose answer releases it once that write has come.
    held = {"handle": None, "reply": None, "release_id": None}

    def to_client(packet):
        with out_lock:
            client_out.write(struct.pack(">I", len(packet)) + packet)
            client_out.flush()

    def replies():
        while True:
            packet = read_packet(server.stdout)
            if packet is None:
                break
            if packet[0] == HANDLE:
                (rid,) = struct.unpack(">I", packet[1:5])
                handle, _ = sftp_string(packet, 5)
                with maps_lock:
                    path = open_paths.pop(rid, None)
                    if path is not None:
                        handle_paths[handle] = path
            to_client(packet)
            if packet[0] == STATUS:
                (rid,) = struct.unpack(">I", packet[1:5])
                with maps_lock:
                    if held["reply"] is not None and held["release_id"] == rid:
                        to_client(held["reply"])
                        held.update(handle=None, reply=None, release_id=None)
        os._exit(0)

    threading.Thread(target=replies, daemon=True).start()
    while True:
        packet = read_packet(client_in)
        if packet is None:
            break
        kind = packet[0]
        if kind == OPEN:
            (rid,) = struct.unpack(">I", packet[1:5])
            path, _ = sftp_string(packet, 5)
            with maps_lock:
                open_paths[rid] = path
        elif kind == WRITE and rule is not None:
            (rid,) = struct.unpack(">I", packet[1:5])
            handle, at = sftp_string(packet, 5)
            (offset,) = struct.unpack(">Q", packet[at:at + 8])
            data, _ = sftp_string(packet, at + 8)
            with maps_lock:
                path = handle_paths.get(handle, b"")
            target = rule["offset"]
            if (path.decode(errors="replace").endswith(rule["name_suffix"])
                    and offset <= target < offset + len(data) and take_refusal(rule_path, rule)):
                message = b"refused for the test"
                reply = (struct.pack(">BII", STATUS, rid, FAILURE) + struct.pack(">I", len(message))
                         + message + struct.pack(">I", 0))
                if "hold_until_offset" in rule:
                    with maps_lock:
                        held.update(handle=handle, reply=reply, release_id=None)
                else:
                    to_client(reply)
                continue
            hold = rule.get("hold_until_offset")
            if hold is not None and offset <= hold < offset + len(data):
                # Marked before it goes on, so that its answer cannot pass unseen.
                with maps_lock:
                    if held["reply"] is not None and held["handle"] == handle:
                        held["release_id"] = rid
        server.stdin.write(struct.pack(">I", len(packet)) + packet)
        server.stdin.flush()
    server.stdin.close()
    server.wait()


if __name__ == "__main__":
    main()
