#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the applications need; a no-op
# when they are all present, so it is safe to run on every build.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev valgrind
    juce-modules-source libgtest-dev libbenchmark-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev
    xvfb jackd2 x11-utils xdotool imagemagick fonts-dejavu-core xsettingsd
    # What many desktops have (Ghostscript's fonts, ALSA's JACK and PulseAudio plug-ins): the checks
    # must hold there too.
    fonts-urw-base35 libasound2-plugins
    lilv-utils jalv qtractor dpkg-dev file
    python3
)

# "windows": also what the Windows cross-build and its tests under Wine need.
if [ "${1:-}" = windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nsis zip)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
