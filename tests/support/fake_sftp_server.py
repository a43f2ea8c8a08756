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
  OPENDIR ".../endless"  a folder whose READDIR answers batches of names for ever (it gives
                       up, with end-of-list, only far beyond any sane client's bound)
  OPENDIR ".../loop"   a folder holding a file and "loop" itself, as a server that follows
                       a link to the folder's own parent would list it (it ends at 400 levels)
  STAT or OPENDIR ".../silent"  never answered, as a folder on a dead network mount would
                       be (the server still answers keepalives); the file DIR/silent-asked
                       is written once the request has arrived
  STAT or OPENDIR ".../stalled"  never answered, and the server reads nothing more, as one
                       whose processes were all stopped: sshd confirms the channel's close only
                       once its subsystem has ended, so that confirmation never comes either.
                       A line is added to DIR/stalled-asked once the request has arrived; the
                       program ends with its parent (the connection's sshd)
  OPENDIR ".../wide-<F>x<E>"  F sub-folders d000000.., each listing E files f000000..; made up
                       on the spot, no disk; every such OPENDIR is logged as a line to DIR/wide-listed
  OPENDIR anything else  an empty folder
  CLOSE any handle     STATUS 0
Anything else gets STATUS 8 (unsupported).
"""

import ctypes
import os
import re
import signal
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


PR_SET_PDEATHSIG = 1
DIR_PERMISSIONS = 0o40755
ENDLESS_BATCH = 4000
ENDLESS_GIVES_UP_AFTER = 1_500_000
LOOP_GIVES_UP_AT_DEPTH = 400


def name_entry(name, attrs):
    return string(name) + string(b"") + attrs


def folder_attrs():
    return struct.pack(">II", 4, DIR_PERMISSIONS)


def file_attrs(size):
    return struct.pack(">IQ", 1, size)


def names(req_id, entries):
    send(struct.pack(">BII", 104, req_id, len(entries)) + b"".join(entries))


# Open folders by handle: [kind, names sent so far, depth]; a wide folder holds its names in
# place of the depth.
folders = {}
opened_folders = [0]
ENDLESS_ENTRIES = [name_entry(b"e", struct.pack(">I", 0))] * ENDLESS_BATCH


WIDE_NAME = re.compile(rb"wide-(\d+)x(\d+)")
WIDE_BATCH = 1000


def wide_entries(path):
    """The names of a wide folder or of one of its sub-folders; None for any other path."""
    parts = path.rstrip(b"/").split(b"/")
    wide = WIDE_NAME.fullmatch(parts[-1])
    if wide:
        return [name_entry(b"d%06d" % i, folder_attrs()) for i in range(int(wide[1]))]
    wide = WIDE_NAME.fullmatch(parts[-2]) if len(parts) > 1 else None
    if wide:
        return [name_entry(b"f%06d" % i, file_attrs(1)) for i in range(int(wide[2]))]
    return None


def read_wide_folder(req_id, state):
    _, sent, entries = state
    if sent < len(entries):
        state[1] += WIDE_BATCH
        names(req_id, entries[sent:sent + WIDE_BATCH])
    else:
        status(req_id, 1, b"End of file")


def open_folder(req_id, path):
    opened_folders[0] += 1
    handle = b"d%d" % opened_folders[0]
    last = path.rstrip(b"/").rsplit(b"/", 1)[-1]
    folders[handle] = [last, 0, path.count(b"/") + 1]
    wide = wide_entries(path)
    if wide is not None:
        folders[handle] = [b"wide", 0, wide]
        with open(os.path.join(sys.argv[1], "wide-listed"), "ab") as log:
            log.write(path + b"\n")
    send(struct.pack(">BI", 102, req_id) + string(handle))


def read_folder(req_id, handle):
    state = folders.get(handle)
    if state is None:
        status(req_id, 4, b"bad handle")
        return
    if state[0] == b"wide":
        read_wide_folder(req_id, state)
        return
    kind, sent, depth = state
    if kind == b"endless" and sent < ENDLESS_GIVES_UP_AFTER:
        state[1] += ENDLESS_BATCH
        names(req_id, ENDLESS_ENTRIES)
    elif kind == b"loop" and sent == 0 and depth < LOOP_GIVES_UP_AT_DEPTH:
        state[1] = 1
        names(req_id, [name_entry(b".", folder_attrs()), name_entry(b"..", folder_attrs()),
                       name_entry(b"loop", folder_attrs()), name_entry(b"file", file_attrs(1))])
    else:
        status(req_id, 1, b"End of file")


def first_string(body):
    return body[4:4 + struct.unpack(">I", body[:4])[0]]


def is_silent(path):
    return path.rstrip(b"/").rsplit(b"/", 1)[-1] == b"silent"


def is_stalled(path):
    return path.rstrip(b"/").rsplit(b"/", 1)[-1] == b"stalled"


def stall():
    with open(os.path.join(sys.argv[1], "stalled-asked"), "a") as f:
        f.write("asked\n")
    # Ends with the connection's sshd, without reading its input meanwhile: the kernel sends
    # SIGTERM once the parent is gone (checked once more in case it went before the request).
    parent = os.getppid()
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    if os.getppid() != parent:
        sys.exit(0)
    while True:
        signal.pause()


def tell_silent_asked():
    with open(os.path.join(sys.argv[1], "silent-asked"), "w") as f:
        f.write("asked\n")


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
            if is_silent(path):
                tell_silent_asked()
            elif is_stalled(path):
                stall()
            elif path == b"ok":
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
        elif kind == 11:  # OPENDIR
            if is_silent(first_string(body)):
                tell_silent_asked()
            elif is_stalled(first_string(body)):
                stall()
            else:
                open_folder(req_id, first_string(body))
        elif kind == 12:  # READDIR
            read_folder(req_id, first_string(body))
        elif kind == 4:  # CLOSE
            folders.pop(first_string(body), None)
            status(req_id, 0)
        elif kind == 3:  # OPEN
            send(struct.pack(">BI", 102, req_id) + string(b"h"))
        elif kind == 5:  # READ: handle, offset, length
            handle_len = struct.unpack(">I", body[:4])[0]
            asked = struct.unpack(">I", body[4 + handle_len + 8:4 + handle_len + 12])[0]
            send(struct.pack(">BI", 103, req_id) + string(b"x" * (asked + 1)))
        else:
            status(req_id, 8)


main()
