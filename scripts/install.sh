#!/usr/bin/env bash
# Builds (in the shared build tree) and installs both products through CMake's install rules.
#
#   scripts/install.sh                    for the current user, no root needed:
#                                         ~/.vst3, ~/.lv2, ~/.vst, ~/.local/bin, ~/.local/share
#   scripts/install.sh --prefix DIR       system layout under DIR: DIR/lib/vst3, DIR/lib/lv2,
#                                         DIR/lib/lxvst, DIR/bin, DIR/share/applications, DIR/share/icons
#   scripts/install.sh --uninstall [--prefix DIR]
#                                         removes exactly what the install put there
#
# Each install records what it created (files, and folders that did not exist before) in
# share/korvane/installed-files under its data folder; --uninstall reads that record.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix=""
uninstall=0

while [ $# -gt 0 ]; do
    case "$1" in
        --prefix)
            [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }
            prefix="$2"; shift 2 ;;
        --prefix=*) prefix="${1#--prefix=}"; shift ;;
        --uninstall) uninstall=1; shift ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) echo "install.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

if [ -n "$prefix" ]; then
    mkdir -p "$prefix"
    prefix="$(cd "$prefix" && pwd)"
    # The system layout is the install rules' default.
    layout=(-U 'KOR_INSTALL_*')
    data_dir="$prefix/share"
else
    prefix="$HOME/.local"
    layout=(-DKOR_INSTALL_VST3_DIR="$HOME/.vst3" -DKOR_INSTALL_LV2_DIR="$HOME/.lv2" -DKOR_INSTALL_VST2_DIR="$HOME/.vst"
            -DKOR_INSTALL_BIN_DIR=bin -DKOR_INSTALL_DATA_DIR=share -DKOR_INSTALL_VST3_PRESET_DIR="$HOME/.vst3/presets")
    data_dir="$prefix/share"
fi
record="$data_dir/korvane/installed-files"

if [ $uninstall -eq 1 ]; then
    [ -f "$record" ] || { echo "install.sh: nothing recorded as installed under $prefix ($record)" >&2; exit 1; }
    # The files, the record itself, then the folders the install created, deepest first, each
    # only while empty (a folder the user put something into stays).
    recorded="$(cat "$record")"
    { grep -v '^folder:' <<<"$recorded" || true; } | while IFS= read -r path; do
        rm -f "$path"
    done
    rm -f "$record"
    # A record may list no folders at all (every one existed before), which grep reports as failure.
    { grep '^folder:' <<<"$recorded" || true; } | cut -d: -f2- | sort -r | while IFS= read -r folder; do
        rmdir "$folder" 2>/dev/null || true
    done
    echo "Uninstalled from $prefix"
    exit 0
fi

# Under sudo (a system-wide prefix), everything in the build tree is done as the user who asked,
# so that it stays theirs; only the copying into the prefix runs as root.
as_builder=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    as_builder=(sudo -H -u "$SUDO_USER")
fi

"${as_builder[@]}" "$root/scripts/build.sh" Gostrel_Standalone Gostrel_VST3 Gostrel_LV2 Velmora_Standalone Velmora_VST Velmora_VST3 Velmora_LV2 Gostrel_Presets Velmora_Presets \
    gostrel-render velmora-render

# The layout is an install setting only: reconfiguring for it recompiles nothing.
"${as_builder[@]}" cmake -S "$root" -B "$root/build" "${layout[@]}" >/dev/null

# A staged install (every path under a scratch root) shows which folders the real one will
# create; those go again at --uninstall, folders that were there before stay.
staged="$(mktemp -d)"
trap 'rm -rf "$staged"' EXIT
DESTDIR="$staged" cmake --install "$root/build" --prefix "$prefix" >/dev/null
created_folders=()
while IFS= read -r -d '' folder; do
    target="${folder#"$staged"}"
    [ -e "$target" ] || created_folders+=("$target")
done < <(find "$staged" -mindepth 1 -type d -print0)
[ -e "$(dirname "$record")" ] || created_folders+=("$(dirname "$record")")

cmake --install "$root/build" --prefix "$prefix" --strip
[ ${#as_builder[@]} -eq 0 ] || chown "$SUDO_USER": "$root/build/install_manifest.txt"

# An install over an earlier one keeps what that one recorded (the folders it created exist
# now, and files it put there may be gone from this version), so --uninstall still removes all.
mkdir -p "$(dirname "$record")"
{
    [ ! -f "$record" ] || cat "$record"
    cat "$root/build/install_manifest.txt"
    echo
    [ ${#created_folders[@]} -eq 0 ] || printf 'folder:%s\n' "${created_folders[@]}"
} | grep -v '^$' | sort -u >"$record.new"
mv "$record.new" "$record"

echo "Installed under $prefix (record: $record)"
if [ "$prefix" = "$HOME/.local" ]; then
    case ":$PATH:" in *":$HOME/.local/bin:"*) ;; *) echo "Note: add ~/.local/bin to PATH to start gostrel and velmora from a terminal." ;; esac
fi
