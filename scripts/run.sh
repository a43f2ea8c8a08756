#!/usr/bin/env bash
# Builds the app (development build: it accepts access files signed with the key generated in
# build/dev-signing) and opens it with a demo ready: a private sshd on 127.0.0.1 serving a
# folder of sample files, and an access file for it. Both live in a temporary folder that is
# removed, and the server stopped, when the window closes.
#
#   ./scripts/run.sh            the app with the demo server
#   ./scripts/run.sh --no-demo  the app alone
set -euo pipefail
cd "$(dirname "$0")/.."

demo=1
for argument in "$@"; do
  case "$argument" in
    --no-demo) demo=0 ;;
    *) echo "usage: $0 [--no-demo]" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the app and the helper it starts: no tests, benchmarks or fuzzers.
cmake --build build -j "$(nproc)" --target mirovel-transfer

app=./build/shell/mirovel-transfer
if [ "$demo" -eq 0 ]; then
  exec "$app"
fi

demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/mirovel-demo.XXXXXX")
finish_demo() {
  /usr/bin/python3 scripts/demo_setup.py stop --dir "$demo_dir" || true
  rm -rf -- "$demo_dir"
}
trap finish_demo EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A build folder configured with the company's signing keys keeps them: no demo then.
accepted_keys=$(sed -n 's/^ZANTRA_ACCEPTED_SIGNING_KEYS:[A-Z]*=//p' build/CMakeCache.txt)
without_demo() {
  echo "$1 — abrindo o app sem ela / opening the app without it" >&2
}
if [ -n "$accepted_keys" ]; then
  without_demo "Demonstração indisponível / Demo unavailable: o build aceita só as chaves de / the build accepts only the keys in $accepted_keys"
elif ! /usr/bin/python3 scripts/demo_setup.py start --dir "$demo_dir" \
    --signing-key build/dev-signing/issuer_ed25519 2>"$demo_dir/setup.err"; then
  reason=$(tail -n 1 "$demo_dir/setup.err")
  without_demo "${reason:-Demonstração indisponível / Demo unavailable}"
fi

"$app"
