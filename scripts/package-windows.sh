#!/usr/bin/env bash
# Cross-builds the Windows deliverables and packs them: the NSIS installer
# build-windows/package/Korvane-Gostrel-Velmora-<version>-setup.exe and a .zip of the same
# files. Prints the installer's path last.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
tree="$root/build-windows"
"$root/scripts/build-windows.sh" Gostrel_Standalone Gostrel_VST3 Gostrel_CLAP Velmora_Standalone Velmora_VST Velmora_VST3 \
    Velmora_CLAP gostrel-render velmora-render

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")"
stage="$tree/package/stage"
rm -rf "$tree/package"
mkdir -p "$stage"
cp "$tree/bin/Gostrel.exe" "$tree/bin/Velmora.exe" "$tree/bin/gostrel-render.exe" "$tree/bin/velmora-render.exe" \
   "$tree/vst/Velmora.dll" "$stage/"
mkdir -p "$stage/CLAP"
cp "$tree/clap/Gostrel.clap" "$tree/clap/Velmora.clap" "$stage/CLAP/"
for product in Gostrel Velmora; do
    bundle=$(find "$tree/packaging" -type d -name "$product.vst3" -path '*VST3*' | head -1)
    [ -n "$bundle" ] || { echo "package-windows.sh: no $product.vst3 bundle built" >&2; exit 1; }
    mkdir -p "$stage/$product.vst3/Contents/x86_64-win"
    cp "$bundle/Contents/x86_64-win/$product.vst3" "$stage/$product.vst3/Contents/x86_64-win/"
done

# Shipped without symbol tables and debug information.
find "$stage" -type f \( -name '*.exe' -o -name '*.dll' -o -name '*.vst3' -o -name '*.clap' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

name="Korvane-Gostrel-Velmora-$version"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$tree/package/$name-setup.exe" \
    "$root/packaging/windows/installer.nsi" >/dev/null
(cd "$stage" && zip -q -r "$tree/package/$name.zip" .)
echo "$tree/package/$name-setup.exe"
