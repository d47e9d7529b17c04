#!/usr/bin/env bash
# Installs the Debian packages that building and testing machinedata need; quick when all are there.
set -euo pipefail

qemu_minimum_version=1:10
# Backports are pinned low by Debian: only what is asked for by name comes from them.
backports_sources=/etc/apt/sources.list.d/bookworm-backports.sources

# Adds the release's backports suite from the address of the machine's own entry for its main
# suite, so that no package host is written down here. A machine that already lists backports is
# left as it is.
add_backports_source() {
  local release uri
  # shellcheck source=/dev/null  # the machine's own release file
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  if grep -rqsE "^[^#]*(Suites:.*[[:space:]]|^deb[[:space:]].*[[:space:]])${release}-backports([[:space:]]|$)" \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
    return 0
  fi
  uri=$(main_suite_uri "$release")
  [[ -n "$uri" ]] || {
    echo "no apt source for the suite $release, so none for ${release}-backports" >&2
    return 1
  }
  $sudo tee "$backports_sources" >/dev/null <<SOURCES
Types: deb
URIs: $uri
Suites: ${release}-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
}

# The first URI of the apt entry that serves the suite named $1 with the main component: from
# deb822 .sources files (one stanza a paragraph) or one-line "deb" entries.
main_suite_uri() {
  local suite=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && (" " suites " ") ~ ("[ \t]" suite "[ \t]") &&
            (" " comps " ") ~ /[ \t]main[ \t]/ && uri != "" && enabled !~ /^[Nn]o/) { print uri; exit }
        types = suites = comps = uri = enabled = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" { sub(/^[^:]*:[ \t]*/, ""); types = $0 }
      tolower($1) == "suites:" { sub(/^[^:]*:[ \t]*/, ""); suites = $0 }
      tolower($1) == "components:" { sub(/^[^:]*:[ \t]*/, ""); comps = $0 }
      tolower($1) == "enabled:" { sub(/^[^:]*:[ \t]*/, ""); enabled = $0 }
      tolower($1) == "uris:" { uri = $2 }
      END { flush() }' "$file"
  done | head -n 1 | grep . && return 0
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    awk -v suite="$suite" '
      $1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) for (c = i + 2; c <= NF; c++) if ($c == "main") { print $i; exit }
      }' "$file"
  done | head -n 1
}

# The 32-bit run only: the i386 Wine loader and qemu-user, which run the shipped 32-bit program
# under emulation where the kernel cannot execute 32-bit code. Kept apart from the list below because
# it needs the i386 architecture. No recommends: qemu-user's would register binfmt handlers for the
# whole machine.
install_x86_emulation() {
  # libgnutls30:i386: the 32-bit Wine's bcrypt (the licence verifier's ECDSA) is built on it.
  local wanted=(wine32:i386 libgnutls30:i386
    libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxcomposite1:i386
    libxinerama1:i386 libxfixes3:i386 libxxf86vm1:i386)
  local missing=() package status sudo=""
  [[ $(id -u) == 0 ]] || sudo="sudo"
  for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
  done
  # Under Debian 12's qemu 7.2, Wine's emulated background processes (the device and plug-and-play
  # services, the desktop) crash now and then and take the program's dialog with them; bookworm's
  # backports carry qemu 10, under which they run steadily.
  local qemu_version
  qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
  local qemu_wanted=""
  dpkg --compare-versions "${qemu_version:-0}" ge "$qemu_minimum_version" ||
    qemu_wanted="qemu-user/bookworm-backports"
  ((${#missing[@]} > 0)) || [[ -n "$qemu_wanted" ]] || return 0
  echo "installing for the 32-bit run: ${missing[*]} $qemu_wanted"
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
  add_backports_source
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends \
    "${missing[@]}" $qemu_wanted
}

if [[ "${1:-}" == --x86-emulation ]]; then
  install_x86_emulation
  exit
fi

packages=(
  make cmake g++ clang libclang-rt-14-dev lld llvm zip unzip
  libgtest-dev libbenchmark-dev zlib1g-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 libz-mingw-w64-dev binutils-mingw-w64-i686
  wine wine64 fonts-wine xvfb xdotool imagemagick
  libcpp-httplib-dev libmicrohttpd-dev libsqlite3-dev libssl-dev sqlite3 openssl curl postgresql
  libpq-dev
  chromium chromium-driver firefox-esr python3-selenium xclip locales
  nodejs python3-cryptography
  osslsigncode wrk dpkg-dev lintian systemd nginx-light
  shellcheck clang-format universal-ctags
  libreoffice-calc-nogui
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

sudo=""
[[ $(id -u) == 0 ]] || sudo="sudo"

if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q "${missing[@]}"
fi

# The path suite's Polish Windows: Wine started with LANG=pl_PL.UTF-8 makes a code page 1250 prefix.
if ! locale -a 2>/dev/null | grep -qix 'pl_PL\.utf-\?8'; then
  echo "generating the locale pl_PL.UTF-8"
  $sudo localedef -i pl_PL -f UTF-8 pl_PL.UTF-8
fi
