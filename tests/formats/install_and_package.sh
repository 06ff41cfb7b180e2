#!/usr/bin/env bash
# scripts/install.sh and scripts/package.sh as a user runs them: a system-layout install into a
# scratch prefix, a user install into a scratch home, each removed again with --uninstall,
# and the Debian package's contents and declared dependencies.
set -euo pipefail

root=$1 uri_prefix=$2
work="$(mktemp -d)"

# The user install points the shared build tree's install folders into the scratch home; put
# the system layout back however this ends.
restore_layout()
{
    cmake -S "$root" -B "$root/build" -U 'KOR_INSTALL_*' >/dev/null || true
    rm -rf "$work"
}
trap restore_layout EXIT

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# The real compiler cache, whatever HOME says.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

arch_folder="$(uname -m)-linux"
plugin_files()
{
    local vst3=$1 lv2=$2 vst2=$3 clap=$4
    cat <<EOF
$vst3/Gostrel.vst3/Contents/$arch_folder/Gostrel.so
$vst3/Velmora.vst3/Contents/$arch_folder/Velmora.so
$lv2/Gostrel.lv2/libGostrel.so
$lv2/Gostrel.lv2/dsp.ttl
$lv2/Gostrel.lv2/manifest.ttl
$lv2/Gostrel.lv2/ui.ttl
$lv2/Velmora.lv2/libVelmora.so
$lv2/Velmora.lv2/dsp.ttl
$lv2/Velmora.lv2/manifest.ttl
$lv2/Velmora.lv2/ui.ttl
$vst2/Velmora.so
$clap/Gostrel.clap
$clap/Velmora.clap
EOF
    local slug
    for slug in gentle-glue drum-bus vocal low-end-control broadcast-leveller parallel-bus kick-duck; do echo "$lv2/Gostrel.lv2/preset-$slug.ttl"; done
    for slug in small-room subtle-ambience long-hall vast-space wide-plate; do echo "$lv2/Velmora.lv2/preset-$slug.ttl"; done
}
# The factory presets; a user's install keeps them in a folder of their own (the second argument).
preset_files()
{
    local presets=$1 subfolder=${2:+/$2} name
    for name in "Gentle Glue" "Drum Bus" "Vocal" "Low End Control" "Broadcast Leveller" "Parallel Bus" "Kick Duck"; do
        echo "$presets/Korvane/Gostrel$subfolder/$name.vstpreset"
    done
    for name in "Small Room" "Subtle Ambience" "Long Hall" "Vast Space" "Wide Plate"; do
        echo "$presets/Korvane/Velmora$subfolder/$name.vstpreset"
    done
}
desktop_files()
{
    local base=$1
    cat <<EOF
$base/bin/gostrel
$base/bin/velmora
$base/bin/gostrel-render
$base/bin/velmora-render
$base/share/applications/com.korvane.Gostrel.desktop
$base/share/applications/com.korvane.Velmora.desktop
$base/share/icons/hicolor/scalable/apps/gostrel.svg
$base/share/icons/hicolor/scalable/apps/velmora.svg
EOF
}

check_tree()
{
    local folder=$1 expected=$2 what=$3
    diff <(sort <<<"$expected") <(cd "$folder" && find . -type f -o -type l | sed 's|^\./||' | sort) \
        || fail "$what: the installed files differ from the expected ones (< expected, > installed)"
}

echo "== install.sh --prefix: the system layout"
prefix="$work/prefix"
mkdir -p "$prefix"
"$root/scripts/install.sh" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install.sh --prefix failed"; }
grep -qx "Note: CLAP hosts do not search $prefix/lib/clap; start them with CLAP_PATH=$prefix/lib/clap (or add it to CLAP_PATH) to find Gostrel.clap and Velmora.clap." "$work/install.log" \
    || fail "install.sh --prefix did not say how CLAP hosts reach $prefix/lib/clap: $(cat "$work/install.log")"
check_tree "$prefix" "$(plugin_files lib/vst3 lib/lv2 lib/lxvst lib/clap; preset_files share/vst3/presets; desktop_files . | sed 's|^\./||'; echo share/korvane/installed-files; echo share/korvane/installed-files.sha256)" "--prefix"

# Qtractor's own plug-in scanner, as Qtractor runs it, on the installed CLAP files.
scanner=/usr/lib/$(uname -m)-linux-gnu/qtractor/qtractor_plugin_scan
expect_qtractor_lists()
{
    local file=$1 product=$2 listing
    listing=$(echo "CLAP:$file" | timeout 120 "$scanner" 2>"$work/scan.err") || fail "qtractor_plugin_scan failed on $file: $(cat "$work/scan.err")"
    grep -q "^CLAP|$product|2:2|0:0|[0-9]*:0|[^|]*GUI[^|]*|$file|" <<<"$listing" \
        || fail "qtractor_plugin_scan does not list $product, stereo in and out, with its editor, in $file: $listing"
    echo "qtractor_plugin_scan: $(cut -d'|' -f1-6 <<<"$listing")"
}
expect_qtractor_lists "$prefix/lib/clap/Gostrel.clap" Gostrel
expect_qtractor_lists "$prefix/lib/clap/Velmora.clap" Velmora

# What was installed works from where it lies.
listed="$(LV2_PATH="$prefix/lib/lv2" lv2ls)"
for product in gostrel velmora; do
    grep -qx "$uri_prefix/$product" <<<"$listed" || fail "lv2ls does not find the installed $product: $listed"
done
"$prefix/bin/velmora-render" --list | grep '^decay' >/dev/null || fail "the installed velmora-render does not run"
for app in Gostrel Velmora; do
    program=${app,,}
    grep -qx "Exec=$prefix/bin/$program" "$prefix/share/applications/com.korvane.$app.desktop" \
        || fail "the desktop entry does not start the installed $program: $(grep Exec "$prefix/share/applications/com.korvane.$app.desktop")"
done
# Installed programs and plug-ins carry no symbol tables or debug information.
while IFS= read -r binary; do
    sections="$(readelf -S -W "$binary")" || fail "$binary is not a program or library"
    ! grep -qE '\.symtab|\.debug_info' <<<"$sections" || fail "$binary is installed unstripped"
done < <(find "$prefix/bin" "$prefix/lib" -type f ! -name '*.ttl')

"$root/scripts/install.sh" --uninstall --prefix "$prefix" >/dev/null || fail "install.sh --uninstall --prefix failed"
[ -z "$(ls -A "$prefix")" ] || fail "--uninstall left files behind: $(find "$prefix" | head)"

echo "== install.sh --uninstall: a tampered record removes nothing outside the prefix"
tampered="$work/tampered" outside="$work/outside"
mkdir -p "$tampered/share/korvane" "$tampered/bin" "$tampered/lib/empty" "$outside/elsewhere" "$outside/empty"
for victim in victim victim2 victim3 elsewhere/Velmora.so; do echo keep >"$outside/$victim"; done
ln -s "$outside/elsewhere" "$tampered/lib/lxvst"
ln -s "$outside/victim3" "$tampered/bin/gostrel"
echo installed >"$tampered/bin/velmora"
printf '%s\n' "$outside/victim" "$tampered/lib/../../outside/victim2" "$tampered/lib/lxvst/Velmora.so" "$tampered/bin/gostrel" \
    "$tampered/bin/velmora" "folder:$outside/empty" "folder:$tampered/lib/empty" >"$tampered/share/korvane/installed-files"
"$root/scripts/install.sh" --uninstall --prefix "$tampered" >"$work/tampered.out" 2>"$work/tampered.err" || fail "--uninstall of a tampered record failed"
for victim in victim victim2 victim3 elsewhere/Velmora.so; do
    [ "$(cat "$outside/$victim")" = keep ] || fail "--uninstall deleted $outside/$victim, outside the prefix"
done
[ -d "$outside/empty" ] || fail "--uninstall removed a folder outside the prefix"
[ -L "$tampered/bin/gostrel" ] && [ -L "$tampered/lib/lxvst" ] || fail "--uninstall removed a symbolic link it did not make"
[ ! -e "$tampered/bin/velmora" ] && [ ! -e "$tampered/lib/empty" ] || fail "--uninstall left a recorded file or empty folder inside the prefix"
[ "$(grep -c 'left .* alone' "$work/tampered.err")" -eq 5 ] || fail "--uninstall should report the five paths it left alone: $(cat "$work/tampered.err")"
grep -q '5 recorded paths left alone' "$work/tampered.out" || fail "--uninstall does not sum up what it left alone: $(cat "$work/tampered.out")"

echo "== install.sh: the user layout, then --uninstall"
home="$work/home"
mkdir -p "$home/.lv2/SomeoneElses.lv2"
touch "$home/.lv2/SomeoneElses.lv2/manifest.ttl"
# Twice: an install over an earlier one must still be removable as a whole.
for round in 1 2; do
    HOME="$home" "$root/scripts/install.sh" >"$work/install-user.log" 2>&1 || { cat "$work/install-user.log"; fail "install.sh for the user failed"; }
done
for app in Gostrel Velmora; do
    grep -qx "Exec=$home/.local/bin/${app,,}" "$home/.local/share/applications/com.korvane.$app.desktop" \
        || fail "the user's desktop entry does not start ~/.local/bin/${app,,}"
done
check_tree "$home" "$(plugin_files .vst3 .lv2 .vst .clap; preset_files .vst3/presets Factory; desktop_files .local | sed 's|^\./||'; echo .local/share/korvane/installed-files; echo .local/share/korvane/installed-files.sha256; echo .lv2/SomeoneElses.lv2/manifest.ttl)" "user install"

expect_qtractor_lists "$home/.clap/Gostrel.clap" Gostrel
expect_qtractor_lists "$home/.clap/Velmora.clap" Velmora

HOME="$home" "$root/scripts/install.sh" --uninstall >/dev/null || fail "install.sh --uninstall failed"
remaining="$(cd "$home" && find . -mindepth 1 | sort | tr '\n' ' ')"
[ "$remaining" = "./.lv2 ./.lv2/SomeoneElses.lv2 ./.lv2/SomeoneElses.lv2/manifest.ttl " ] \
    || fail "--uninstall should leave exactly what was there before, not: $remaining"

echo "== install.sh: a user's presets are never replaced or removed"
home="$work/home-presets"
user_folder="$home/.vst3/presets/Korvane/Gostrel"
mkdir -p "$user_folder"
# An install of the earlier layout: the factory presets in the user's own folder, recorded
# without checksums; the user has since changed one of them.
for name in "Drum Bus" "Vocal"; do cp "$root/build/presets/Gostrel/$name.vstpreset" "$user_folder/"; done
printf 'changed by the user' >>"$user_folder/Vocal.vstpreset"
cp "$user_folder/Vocal.vstpreset" "$work/users-vocal"
mkdir -p "$home/.local/share/korvane"
printf '%s\n' "$user_folder/Drum Bus.vstpreset" "$user_folder/Vocal.vstpreset" >"$home/.local/share/korvane/installed-files"
HOME="$home" "$root/scripts/install.sh" >"$work/upgrade.out" 2>"$work/upgrade.err" || fail "install.sh over the earlier layout failed: $(cat "$work/upgrade.err")"
[ ! -e "$user_folder/Drum Bus.vstpreset" ] || fail "the upgrade left the earlier layout's unchanged factory preset in the user's folder"
cmp -s "$user_folder/Vocal.vstpreset" "$work/users-vocal" || fail "the upgrade replaced or removed a factory preset the user changed"
grep -q "kept $user_folder/Vocal.vstpreset" "$work/upgrade.err" || fail "the upgrade did not report the changed preset it kept: $(cat "$work/upgrade.err")"
cmp -s "$user_folder/Factory/Drum Bus.vstpreset" "$root/build/presets/Gostrel/Drum Bus.vstpreset" || fail "no factory preset in the factory folder"

# The user saves a preset of their own and changes an installed factory preset (in another host).
cp "$root/build/presets/Gostrel/Gentle Glue.vstpreset" "$user_folder/Drum Bus.vstpreset"
cp "$user_folder/Drum Bus.vstpreset" "$work/users-drum-bus"
printf 'changed by the user' >>"$user_folder/Factory/Low End Control.vstpreset"
cp "$user_folder/Factory/Low End Control.vstpreset" "$work/users-low-end"
HOME="$home" "$root/scripts/install.sh" >"$work/reinstall.out" 2>"$work/reinstall.err" || fail "the reinstall failed: $(cat "$work/reinstall.err")"
cmp -s "$user_folder/Factory/Low End Control.vstpreset" "$work/users-low-end" || fail "the reinstall replaced a factory preset the user changed"
grep -q "kept $user_folder/Factory/Low End Control.vstpreset" "$work/reinstall.err" || fail "the reinstall did not report the changed preset it kept: $(cat "$work/reinstall.err")"
HOME="$home" "$root/scripts/install.sh" --uninstall >"$work/uninstall.out" 2>"$work/uninstall.err" || fail "the uninstall failed"
for kept in "Drum Bus.vstpreset:$work/users-drum-bus" "Vocal.vstpreset:$work/users-vocal" "Factory/Low End Control.vstpreset:$work/users-low-end"; do
    cmp -s "$user_folder/${kept%%:*}" "${kept#*:}" || fail "the uninstall removed or changed the user's ${kept%%:*}"
done
grep -q "left $user_folder/Factory/Low End Control.vstpreset alone: changed since it was installed" "$work/uninstall.err" \
    || fail "the uninstall did not report the changed preset it left: $(cat "$work/uninstall.err")"
[ ! -e "$user_folder/Factory/Vocal.vstpreset" ] || fail "the uninstall left an unchanged factory preset"
echo "the user's presets and changed factory presets outlived an upgrade, a reinstall and an uninstall"

echo "== package.sh: the Debian package"
deb="$("$root/scripts/package.sh" | tail -1)"
[ -f "$deb" ] || fail "package.sh made no package"
contents="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)"
expected="$(plugin_files usr/lib/vst3 usr/lib/lv2 usr/lib/lxvst usr/lib/clap; preset_files usr/share/vst3/presets; desktop_files usr)"
diff <(sort <<<"$expected") <(echo "$contents") || fail "the package's files differ from the system layout (< expected, > packaged)"

[ "$(dpkg-deb -f "$deb" Package)" = "korvane-gostrel-velmora" ] || fail "unexpected package name"
for app in Gostrel Velmora; do
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/applications/com.korvane.$app.desktop" | grep -x "Exec=/usr/bin/${app,,}" >/dev/null \
        || fail "the packaged desktop entry does not start /usr/bin/${app,,}"
done
depends="$(dpkg-deb -f "$deb" Depends)"
for dependency in libc6 libstdc++6 libfreetype6 libasound2 libflac12 libpng16-16 libx11-6 libjack; do
    grep -q "$dependency" <<<"$depends" || fail "the package does not depend on $dependency: $depends"
done

echo "PASS: install, uninstall and package"
