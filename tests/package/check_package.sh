#!/usr/bin/env bash
# The Debian package as the system sees it: its fields and dependencies, the
# files where the menu and software centres look for them (and nothing
# else), the desktop entry and metainfo valid and naming each other, the
# media types the entry opens recognised and leading to the player, no path
# of the build inside, and no lintian errors.
# Usage: check_package.sh PACKAGE.deb VERSION SOURCE_DIR BUILD_DIR
set -euo pipefail
deb=$1 version=$2 source_dir=$3 build_dir=$4

failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qep-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb --info "$deb" >/dev/null
dpkg-deb -x "$deb" "$root"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qep98 ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"

# Dependencies: the libraries of the player and its module, as dpkg-shlibdeps
# names them, and the SoundFont; nothing a build or a test needs.
depends=$(field Depends)
echo "Depends: $depends"
IFS=',' read -r -a entries <<<"$depends"
declare -A dependency=()
for entry in "${entries[@]}"; do
  entry=${entry# }
  dependency[${entry%% *}]=$entry
done
for name in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libxcb1 \
  libfluidsynth3 libsndfile1 libpulse0 libsdl2-2.0-0; do
  [ -n "${dependency[$name]:-}" ] || fail "no dependency on $name, which the player or its module links"
done
[ "${dependency[fluid-soundfont-gm]:-}" = fluid-soundfont-gm ] || fail "no dependency on fluid-soundfont-gm"
for name in "${!dependency[@]}"; do
  case $name in
    *-dev | libgtest* | libgmock* | libqt6test6 | cmake | ninja-build) fail "depends on $name, which only a build or a test needs" ;;
  esac
done

# Every file, with its permissions and owner, and nothing more.
expected="./usr/bin/qep98 -rwxr-xr-x root/root
./usr/lib/qep98/qep98-backends.so -rw-r--r-- root/root
./usr/share/applications/org.example.qep98.desktop -rw-r--r-- root/root
./usr/share/doc/qep98/changelog.gz -rw-r--r-- root/root
./usr/share/doc/qep98/copyright -rw-r--r-- root/root
./usr/share/icons/hicolor/128x128/apps/qep98.png -rw-r--r-- root/root
./usr/share/icons/hicolor/256x256/apps/qep98.png -rw-r--r-- root/root
./usr/share/icons/hicolor/32x32/apps/qep98.png -rw-r--r-- root/root
./usr/share/icons/hicolor/64x64/apps/qep98.png -rw-r--r-- root/root
./usr/share/man/man1/qep98.1.gz -rw-r--r-- root/root
./usr/share/metainfo/org.example.qep98.metainfo.xml -rw-r--r-- root/root
./usr/share/mime/packages/qep98.xml -rw-r--r-- root/root"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6, $1, $2 }' | LC_ALL=C sort)
if [ "$files" != "$expected" ]; then
  fail "the package's files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$files") >&2 || true
fi

# The desktop entry and the metainfo, validated as installed.
desktop=$root/usr/share/applications/org.example.qep98.desktop
metainfo=$root/usr/share/metainfo/org.example.qep98.metainfo.xml
messages=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$messages" ] || fail "desktop-file-validate: $messages"
# The metainfo alone, then as installed, where its launchable must be there.
for validate in validate validate-tree; do
  target=$metainfo
  [ $validate = validate ] || target=$root
  messages=$(appstreamcli $validate --no-net --pedantic "$target" 2>&1) || fail "appstreamcli $validate failed"
  echo "appstreamcli $validate: $messages"
  if grep -q '^ *[EWIP]:' <<<"$messages"; then fail "appstreamcli $validate has findings"; fi
done

# What names what: the menu's command, the icon at each size, the metainfo's
# id, program and release.
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_program=$(entry Exec | cut -d' ' -f1)
[ -x "$root/usr/bin/$exec_program" ] || fail "Exec=$(entry Exec) names no program in /usr/bin"
icon=$(entry Icon)
for size in 32 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "icon $icon at ${size}x$size: $(file -b "$png")"
done
tag() { sed -n "s:.*<$1>\(.*\)</${1%% *}>.*:\1:p" "$metainfo"; }
[ "$(tag id)" = org.example.qep98 ] || fail "the metainfo's id is '$(tag id)', its file name says org.example.qep98"
[ -x "$root/usr/bin/$(tag binary)" ] || fail "the metainfo provides '$(tag binary)', not in /usr/bin"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"/>" "$metainfo" || fail "the metainfo has no release $version"

# The entry and the metainfo agree: the entry is named after the id, and
# every type the entry opens is one the metainfo provides.
[ "$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")" = "$(basename "$desktop")" ] ||
  fail "the metainfo's launchable is not $(basename "$desktop")"
IFS=';' read -r -a types <<<"$(entry MimeType)"
[ ${#types[@]} -gt 0 ] || fail "the desktop entry lists no MimeType"
for type in "${types[@]}"; do
  grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo does not provide $type"
done
case $(entry Exec) in *' %F' | *' %f' | *' %U' | *' %u') ;; *) fail "Exec=$(entry Exec) takes no file" ;; esac

# As a desktop sees the package: its entry and MIME type with the system's
# types, in a scratch data folder. Each file's type is recognised by content
# (a .rmi is told from a .wav, both RIFF), and each type lists the player.
data=$scratch/data
mkdir -p "$data/applications" "$data/mime/packages"
cp "$desktop" "$data/applications/"
cp "$root/usr/share/mime/packages/qep98.xml" "$data/mime/packages/"
messages=$(XDG_DATA_HOME=$data update-mime-database "$data/mime" 2>&1) || fail "update-mime-database failed: $messages"
[ -z "$messages" ] || fail "update-mime-database: $messages"
update-desktop-database "$data/applications" 2>/dev/null || true
# GLib offers only entries whose program is on the PATH.
desktop_env=(env XDG_DATA_HOME="$data" XDG_DATA_DIRS=/usr/share PATH="$root/usr/bin:$PATH")
riff() { printf 'RIFF\x24\x00\x00\x00%s' "$1"; head -c 28 /dev/zero; }
mthd() { printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60'; }
samples=$scratch/samples
mkdir "$samples"
riff RMID >"$samples/song.rmi"
riff WAVE >"$samples/sound.wav"
mthd >"$samples/song.mid"
riff RMID >"$samples/rmi-without-extension"
riff WAVE >"$samples/wav-without-extension"
for case in "song.rmi audio/x-rmi" "sound.wav audio/x-wav" "song.mid audio/midi" "rmi-without-extension audio/x-rmi" \
  "wav-without-extension audio/x-wav"; do
  read -r name type <<<"$case"
  seen=$("${desktop_env[@]}" gio info -a standard::content-type "$samples/$name" |
    sed -n 's/^ *standard::content-type: //p')
  [ "$seen" = "$type" ] || fail "$name is recognised as '$seen', not $type"
  handlers=$("${desktop_env[@]}" gio mime "$type" 2>&1)
  grep -q "$(basename "$desktop")" <<<"$handlers" || fail "gio mime $type does not list the player: $handlers"
done

# The build's folders appear nowhere inside, not even in a run path.
for dir in "$source_dir" "$build_dir"; do
  found=$(grep -rlaF "$dir" "$root" || true)
  [ -z "$found" ] || fail "$dir appears in: $found"
done

echo "lintian $(lintian --version | awk '{ print $2 }'):"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

[ "$failures" -eq 0 ] || exit 1
echo "check_package: all checks passed"
