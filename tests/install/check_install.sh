#!/usr/bin/env bash
# Checks of the installed tree: CHECK is layout, desktop, mime or completion.
# Usage: check_install.sh CHECK CMAKE BUILD_DIR SOURCE_DIR LIBDIR
set -euo pipefail
check=$1 cmake=$2 build=$3 source=$4 libdir=$5

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
prefix=$root/usr
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

# A small WSQ file made by the built converter.
make_wsq() {
    convert -size 128x96 gradient:white-black -depth 8 "$scratch/card.pgm"
    "$prefix/bin/lorimel-cli" convert "$scratch/card.pgm" "$1" >/dev/null
}

case $check in
layout)
    (cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) > "$scratch/actual"
    {
        sed "s|^LIBDIR/|$libdir/|" "$source/tests/install/installed_files.txt"
        if [ -n "${LORIMEL_PYTHON_DIR:-}" ]; then
            sed -e "s|^PYTHONDIR/|$LORIMEL_PYTHON_DIR/|" -e "s|MODULE$|$LORIMEL_PYTHON_MODULE|" \
                "$source/tests/install/installed_python_files.txt"
        fi
    } | LC_ALL=C sort > "$scratch/expected"
    diff -u "$scratch/expected" "$scratch/actual" || fail "installed files differ from the list"
    [ -z "$(find "$root" -type d -empty)" ] || fail "empty folders installed"
    bad=$(find "$prefix/bin" -type f ! -perm 0755; find "$prefix/share" -type f ! -perm 0644)
    [ -z "$bad" ] || fail "unexpected modes: $bad"
    for page in "$prefix"/share/man/man1/*.gz; do
        gzip -t "$page" || fail "$page is not gzip"
    done
    # Every icon is as large as its folder says.
    for icon in "$prefix"/share/icons/hicolor/*/*/*.png; do
        size=${icon#"$prefix"/share/icons/hicolor/}
        size=${size%%/*}
        [ "$(identify -format '%wx%h' "$icon")" = "$size" ] || fail "$icon is not $size"
    done
    # The installed converter finds its Qt formats module (PNG needs it).
    make_wsq "$scratch/card.wsq"
    "$prefix/bin/lorimel-cli" convert "$scratch/card.wsq" "$scratch/card.png" || fail "no Qt formats when installed"
    [ "$(identify -format '%wx%h' "$scratch/card.png")" = 128x96 ] || fail "PNG written when installed"
    # The installed Python package imports and converts on its own.
    if [ -n "${LORIMEL_PYTHON_DIR:-}" ]; then
        PYTHONPATH=$prefix/$LORIMEL_PYTHON_DIR "$LORIMEL_PYTHON" -c 'import sys, lorimel
assert lorimel.__file__.startswith(sys.argv[1]), lorimel.__file__
lorimel.convert(sys.argv[2], sys.argv[3])
assert lorimel.read(sys.argv[3]).pixels.shape == (96, 128)' "$prefix" "$scratch/card.wsq" "$scratch/py.png" \
            || fail "installed Python package"
    fi
    # The thumbnailer entry names a program that is installed.
    exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/thumbnailers/lorimel.thumbnailer")
    [ -x "$prefix/bin/${exec_line%% *}" ] || fail "thumbnailer entry runs ${exec_line%% *}"
    ;;
desktop)
    desktop-file-validate "$prefix/share/applications/lorimel.desktop" || fail "desktop entry"
    grep -qx 'Exec=lorimel %f' "$prefix/share/applications/lorimel.desktop" || fail "Exec line"
    grep -q '^MimeType=.*image/x-wsq;' "$prefix/share/applications/lorimel.desktop" || fail "MimeType"
    # appstreamcli fails on warnings too; only errors count here.
    out=$(appstreamcli validate --no-net --no-color "$prefix/share/metainfo/lorimel.metainfo.xml" 2>&1 || true)
    if grep -q '^E:' <<<"$out"; then echo "$out" >&2; fail "metainfo"; fi
    ;;
mime)
    make_wsq "$scratch/card.wsq"
    cp "$scratch/card.wsq" "$scratch/card"
    convert -size 16x16 xc:gray "$scratch/picture.png"
    cp "$scratch/picture.png" "$scratch/picture"
    export XDG_DATA_HOME=$scratch/data XDG_DATA_DIRS=/usr/share
    mkdir -p "$XDG_DATA_HOME"
    # Without the database the renamed file is unknown.
    [ "$(xdg-mime query filetype "$scratch/card")" != image/x-wsq ] || fail "known before installing"
    cp -r "$prefix/share/mime" "$XDG_DATA_HOME/"
    update-mime-database "$XDG_DATA_HOME/mime"
    for file in card.wsq card; do
        type=$(xdg-mime query filetype "$scratch/$file")
        [ "$type" = image/x-wsq ] || fail "xdg-mime says $type for $file"
        type=$(gio info -a standard::content-type "$scratch/$file" | sed -n 's/.*standard::content-type: //p')
        [ "$type" = image/x-wsq ] || fail "gio says $type for $file"
    done
    type=$(xdg-mime query filetype "$scratch/picture")
    [ "$type" = image/png ] || fail "a PNG without extension is $type"
    ;;
completion)
    completions=$prefix/share/bash-completion/completions/lorimel-cli
    mkdir -p "$scratch/cards/sub"
    touch "$scratch/cards/a.wsq" "$scratch/cards/b.PNG" "$scratch/cards/notes.txt"
    cd "$scratch"
    got=$(bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        complete_line() {
            COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
            _lorimel_cli 2>/dev/null
            printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "
        }
        complete_line lorimel-cli ""
        complete_line lorimel-cli batch --to w
        complete_line lorimel-cli batch --from png,j
        complete_line lorimel-cli convert cards/
        complete_line lorimel-cli batch -r cards/
    ' _ "$completions")
    expected=$(printf '%s\n' "batch convert info" "wsq" "png,jp2 png,jpc png,jpeg png,jpg" \
        "cards/a.wsq cards/b.PNG cards/sub" "cards/sub")
    if [ "$got" != "$expected" ]; then
        diff <(echo "$expected") <(echo "$got") >&2 || true
        fail "completions"
    fi
    ;;
*) fail "unknown check $check" ;;
esac
