#!/usr/bin/python3
"""A demo on this machine: a private sshd on 127.0.0.1 and an access file for it.

  demo_setup.py start --dir DIR --signing-key KEY
      Inside DIR (an empty folder): starts a throw-away sshd (tests/support/testbed.py: its own
      config, ed25519 host key, a demo CA, internal-sftp, the current user as the certificate's
      principal), fills DIR/Material with sample files, issues DIR/demo.zantra for that server
      with KEY (tests/support/issue_access.py), writes DIR/demo.json and prints, in Portuguese
      and English, the user name to type and the access file's path.
      When the server cannot run here, prints one line saying why and exits with status 3.
  demo_setup.py stop --dir DIR
      Stops the sshd that `start` left running in DIR, by its pid.

Nothing outside DIR is written (as root, sshd also needs /run/sshd, made when missing).
"""

import argparse
import datetime
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUPPORT = os.path.join(ROOT, "tests", "support")
TESTBED = os.path.join(SUPPORT, "testbed.py")
ISSUER = os.path.join(SUPPORT, "issue_access.py")
SSHD = "/usr/sbin/sshd"
PYTHON = "/usr/bin/python3"
UNAVAILABLE = 3

SAMPLE_TEXT = {
    "Leia-me.txt": (
        "Pasta de demonstração do Mirovel Transfer.\n"
        "Baixe estes arquivos para o seu computador ou envie arquivos seus para cá.\n"
        "Tudo aqui é apagado quando o aplicativo fecha.\n\n"
        "Mirovel Transfer demo folder.\n"
        "Download these files to your computer or upload your own files here.\n"
        "Everything here is deleted when the app closes.\n"
    ),
    "Planilha de exemplo.csv": "mês;pedidos;valor\njaneiro;12;1830,50\nfevereiro;9;1402,00\nmarço;15;2277,90\n",
    "Documentos/Contrato de exemplo.txt": "Contrato de exemplo: texto sem valor, só para a demonstração.\n",
    "Documentos/Notas/reunião.txt": "Notas da reunião: nada a declarar.\n",
}
LARGE_SAMPLE = ("Vídeo de exemplo.bin", 32 * 1024 * 1024)  # big enough to watch its progress
EMPTY_SAMPLE_FOLDER = "Recebidos"


class Unavailable(Exception):
    """The demo server cannot run on this machine; the text says why."""


def make_samples(folder):
    for name, text in SAMPLE_TEXT.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    name, size = LARGE_SAMPLE
    with open(os.path.join(folder, name), "wb") as f:
        chunk = os.urandom(1024 * 1024)
        for _ in range(size // len(chunk)):
            f.write(chunk)
    os.makedirs(os.path.join(folder, EMPTY_SAMPLE_FOLDER), exist_ok=True)


def last_line(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]
        return lines[-1] if lines else ""
    except OSError:
        return ""


def start_server(server_dir):
    if not os.access(SSHD, os.X_OK):
        raise Unavailable(f"{SSHD} não encontrado / not found")
    out = os.path.join(server_dir, "testbed.json")
    done = subprocess.run([PYTHON, TESTBED, "start", "--dir", server_dir, "--json-out", out],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        why = last_line(os.path.join(server_dir, "sshd.log")) or (done.stderr.strip().splitlines() or ["?"])[-1]
        raise Unavailable(f"sshd não iniciou / did not start: {why}")
    with open(out, encoding="utf-8") as f:
        return json.load(f)


def stop_server(pid):
    subprocess.run([PYTHON, TESTBED, "stop", "--pid", str(pid)], stdin=subprocess.DEVNULL, check=False)


def utc_text(instant):
    return instant.strftime("%Y-%m-%dT%H:%M:%SZ")


def issue(server, signing_key, remote_folder, out):
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    # The key derives from the name as typed (normalized); the login keeps its exact spelling.
    command = [PYTHON, ISSUER, "--signing-key", signing_key,
               "--username", server["user"], "--payload-username", server["user"],
               "--host", server["host"], "--port", str(server["port"]),
               "--fingerprint", server["fingerprint"],
               "--private-key", server["user_key"], "--certificate", server["user_cert"],
               "--remote-path", remote_folder, "--direction", "both",
               "--share-id", "demo", "--label", "Demonstração local", "--folder-name", "Material",
               "--issued-at", utc_text(now), "--expires-at", utc_text(now + datetime.timedelta(days=1)),
               "--out", out]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        why = (done.stderr.strip().splitlines() or ["?"])[-1]
        raise Unavailable(f"o arquivo de acesso não foi emitido / the access file was not issued: {why}")


def start(args):
    demo_dir = os.path.abspath(args.dir)
    if not os.path.isfile(args.signing_key):
        raise Unavailable(f"chave de assinatura ausente / signing key missing: {args.signing_key}")
    server_dir = os.path.join(demo_dir, "server")
    remote_folder = os.path.join(demo_dir, "Material")
    access_file = os.path.join(demo_dir, "demo.zantra")
    os.makedirs(server_dir, exist_ok=True)
    make_samples(remote_folder)
    server = start_server(server_dir)
    try:
        issue(server, args.signing_key, remote_folder, access_file)
        info = {"pid": server["pid"], "host": server["host"], "port": server["port"], "user": server["user"],
                "access_file": access_file, "remote_folder": remote_folder, "log": server["log"]}
        with open(os.path.join(demo_dir, "demo.json"), "w", encoding="utf-8") as f:
            json.dump(info, f)
            f.write("\n")
    except BaseException:
        stop_server(server["pid"])
        raise
    print(f"Demonstração pronta: servidor SFTP em {server['host']}:{server['port']}, pasta {remote_folder}\n"
          f"Demo ready: SFTP server at {server['host']}:{server['port']}, folder {remote_folder}\n"
          f"  Usuário / User name: {server['user']}\n"
          f"  Arquivo de acesso / Access file: {access_file}\n"
          "Na janela: digite o usuário, clique na área do arquivo de acesso e escolha o arquivo acima, "
          "clique em Acessar e depois em Conectar.\n"
          "In the window: type the user name, click the access file area and choose the file above, "
          "click Acessar, then Conectar.\n"
          "O servidor para quando a janela fecha. / The server stops when the window closes.",
          flush=True)


def stop(args):
    # The server's own record, written as soon as it runs: a start cut short is stopped too.
    try:
        with open(os.path.join(os.path.abspath(args.dir), "server", "testbed.json"), encoding="utf-8") as f:
            pid = int(json.load(f)["pid"])
    except (OSError, ValueError, KeyError):
        return  # nothing was started there
    stop_server(pid)


def main(argv):
    parser = argparse.ArgumentParser(description="demo server and access file on this machine")
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("start")
    s.add_argument("--dir", required=True)
    s.add_argument("--signing-key", required=True)
    t = sub.add_parser("stop")
    t.add_argument("--dir", required=True)
    args = parser.parse_args(argv)
    if args.command == "stop":
        stop(args)
        return 0
    try:
        start(args)
    except Unavailable as e:
        print(f"Demonstração indisponível nesta máquina / Demo unavailable on this machine: {e}",
              file=sys.stderr, flush=True)
        return UNAVAILABLE
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
