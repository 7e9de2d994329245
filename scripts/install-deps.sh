#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (bookworm) or
# Debian 13 (trixie), as root or through sudo. Does nothing when everything is
# there already.
#
# Every name below is the same package on both releases: none is a runtime
# library (those were renamed with a t64 suffix on 13, and Qt's with them), and
# the Qt 6 development packages kept their names. Should a name ever differ,
# choose it by $release below (VERSION_CODENAME from /etc/os-release).
set -euo pipefail

# shellcheck disable=SC1091
release=$(. /etc/os-release 2>/dev/null && echo "${ID:-}:${VERSION_CODENAME:-}")
case $release in
debian:bookworm | debian:trixie) ;;
*) echo "install-deps.sh: the package names are checked on Debian 12 and 13; this is ${release:-unknown}, trying them anyway" >&2 ;;
esac

packages=(
  # build
  g++ cmake ninja-build pkgconf
  qt6-base-dev qt6-base-dev-tools libx11-dev
  libssl-dev  # the receiver's --sha256: libcrypto's EVP digests
  # build: the translations (Qt's LinguistTools for CMake, lupdate and lrelease; msgfmt and xgettext)
  qt6-tools-dev qt6-l10n-tools gettext
  # run: the dialog's Ming face and a sans face for the form (Qt's X11 plugin comes with its GUI library)
  fonts-arphic-uming fonts-dejavu-core
  # run and test: Qt's own translations (the window's file dialog and buttons)
  qt6-translations-l10n
  # test: the locales' sources, from which a test makes zh_TW.UTF-8 where the
  # system lacks it; fc-query, which tells a font's languages
  locales fontconfig
  # test: GoogleTest, a real X server and real input
  libgtest-dev libgmock-dev googletest xvfb xauth xdotool x11-utils python3
  # test: a real session bus for the window's desktop services (dbus-run-session)
  dbus
  # test: the desktop's accessibility bus (at-spi-bus-launcher) and the library
  # a screen reader reads it with (libatspi)
  at-spi2-core libatspi2.0-dev
  # test: a host that doesn't answer, behind a link of a network namespace of the test's own (ip)
  iproute2
  # test: the Debian packages (dpkg-shlibdeps, desktop-file-validate, file, and
  # lintian, which checks them as Debian checks its own; it brings man-db along)
  dpkg-dev desktop-file-utils file lintian man-db
  # test: the desktop programs' AppStream files (appstreamcli validate)
  appstream
  # test: the C++ layout check (.clang-format)
  clang-format-19 git
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
