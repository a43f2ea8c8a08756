#!/usr/bin/python3
"""An SFTP server for tests that stays on after its client's input has ended.

Started by sshd as the "sftp" subsystem (testbed.py --sftp-server), it serves through
OpenSSH's sftp-server. Once the client's input has ended (the channel's EOF), it creates
GATE + ".reached" and ends only when GATE exists (or GATE's folder is gone). sshd answers a
channel's close with its own only after the subsystem has ended, so the test decides when
that answer leaves.

  lingering_sftp_server.py GATE
"""

import os
import subprocess
import sys
import time

SFTP_SERVER = "/usr/lib/openssh/sftp-server"


def main():
    gate = sys.argv[1]
    # The server reads the client's input and writes its answers itself, until that input ends.
    subprocess.run([SFTP_SERVER], check=False)
    with open(gate + ".reached", "w"):
        pass
    while not os.path.exists(gate) and os.path.isdir(os.path.dirname(gate)):
        time.sleep(0.01)


if __name__ == "__main__":
    main()
