#!/usr/bin/env bash
# The layer check passes on the project's sources, and refuses a copy in
# which the battle's rules include the running battle, the running battle a
# screen, an area one after it, or a family of the interface area one it
# may not, naming the file.
set -u
check=$1
src=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

"$check" "$src" || fail "the project's own sources break the layers"

tree=$(mktemp -d "${TMPDIR:-/tmp}/layers.XXXXXX")
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/battle/logic" "$tree/battle/ai" "$tree/battle/system" "$tree/battle/hud" "$tree/data" "$tree/ui/widget" "$tree/ui/menu"
echo '#include "battle/logic/world.h"' >"$tree/battle/ai/fine.cpp"
echo '#include "battle/logic/unit.h"' >"$tree/battle/system/fine.cpp"
echo '#include "data/unit.h"' >"$tree/battle/logic/fine.cpp"
echo '#include "ui/widget/widget_base.h"' >"$tree/ui/menu/fine.cpp"
echo '#include "ui/widget/balloon.h"' >"$tree/ui/ui_start.cpp"
"$check" "$tree" >/dev/null || fail "downward includes were refused"

for case in 'battle/logic/up.cpp:#include "battle/system/system.h"' \
            'battle/ai/up.h:  #  include "battle/hud/grid_lines.h"' \
            'battle/system/up.cpp:#include "battle/flow/wait_states.h"' \
            'battle/logic/start.cpp:#include <battle/battle_start.h>' \
            'data/up.h:#include "battle/logic/unit.h"' \
            'ui/widget/up.h:#include "ui/menu/menu2.h"' \
            'ui/menu/up.cpp:#include "ui/screens/ui_states.h"' \
            'ui/shared.h:#include "ui/widget/widget_base.h"'; do
  file=${case%%:*}
  echo "${case#*:}" >"$tree/$file"
  if out=$("$check" "$tree"); then fail "$file: an upward include passed"; fi
  echo "$out" | grep -q "$file" || fail "$file is not named: $out"
  rm "$tree/$file"
done
"$check" "$tree" >/dev/null || fail "the tree is clean again, yet refused"
echo "layers: fine"
