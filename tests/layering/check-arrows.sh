#!/usr/bin/env bash
# The program's folders include only what lies below them: the main window uses the
# player, the controls and the settings, never the other way round; the layers know
# nothing of the program. This lists every include that points up, and fails when there is one.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
# folder: the folders its files must not include from
rules='
player:     app mainwindow capture
controls:   app mainwindow capture player
settings:   app mainwindow capture player controls
mainwindow: app
res:        app mainwindow capture player controls settings media
media:      app mainwindow capture player controls settings
platform:   app mainwindow capture player controls settings media
'
found=0
while read -r folder above; do
  [ -n "$folder" ] || continue
  folder=${folder%:}
  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($(echo "$above" | tr -s ' ' '|'))/"
  hits=$(git ls-files --cached --others --exclude-standard -- "$folder/*.cpp" "$folder/*.h" |
    while read -r file; do
      [ -f "$file" ] && grep -n -E "$pattern" "$file" | sed "s|^|  $file:|" || true
    done)
  if [ -n "$hits" ]; then
    echo "$folder/ includes from above it:"
    echo "$hits"
    found=1
  fi
done <<< "$rules"
[ "$found" = 0 ] && echo "Every include points down."
exit "$found"
