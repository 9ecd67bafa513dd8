#!/usr/bin/env bash
# Installs SONOVERT into a temporary prefix, as `cmake --install` does for a packager, and
# checks that the desktop finds what it needs there: a valid desktop entry for MIDI files
# that "Open With" offers (xdg-mime), the icon at 48x48 and as SVG in the hicolor theme,
# the man page, the help page, and a program that runs from there.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/sonovert-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cmake --install "$build" --prefix "$prefix" >/dev/null

share=$prefix/share
desktop=$share/applications/sonovert.desktop
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate says: $out"
grep -qx 'MimeType=audio/midi;audio/x-midi;' "$desktop" || fail "MimeType line"
grep -qx 'Exec=sonovert %f' "$desktop" || fail "Exec line"
icon=$(sed -n 's/^Icon=//p' "$desktop")

png=$share/icons/hicolor/48x48/apps/$icon.png
svg=$share/icons/hicolor/scalable/apps/$icon.svg
[ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = 48x48 ] || fail "48x48 icon at $png"
xmllint --noout "$svg" 2>/dev/null || fail "scalable icon at $svg"
grep -q '<svg ' "$svg" || fail "not an SVG: $svg"

man=$share/man/man1/sonovert.1
[ -f "$man" ] || fail "no man page at $man"
warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$man" 2>&1) || fail "groff cannot read the man page"
[ -z "$warnings" ] || fail "man page warnings: $warnings"
page=$(LC_ALL=C groff -man -Tascii -P-cbu "$man" 2>/dev/null)
synopsis=$(printf '%s\n' "$page" | sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' | tr -s ' \n' '  ')
case "$synopsis" in
  *'sonovert --render [-o DIR] [-j N] '*' FILE.mid...'*) ;;
  *) fail "the man page does not show --render" ;;
esac
explained=$(printf '%s\n' "$page" | sed -n '/^OPTIONS/,$p')
# Every option the program's help lists is explained in the page, and in the synopsis
# unless it is one shown there by its short name or one that stands alone.
for option in $(env -u DISPLAY "$prefix/bin/sonovert" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  case " --help --version --output --jobs --render --record --merge-reports " in *" $option "*) in_synopsis=no ;; *) in_synopsis=yes ;; esac
  [ "$in_synopsis" = no ] || case "$synopsis" in
    *"[$option"*) ;;
    *) fail "the man page's synopsis does not show $option" ;;
  esac
  case "$explained" in
    *"$option"*) ;;
    *) fail "the man page does not explain $option" ;;
  esac
done
[ -f "$share/sonovert/help/Introduction.htm" ] || fail "no help page in the data folder"

# "Open With": after choosing the entry as default for MIDI files, the desktop's own tool
# answers with it. Only the installed entry is visible (no system applications).
home=$prefix/home
mkdir -p "$home/config"
answer=$(env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$share" \
  XDG_DATA_DIRS="$prefix/none" sh -c 'xdg-mime default sonovert.desktop audio/midi && xdg-mime query default audio/midi')
[ "$answer" = sonovert.desktop ] || fail "xdg-mime query default audio/midi gave '$answer'"

version=$(env -u DISPLAY "$prefix/bin/sonovert" --version) || fail "the installed program does not run"
man_version=$(sed -n 's/^\.TH SONOVERT 1 "" "SONOVERT \([^"]*\)".*/\1/p' "$man")
[ "$version" = "SONOVERT Version $man_version" ] || fail "program says '$version', man page '$man_version'"

[ "$failures" -eq 0 ] || exit 1
echo "installed: program, desktop entry, icons, man page and help page are where the desktop looks"
