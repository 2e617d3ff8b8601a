#!/usr/bin/env bash
# Installs the Debian 12 packages that ClientPick needs to build, test and run.
# Only packages that are missing are installed; sudo is used when not root.
#   --systemd-check  also what make systemd-check needs: a Debian root made with debootstrap and
#                    booted with systemd-nspawn (not needed by make test)
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config ninja-build
  # the format check (make format, a test of make test)
  clang-format
  # user interface
  qt6-base-dev libgl-dev fonts-noto-cjk
  # database
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  # wire format and transport
  libmsgpack-cxx-dev libcpp-httplib-dev libssl-dev zlib1g-dev
  # the answers' compression (zstd; gzip through zlib)
  libzstd-dev
  # the server's HTTP parser (Boost.Beast, header-only)
  libboost-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the Unicode Character Database, the reference of the search's case folding (data/TextFoldTable.py)
  unicode-data
  # hosts of every kind in the library tests: a real X server and its operator (xdotool), the system
  # Python for a ctypes host, and locale data for a host in a legacy code page (localedef)
  xvfb xdotool python3 locales
  # a GTK host (C), whose SIGTERM must end it as it would without the library
  libgtk-3-dev
  # the dialog read through AT-SPI as a screen reader reads it (make accessibility-check)
  xauth dbus at-spi2-core python3-pyatspi
  # the Debian package (CPack's dependency scan needs file and dpkg-shlibdeps) and the balancer check
  file dpkg-dev curl
  # the deploy check (make deploy-check): the package's lint and the installed unit's logrotate snippet
  lintian logrotate
  # fuzzing (make fuzz): clang and its libFuzzer runtime
  clang libclang-rt-14-dev
)

if [ "${1:-}" = --systemd-check ]; then
  packages+=(debootstrap systemd-container iproute2)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
