#!/usr/bin/env bash
# Cross-builds static libpng and libjpeg for the Windows build from Debian's own source
# packages (apt checks them against the signed archive), into $1 (default build-windows-deps/).
# Debian ships MinGW builds of zlib only; JUCE's bundled codecs are removed from its package.
# The system's apt configuration is untouched: the source list and lists are kept here.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-windows-deps}"
prefix="$out/prefix"
stamp="$prefix/.complete-2"
[ -f "$stamp" ] && exit 0

rm -rf "$out"
mkdir -p "$out/apt/lists/partial" "$out/src" "$prefix"
cat >"$out/apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
apt_options=(-q -o Dir::Etc::sourcelist="$out/apt/sources.list" -o Dir::Etc::sourceparts=- \
             -o Dir::State::Lists="$out/apt/lists" -o APT::Get::List-Cleanup=0)
apt-get "${apt_options[@]}" update >/dev/null
(cd "$out/src" && apt-get "${apt_options[@]}" source --download-only libpng1.6 libjpeg-turbo >/dev/null)

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_C_COMPILER_LAUNCHER=ccache)

tar -xf "$out"/src/libpng1.6_*.orig.tar.* -C "$out/src"
cmake -S "$out"/src/libpng-1.6.* -B "$out/build-png" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
cmake --build "$out/build-png" --target install >/dev/null

tar -xf "$out"/src/libjpeg-turbo_*.orig.tar.* -C "$out/src"
cmake -S "$out"/src/libjpeg-turbo-* -B "$out/build-jpeg" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
cmake --build "$out/build-jpeg" --target install >/dev/null
# JUCE includes jpeglib.h inside a namespace of its own after <windows.h>, whose rpcndr.h makes
# jconfig.h skip its `boolean`; JUCE then finds none in its namespace. The same typedef (the
# library's, unsigned char) again is harmless. JUCE also needs the internal header the library
# does not install.
sed -i '/#ifndef __RPCNDR_H__/{N;N;s/#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' "$prefix/include/jconfig.h"
grep -qx 'typedef unsigned char boolean;' "$prefix/include/jconfig.h"
cp "$out"/src/libjpeg-turbo-*/jpegint.h "$prefix/include/"

touch "$stamp"
