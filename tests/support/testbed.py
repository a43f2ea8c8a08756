#!/usr/bin/python3
"""A throw-away OpenSSH server on 127.0.0.1 for the tests and benchmarks.

  testbed.py start --dir DIR [--principal NAME] [--expired] [--ecdsa-only] [--sftp-server CMD]
                   [--json-out FILE]
      Generates, inside DIR: an ed25519 host key (or only an ECDSA one), a user CA, a user
      key and its certificate (principal: the current user unless --principal is given;
      --expired makes one whose validity ended in 2020), an sshd_config on a free port, then
      starts /usr/sbin/sshd -D -e (with CMD as the "sftp" subsystem instead of internal-sftp
      when given) and waits until it sends its version line. Prints one JSON
      object (and writes it to --json-out): host, port, pid, user, fingerprint, dir,
      host_key_pub, user_key, user_cert, ca_key, sshd_config, log.
  testbed.py stop --pid PID
      Ends that sshd (SIGTERM, then SIGKILL after 5 s) and waits for it.

Works as root (then /run/sshd is made when missing) and as any other user: the server then
only admits that user, which is who the certificate is made for.
"""

import argparse
import getpass
import json
import os
import signal
import socket
import subprocess
import sys
import time

from process_table import process_running

SSHD = "/usr/sbin/sshd"
KEYGEN = "/usr/bin/ssh-keygen"


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_keys(d, principal, expired, ecdsa_only):
    paths = {
        "host_key": os.path.join(d, "host_ecdsa_key" if ecdsa_only else "host_ed25519_key"),
        "ca_key": os.path.join(d, "user_ca"),
        "user_key": os.path.join(d, "user_key"),
    }
    for p in paths.values():
        for f in (p, p + ".pub"):
            if os.path.exists(f):
                os.remove(f)
    host_type = ["-t", "ecdsa", "-b", "256"] if ecdsa_only else ["-t", "ed25519"]
    run([KEYGEN, "-q", *host_type, "-N", "", "-C", "testbed-host", "-f", paths["host_key"]])
    run([KEYGEN, "-q", "-t", "ed25519", "-N", "", "-C", "testbed-ca", "-f", paths["ca_key"]])
    run([KEYGEN, "-q", "-t", "ed25519", "-N", "", "-C", "testbed-user", "-f", paths["user_key"]])
    validity = ["-V", "20200101:20200102"] if expired else ["-V", "-5m:+1d"]
    run([KEYGEN, "-q", "-s", paths["ca_key"], "-I", "testbed-user", "-n", principal, *validity,
         paths["user_key"] + ".pub"])
    paths["user_cert"] = paths["user_key"] + "-cert.pub"
    return paths


def fingerprint(pub_path):
    out = subprocess.run([KEYGEN, "-lf", pub_path], check=True, capture_output=True, text=True).stdout
    return out.split()[1]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_config(d, port, paths, sftp_server):
    config = os.path.join(d, "sshd_config")
    lines = [
        f"Port {port}",
        "ListenAddress 127.0.0.1",
        f"HostKey {paths['host_key']}",
        f"PidFile {os.path.join(d, 'sshd.pid')}",
        f"TrustedUserCAKeys {paths['ca_key']}.pub",
        "AuthorizedKeysFile none",
        "PubkeyAuthentication yes",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "PermitRootLogin prohibit-password",
        "UsePAM no",
        "StrictModes no",
        "MaxStartups 100:30:200",
        f"Subsystem sftp {sftp_server or 'internal-sftp'}",
        "LogLevel VERBOSE",
    ]
    with open(config, "w") as f:
        f.write("\n".join(lines) + "\n")
    return config


def wait_for_banner(port, proc, deadline):
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.settimeout(2)
                if s.recv(64).startswith(b"SSH-2.0-"):
                    return True
        except OSError:
            time.sleep(0.05)
    return False


def start(args):
    d = os.path.abspath(args.dir)
    os.makedirs(d, exist_ok=True)
    if os.geteuid() == 0:
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    user = getpass.getuser()
    paths = make_keys(d, args.principal or user, args.expired, args.ecdsa_only)
    log_path = os.path.join(d, "sshd.log")
    # Another process may take the chosen port before sshd binds it: try a few ports.
    for _ in range(10):
        port = free_port()
        config = write_config(d, port, paths, args.sftp_server)
        log = open(log_path, "ab")
        proc = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, start_new_session=True)
        log.close()
        if wait_for_banner(port, proc, time.monotonic() + 15):
            break
        stop_pid(proc.pid)
    else:
        sys.exit("testbed: sshd did not start; see " + log_path)
    info = {
        "host": "127.0.0.1",
        "port": port,
        "pid": proc.pid,
        "user": user,
        "fingerprint": fingerprint(paths["host_key"] + ".pub"),
        "dir": d,
        "host_key_pub": paths["host_key"] + ".pub",
        "user_key": paths["user_key"],
        "user_cert": paths["user_cert"],
        "ca_key": paths["ca_key"],
        "sshd_config": config,
        "log": log_path,
    }
    text = json.dumps(info)
    if args.json_out:
        with open(args.json_out, "w") as f:
            f.write(text + "\n")
    print(text, flush=True)


def stop_pid(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                return
        except ChildProcessError:
            # Not our child (started by an earlier call): poll until it is gone. An ended
            # process that its new parent has not reaped yet counts as gone.
            if not process_running(pid):
                return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def main():
    parser = argparse.ArgumentParser(description="throw-away sshd for tests")
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("start")
    s.add_argument("--dir", required=True)
    s.add_argument("--principal")
    s.add_argument("--expired", action="store_true")
    s.add_argument("--ecdsa-only", action="store_true")
    s.add_argument("--sftp-server")
    s.add_argument("--json-out")
    t = sub.add_parser("stop")
    t.add_argument("--pid", type=int, required=True)
    args = parser.parse_args()
    if args.command == "start":
        start(args)
    else:
        stop_pid(args.pid)


if __name__ == "__main__":
    main()
