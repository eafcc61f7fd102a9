#!/usr/bin/env bash
# Makes a signed release of a build for the update host: the bundle's version folder as a
# zip, its minisign signature, and the release manifest (latest.json) that names both.
#
#   scripts/make-release.sh BUILD_DIR SECRET_KEY OUT_DIR BASE_URL [NOTES]
#
# BUILD_DIR   a configured and built tree (its program version is the release's version)
# SECRET_KEY  the minisign secret key whose public half the program carries
#             (VELK_UPDATE_PUBKEY, the public key file in base64: base64 -w0 KEY.pub)
# OUT_DIR     where velk-qv_<version>_linux-<arch>.zip, its .minisig and latest.json go
# BASE_URL    the https address under which OUT_DIR is served (no trailing slash)
#
# The signature's trusted comment binds the version: "version:<version> file:<zip>". The
# program refuses an archive whose comment names another version than the manifest.
set -euo pipefail

if [ $# -lt 4 ]; then
  sed -n '2,14p' "$0" >&2
  exit 2
fi
build_dir="$(cd "$1" && pwd)"
secret_key="$2"
out_dir="$3"
base_url="$4"
notes="${5:-}"

# The project's test key is public: a build that trusts it would install whatever anyone
# signs with it. Only a release signed with that same key (one for the tests) may carry it.
test_key_dir="$(realpath "$(dirname "$0")/../tests/fixtures/updater")"
trusted="$(sed -n 's/^VELK_UPDATE_PUBKEY:STRING=//p' "$build_dir/CMakeCache.txt")"
if [ "$trusted" = "$(base64 -w0 "$test_key_dir/test.pub")" ] &&
  [ "$(realpath "$secret_key")" != "$test_key_dir/test.key" ]; then
  echo "$build_dir trusts the project's test key (VELK_UPDATE_PUBKEY); configure it with the release key's public half" >&2
  exit 1
fi

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
[ -n "$version" ] || { echo "no project version in $build_dir/CMakeCache.txt" >&2; exit 1; }
platform="linux-$(uname -m)"
name="velk-qv_${version}_${platform}.zip"

mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

cmake --install "$build_dir" --prefix "$staging/bundle" >/dev/null
rm -f "$out_dir/$name"
# -y keeps links as links; the program checks that each stays inside the bundle.
(cd "$staging/bundle" && zip -qry "$out_dir/$name" .)
minisign -S -s "$secret_key" -m "$out_dir/$name" -x "$out_dir/$name.minisig" \
  -t "version:$version file:$name" >/dev/null

signature="$(base64 -w0 "$out_dir/$name.minisig")"
pub_date="$(date -u +%Y-%m-%dT%H:%M:%SZ)"
json_text() { # a JSON string literal
  local text="$1"
  text="${text//\\/\\\\}"; text="${text//\"/\\\"}"
  text="${text//$'\n'/\\n}"; text="${text//$'\t'/\\t}"; text="${text//$'\r'/\\r}"
  printf '"%s"' "$text"
}
cat >"$out_dir/latest.json" <<JSON
{
  "version": $(json_text "$version"),
  "notes": $(json_text "$notes"),
  "pub_date": "$pub_date",
  "platforms": {
    "$platform": {
      "signature": "$signature",
      "url": $(json_text "$base_url/$name")
    }
  }
}
JSON
echo "$out_dir/latest.json"
echo "$out_dir/$name"
