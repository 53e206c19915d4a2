#!/usr/bin/env bash
# The Windows build, from Linux: installs what it needs, builds libidn2 for Windows once (from
# Debian's own sources), then the program and its tests into build-windows/, against the WebView2
# SDK that the configure step restores from NuGet with the machine's `dotnet` (at the version and
# hash cmake/windows/webview2-sdk.cmake pins). With "test", also runs the Windows tests under Wine.
set -euo pipefail
usage() { echo "usage: scripts/windows.sh [build|test]" >&2; exit 2; }
mode=${1:-build}
case $mode in build | test) ;; *) usage ;; esac
[ $# -le 1 ] || usage
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
./scripts/install-packages.sh "$here/scripts/packages-windows.txt"

# A deb-src entry beside the machine's own deb entry for this release's main archive: the same
# address, suite and key, so that apt fetches the sources from wherever it fetches the packages.
# Both forms of apt's sources are read: one-line (.list) and deb822 (.sources).
add_deb_src() {
  local codename entries
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  entries=$(
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk -v release="$codename" '
      $1 == "deb" {
        i = 2; signed = ""
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /^\[?signed-by=/) { signed = $i; sub(/^\[?signed-by=/, "", signed); sub(/\]$/, "", signed) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        main = 0
        for (c = i + 2; c <= NF; c++) if ($c == "main") main = 1
        if ($(i + 1) == release && main) print $i "\t" signed
      }'
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v release="$codename" '
      function flush(n, u, uri) {
        if ((" " types " ") ~ / deb / && enabled != "no" && (" " suites " ") ~ (" " release " ") && (" " components " ") ~ / main /) {
          n = split(uris, u, /[ \t]+/)
          for (uri = 1; uri <= n; uri++) if (u[uri] != "") print u[uri] "\t" signed
        }
        types = uris = suites = components = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[A-Za-z-]+:/ {
        key = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", value)
        if (key == "types") types = value; else if (key == "uris") uris = value
        else if (key == "suites") suites = value; else if (key == "components") components = value
        else if (key == "enabled") enabled = tolower(value)
        else if (key == "signed-by" && value ~ /^\//) signed = value
      }
      END { flush() }'
  )
  if [ -z "$entries" ]; then
    echo "windows: apt has no deb entry for $codename main to take the sources from; add a deb-src entry for it" >&2
    exit 1
  fi
  printf '%s\n' "$entries" | sort -u | while IFS=$'\t' read -r uri signed; do
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$uri" "$codename"
    [ -z "$signed" ] || printf 'Signed-By: %s\n' "$signed"
    printf '\n'
  done >/etc/apt/sources.list.d/velnor-deb-src.sources
}

# Said before the long part: without NuGet's client the configure step cannot restore the SDK.
if ! command -v dotnet >/dev/null && ! grep -qs '^VELNOR_WEBVIEW2_SDK:PATH=.' build-windows/CMakeCache.txt; then
  echo "windows: the Windows build restores the WebView2 SDK (Microsoft.Web.WebView2) with NuGet's client," \
    "and no dotnet is on PATH: install the .NET SDK, or configure build-windows with" \
    "-DVELNOR_WEBVIEW2_SDK=<an unpacked Microsoft.Web.WebView2 package>" >&2
  exit 1
fi

deps=$here/build-windows/deps
export VELNOR_WINDOWS_DEPS=$deps/prefix
if [ ! -f "$deps/prefix/lib/libidn2.a" ]; then
  # The same IDNA library as on Linux, so that both give the same hosts. apt checks the sources
  # against the archive's signed index before they are built.
  if ! apt-cache showsrc libidn2 >/dev/null 2>&1; then
    add_deb_src
    apt-get update -qq
  fi
  rm -rf "$deps/src" && mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -qq --download-only libunistring libidn2 2>&1 | grep -v "unsandboxed" || true)
  ./scripts/windows-deps.sh "$deps/src" "$deps/prefix"
fi

cmake --preset windows
cmake --build --preset windows
# The installer, build-windows/Velnor-<version>-win64-setup.exe (its test installs it under Wine).
cmake --build --preset windows --target installer
if [ "$mode" = test ]; then
  ctest --preset windows
fi
