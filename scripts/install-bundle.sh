#!/usr/bin/env bash
# Installs a release archive as the first version of a self-contained bundle, the layout
# the program updates itself in:
#
#   PREFIX/versions/<version>/   the archive unpacked
#   PREFIX/current               link to versions/<version>
#   PREFIX/velk-qv               the launcher, link to current/bin/velk-qv
#
#   scripts/install-bundle.sh ARCHIVE VERSION PREFIX [PUBLIC_KEY_FILE]
#
# With PUBLIC_KEY_FILE the archive's signature (ARCHIVE.minisig) is checked first. Start
# the program through PREFIX/velk-qv; it then registers that launcher for the deep-link
# scheme and start on login.
set -euo pipefail

if [ $# -lt 3 ]; then
  sed -n '2,14p' "$0" >&2
  exit 2
fi
archive="$1"
version="$2"
prefix="$3"
public_key="${4:-}"

if [ -n "$public_key" ]; then
  minisign -V -q -p "$public_key" -m "$archive" -x "$archive.minisig"
fi
mkdir -p "$prefix/versions"
target="$prefix/versions/$version"
[ ! -e "$target" ] || { echo "$target exists already" >&2; exit 1; }
staging="$(mktemp -d "$prefix/versions/.staging-XXXXXX")"
unzip -q "$archive" -d "$staging"
chmod 0755 "$staging"
mv "$staging" "$target"
ln -sfn "versions/$version" "$prefix/.current.new" && mv -T "$prefix/.current.new" "$prefix/current"
[ -e "$prefix/velk-qv" ] || ln -s current/bin/velk-qv "$prefix/velk-qv"
echo "$prefix/velk-qv"
