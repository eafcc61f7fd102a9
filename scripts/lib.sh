# Shared by the scripts: installs what is missing and builds. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELK_BUILD_DIR:-$ROOT/build}"

say() { printf '%s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_debian_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$ROOT/scripts/debian-packages.txt")
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  say "Installing Debian packages: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

check_node() {
  local major
  major="$(node -p 'process.versions.node.split(".")[0]')"
  if [ "$major" -lt 20 ]; then
    say "Node.js $(node --version) is too old for the web interface's build tools; version 20 or newer is needed."
    exit 1
  fi
}

# npm ci only when the lock file changed since the last install.
install_npm_packages() {
  check_node
  local stamp="$ROOT/ui/node_modules/.velk-lock-stamp"
  if [ -f "$stamp" ] && cmp -s "$stamp" "$ROOT/ui/package-lock.json"; then
    return 0
  fi
  say "Installing the web interface's npm packages"
  (cd "$ROOT/ui" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$ROOT/ui/package-lock.json" "$stamp"
}

install_dependencies() {
  install_debian_packages
  install_npm_packages
}

configure() {
  if [ ! -f "$BUILD_DIR/build.ninja" ] || [ $# -gt 0 ]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
}

# build [CMAKE_SETTING...]: everything, tests included; settings (-DNAME=VALUE) are applied
# to the build tree, which keeps them in its cache.
build() {
  configure "$@"
  cmake --build "$BUILD_DIR" -- --quiet
}

# build_program [CMAKE_SETTING...]: the program alone, its web interface with it, with the
# build's progress shown (on a fresh machine it takes minutes).
build_program() {
  configure "$@"
  say "Building the program in $BUILD_DIR"
  cmake --build "$BUILD_DIR" --target velk-qv
}
