#!/bin/bash
# Runs the program headless the way a user would start it, in settings and
# data folders of its own (the user's real ones are never touched):
#   frames    a paced run of N frames starts in order, ends in order,
#             leaves SafetyQuit at 0 and has joined every built service; nobody can answer the network question
#             headless, so it is logged and declined;
#   killed    a run killed mid-way leaves SafetyQuit at 1, and the next start
#             shows the notice before anything else (answered "exit", it
#             ends at once and leaves the log alone; answered "go on", the
#             run goes on and ends cleanly);
#   view      --view sprites plays the sample sprites to their end, --view
#             model the figure's walk, --view widgets draws the boxes;
#   view_menus --view menus draws three translucent panels, a framed menu
#             and a list in five groups with stencil layers through the
#             frame tick, then a balloon;
#   menu_view the menus view's list played by demo/input/menu_view.txt;
#   widget_menu --view widget_menus: a framed base menu decides a row by the
#             keys and hears a click on its cancel button
#             (demo/input/widget_menu.txt);
#   popup_menu --view popup_menu: a popup menu skips its locked item on Down
#             and decides the next by Enter (demo/input/popup_menu.txt);
#   status_view --view status: the camp status screen's detail page shows
#             the first human; Right from the party list walks the cursor
#             over its passive into its skill list, Down on to its second
#             skill (demo/input/status_view.txt), and a shot shows the page
#             (read by png_probe, in $HALVORINE_TOOLS);
#   name_editor --view name_editor: the name editor renames a valet with two
#             picks on its palette and one deletion, and confirms
#             (demo/input/name_editor.txt);
#   guide     --view guide: the controls guide opens over the preview's
#             figure and Enter closes it with the keyboard
#             (demo/input/guide_view.txt);
#   field     --view field loads the sample field, draws its passes (a shot
#             shows its fog: the picture changes without "@fog", read by
#             png_probe in $HALVORINE_TOOLS) and walks a body over its
#             ground;
#   view_puppets --view puppets stands the sample model and the sample
#             sprite puppet on the sample field as live puppets requested
#             STAND, both with blob shadows; each plays its one-shot once and
#             sees the top request play again after the follow-up; the sprite
#             then leaves a trail under slow motion until the time scale is
#             back to 1;
#   view_motion --view motion stands two view units on the sample field,
#             plays the sample attack from one at the other, whose push the
#             reaction command shows, then walks the attacker over two cells;
#   effects_hits --view effects_hits spawns the hit, mark, thunder and
#             number ids in turn and counts each one's fullest frame;
#   effects_thunder --view effects_thunder spawns the blizzard, black hole,
#             thunder, railgun and arrow ids in turn, the storm drawing;
#   effects_ice_heal --view effects_ice_heal spawns the planet spark,
#             glaciation, ice, stone, fire, heal, cross, combo and aria ids
#             in turn, the planet spark drawing;
#   effects_wind_fire --view effects_wind_fire spawns the wind, fire, ice
#             needle and vortex ids in turn and counts each one's fullest frame;
#   effects_ids --view effects_ids spawns every effect id over the sample
#             field's passes; the run counts its draws but for the frames
#             it shoots;
#   effects_late --view effects_late spawns the galaxy balls, world ends,
#             iceberg, catastrophe, tempest, fire spirals, traps, talismans,
#             capture rings and element strikes in turn;
#   impacts   --view impacts spawns the weapon impact ids (upper hits,
#             charge rings, rotating hits, projectiles, the crush) in turn;
#   effects   --view effects runs the effect passes: the cue asked twice in
#             one frame sounds once and its delayed copy once more, 257
#             billboards of one picture take two draws, and the table is
#             empty after the test effects end;
#   second    a second start while one runs makes no window of its own and
#             leaves the running game's log whole;
#   nodata    without data.pak (and so without the start script) the run
#             ends with a failure code and the log names the missing files;
#   input     --input plays keys, text, mouse, wheel, a virtual pad, a window
#             command and a shot through the real input path, at a fixed
#             --frame-step; the log shows what the game's input record read;
#   script    the sample game's labels step every frame through the script
#             process while scripted input plays, and HALVORINE_DEMO_START
#             picks the label it starts at;
#   load_replay a slot saved two pages after the opening's save point is
#             loaded in a second run and replayed up to that page;
#   slots     the window menu's slot commands save and load, Y answering
#             the questions before a load and before overwriting;
#   quick_save Quick Save and Quick Load (demo/input/quick_save.txt) run
#             the sample game's save and load hooks;
#   quit_box  the close button asks in the game: N goes on, Y ends the
#             program cleanly;
#   terminated SIGTERM ends the run soon and cleanly, without the question,
#             in the game and with a dialog open;
#   system_menu F6's system menu saves through the save menu and loads the
#             slot back through the load menu (demo/input/system_menu.txt);
#             the save menu's page numbers read over its panel (png_probe
#             in $HALVORINE_TOOLS);
#   settings_held the system menu's Settings chosen with Enter held for
#             half a second: the game goes on drawing, and the dialog opens
#             once, after the release (demo/input/settings_held.txt);
#   slot_drag in the load menu a slot dragged onto another moves there, and
#             one dragged onto the bin is deleted after Y;
#   choice    the sample game's opening plays its music and voiced line,
#             Enter closes its welcome box and it asks where to walk: Down
#             and Enter pick the second item (demo/input/choice.txt), and so
#             do the pad's A, stick and A, and so do keys and pad buttons
#             each pressed and let go within one frame;
#   message_box the opening's welcome box: the wheel rolled away from the
#             reader opens the backlog from it, Enter then waits, Escape
#             closes the backlog and Enter the box (demo/input/message_box.txt);
#   buttons   the pad walks the message buttons along the bar from QLOAD to
#             QSAVE and presses it: the quick slot is saved
#             (demo/input/buttons.txt);
#   backlog   the walk's pages fill the backlog: the wheel opens it, the save
#             header dump lists its newest page, and LOG and QSAVE on the bar
#             answer clicks (demo/input/backlog.txt);
#   broken_scripts the sample game's broken scripts stop the story with a
#             notice of their script, line and error, and Return on it goes
#             back to the title: a syntax error is named as one, not as a
#             missing script, and a label caught in an endless loop is
#             stopped by the time limit (demo/input/broken_script.txt);
#   opening   the sample game's first page shows its scene and goes on by
#             itself; Shift+PrintScreen writes the dump of the save point's
#             header;
#   walk      the sample game's walk shows each page alone, the nameless one
#             without the name of the page before (read from shots by
#             png_probe, in $HALVORINE_TOOLS);
#   input_bad a bad line of an input file ends the start with its line number;
#   strike    stage 4: Attack on a stray two cells away walks the human
#             beside it first, then the choice opens again on the stray and
#             the blow fells it: the battle is won (demo/input/strike.txt);
#   battle    the sample game started at its label "battle" sets the sample
#             stage up and runs it headless for 600 frames; the boss is drawn
#             as its skinned, animated model (a shot read by png_probe);
#   battle_rounds the sample battle with the player's keys and seed 1 for
#             1800 frames (demo/input/battle.txt): the stage's event 1 calls
#             the script's label "ushimitsu" once, at round 1; in the first
#             player turn the command menu with its floating button, then
#             the skill list opened from it with the help pane's effect
#             and cost lines below and the hero's status panel in the
#             lower right corner (shots read by png_probe, in
#             $HALVORINE_TOOLS); the map opens from the menu and examines
#             units (the enemy's panel in its red frame), then the hero moves two cells through the move choice
#             and the root plays it; the valet's Status shows its panel
#             and the help pane until Escape closes it (a shot read by
#             png_probe); the enemies' round-1 turns are decided,
#             played and ended, and the stage's block for round 2 calls the
#             script's label "round_two" once, which tells where the hero
#             went. One run serves all of these: they are the same keys;
#   battle_demo the sample battle with keys that only end the turns and
#             seed 1 plays to its end: an enemy steps onto the fallen human,
#             the battle ends in defeat (-2), its script label "end" runs and
#             the label that started the battle goes on; the warden plays
#             the full attack at the valet twice, slowed with after-images,
#             and the second fells it; a shot shows the first player turn
#             (demo/input/battle_to_end.txt);
#   battle_hud the sample battle's corner image (demo/input/battle_hud.txt):
#             in at the top right in a shot of the first command menu, gone
#             in a shot of the first enemy's move; read by png_probe;
#   battle_system_menu the sample battle's floating button opens the system
#             menu over the field with the difficulty panel, Escape closes
#             it and the command menu comes back
#             (demo/input/battle_system_menu.txt; shots read by png_probe);
#   battle_viewers the sample battle's viewers that follow the units
#             (demo/input/battle_viewers.txt): in a shot of the first command
#             menu the column of faces with a round marker, the arrow over
#             the hero and its cockpit; in a shot after the warden's blow the
#             hero's life gauge partly drained and its passive's name over
#             it; read by png_probe;
#   battle_grid_lines the sample battle's first command menu with
#             "BtlGridLine" 2 shows the whole field's grid lines (the menu's
#             holder), at the default and at 9 (out of range, kept as read)
#             none: three shots read by png_probe (in $HALVORINE_TOOLS);
#   battle_cursors the sample battle's move choice (demo/input/battle.txt)
#             marks the cell under the cursor with a raised cursor: its
#             bright centre mark floats over the ground and its dark shadow
#             lies on it further down the screen, read by png_probe (in
#             $HALVORINE_TOOLS);
#   camp      the sample game's camp (HALVORINE_DEMO_START=camp,
#             demo/input/camp.txt) opens over its label, closes again and
#             leaves "Result" 0 for the story, which goes on;
#   camp_options the camp's options (HALVORINE_DEMO_START=camp,
#             demo/input/camp_options.txt): the vertical view reversal is
#             turned on, the options are left and store it, a shot shows
#             them, the camp closes and the story prints the stored value;
#   camp_help the camp's stock list (HALVORINE_DEMO_START=camp,
#             demo/input/camp_help.txt): the help pane's light balloon
#             stands at the bottom with the highlighted row's help written
#             in it (a shot read by png_probe, in $HALVORINE_TOOLS), and the
#             camp closes;
#   shop      the sample game's shop (HALVORINE_DEMO_START=shop,
#             demo/input/shop.txt): one of the first goods is bought, the
#             camp saves through "CMP_Save" with the shop's start id and 2,
#             and the shop closes leaving "Result" 0;
#   camp_valets the camp's equip flow and party (HALVORINE_DEMO_START=camp,
#             demo/input/equip.txt): the hero carries the label's good and
#             the camp saves through "CMP_Save" with 200 and 1; then the
#             valets' camp (HALVORINE_DEMO_START=valets,
#             demo/input/release.txt) renames the first of two valets and
#             releases the second, and the story counts one valet left;
#   camp_status the camp's status list and carried items
#             (HALVORINE_DEMO_START=camp, demo/input/camp_status.txt): the
#             hero carries the first item of its first free slot, the camp
#             saves through "CMP_Save" with 200 and 1 and closes;
#   camp_fusion the valets' fusion (HALVORINE_DEMO_START=fusion,
#             demo/input/fusion.txt) fuses the second of two valets into
#             the first, plays the cut-in, and the story counts one valet
#             left;
#   battle_messages the sample battle's message bar (HALVORINE_DEMO_START=
#             battle): the move choice's instruction on the dark band at the
#             top, read from a shot by png_probe (in $HALVORINE_TOOLS);
#   battle_venom stage 5 (HALVORINE_DEMO_START=venom, demo/input/venom.txt):
#             the hero's venom strike poisons the warden beside it and
#             takes its drop: the log tells both, and shots show the drop's
#             pops rising over the warden and then the poison's balloon
#             beside it (read by png_probe, in $HALVORINE_TOOLS);
#   camp_difficulty the difficulty screen of a new game
#             (HALVORINE_DEMO_START=difficulty, demo/input/difficulty.txt):
#             "hard" is chosen, asked about and confirmed, the camp closes
#             and the story prints the stored difficulty;
#   efftest   the effect test scene (HALVORINE_DEMO_START=efftest,
#             demo/input/efftest.txt): fireflies start, the scene is walked,
#             turned and dragged, a shot saved, and a right click in place
#             hands the script "Result" 1;
#   staff_roll the sample game's staff roll (HALVORINE_DEMO_START=staffroll,
#             demo/input/staffroll.txt) starts, shows its lines and pictures
#             over the white background in a shot (read by png_probe, in
#             $HALVORINE_TOOLS), fades out and ends, and the label goes on;
#   variable_viewer the debug word typed in the window opens the variable
#             viewer over the game with the sample's three names; a shot of
#             the window shows it; its close box closes it and the word
#             opens it again (demo/input/variable_viewer.txt);
#   info_page a Japanese interface shows the local information page, and
#             its navigation error lines when "index.html" is missing;
#   boss_key  in the walk (HALVORINE_DEMO_START=walk, demo/input/boss_key.txt)
#             F1 shows the text editor, "memo" is typed, F1 and Y bring the
#             walk back, and "memo.txt" holds the memo, UTF-16LE with its
#             byte-order mark;
#   language  with a language other than en-US chosen, its overlay folder
#             wins over the base, loose and in the archive (the tools that
#             build the pack and the archive are in $HALVORINE_TOOLS);
#   cut_ins   --view cut_ins spawns the cut-in, field-mark and smoke ids and
#             a cell pulse changing hands in turn, none a stand-in.
#   traps_petals --view traps_petals spawns the trap, bubble, petal, light
#             and status ids in turn, none a stand-in.
#   update    against an update server on this machine (python3's
#             http.server) with consent and the check's own public key in
#             the settings: the offered update is downloaded into the
#             temporary folder, its signature checked and its installer
#             started there, and the program ends; a wrong signature
#             deletes the file and starts nothing; a reply of 100 shows
#             nothing and the game goes on (update_sign is in
#             $HALVORINE_TOOLS);
#   skip_raster the title's run with HALVORINE_SKIP_RASTER: it says so in
#             its log, plays as the title check's run does, and the frame
#             it shoots is drawn in full (read by png_probe, in
#             $HALVORINE_TOOLS).
# The dialogs have no user here: HALVORINE_DIALOG_ANSWERS answers them.
set -u
program=$1
check=$2
frames=${3:-120}

home=$(mktemp -d "${TMPDIR:-/tmp}/halvorine_run.XXXXXX")
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
# The software renderer draws with two threads: the checks already run side
# by side, one to a core, and a renderer thread for every core in every run
# costs more in waking than it draws.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
# The same answers on any machine: the tests' own fonts, locale and time zone.
export FONTCONFIG_FILE=$(cd "$(dirname "$0")/../data" && pwd)/fonts.conf LANG=C.UTF-8 TZ=UTC HOME=$home
unset LC_ALL LC_MESSAGES LC_CTYPE LANGUAGE
unset HALVORINE_DIALOG_ANSWERS
settings=$XDG_CONFIG_HOME/halvorine/settings.json
log=$XDG_DATA_HOME/MorwickWorks/halvorine_1_trial/halvorine_1.log

fail() { echo "FAIL: $*" >&2; exit 1; }

# The DWORD of a value, or "none" (only the main section holds these names).
setting() {
  local value
  value=$(grep -A3 "\"$1\": {" "$settings" 2>/dev/null | grep '"dword"' | head -n 1 | tr -dc '0-9')
  echo "${value:-none}"
}

# The battle runs drawn, for its menus take keys only while drawn. Its
# field's shadow, glare, reflection and bump passes, and the anisotropic
# texture filter (the default, the device's best, which the software
# rasteriser works out on every textured pixel: half of a plain frame),
# cost most of each frame and are not what the battle checks look at, so
# those runs start with them off and linear filtering, as a user on a slow
# machine would.
plain_battle_drawing() {
  mkdir -p "$(dirname "$settings")"
  cat >"$settings" <<'EOF_SETTINGS'
{"keys": {"Software": {}, "Software\\MorwickWorks": {}, "Software\\MorwickWorks\\halvorine_1_trial": {},
 "Software\\MorwickWorks\\halvorine_1_trial\\main": {
  "ShadowEnable": {"type": "REG_DWORD", "dword": 0}, "GlareEnable": {"type": "REG_DWORD", "dword": 0},
  "ReflectLevel": {"type": "REG_DWORD", "dword": 0}, "BumpEnable": {"type": "REG_DWORD", "dword": 0},
  "TextureFilterMin": {"type": "REG_DWORD", "dword": 1}}}}
EOF_SETTINGS
}

# Runs the effect sequence view NAME with demo/input/NAME.txt for FRAMES
# frames of STEP seconds (seed 1), leaves the log in $text and fails unless
# every shot the script names was saved.
run_effect_sequence() {
  local view=$1 frames=$2 step=$3 shot
  script=$(demo_input "$view.txt")
  (cd "$home" && "$program" --frames "$frames" --frame-step "$step" --seed 1 --view "$view" --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  text=$(log_text)
  for shot in $(grep -o 'shots/[a-z0-9_]*\.png' "$script"); do
    is_png "$home/$shot" || fail "no shot $shot"
    printf '%s\n' "$text" | grep -q "^Input script: frame [0-9]*: shot \"[^\"]*$shot\" saved" || fail "$shot not saved"
  done
}

# Field K (1 sprites, 2 models) of the "at most" line that the effect
# sequence view VIEW logged for id ID, from $text.
sequence_count() {
  printf '%s\n' "$text" | grep -o "view $1: id $2 [A-Za-z0-9]*, at most [0-9]* sprites and [0-9]* models" |
    grep -o "at most [0-9]* sprites and [0-9]* models" | tr -dc '0-9 ' | awk -v k="$3" '{ print $k }'
}

# The log file as UTF-8 text (it is UTF-16LE with a byte-order mark).
log_text() { iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null | tr -d '\r'; }

# The first line of the run's debugger output (its lines end in CR LF).
first_line() { head -n 1 "$home/stderr" | tr -d '\r'; }

# Each pattern must be found after the one before it.
in_order() {
  local text=$1; shift
  local rest=$text
  for pattern in "$@"; do
    case $rest in
      *"$pattern"*) rest=${rest#*"$pattern"} ;;
      *) fail "\"$pattern\" missing or out of order" ;;
    esac
  done
}

# A program folder of the check's own, holding the program and what is named.
own_program() {
  mkdir -p "$home/program"
  ln "$program" "$home/program/halvorine" 2>/dev/null || cp "$program" "$home/program/halvorine"
  for name in "$@"; do cp "$(dirname "$program")/$name" "$home/program/"; done
  program=$home/program/halvorine
}

# The sample game's input script of that name.
demo_input() {
  echo "$(cd "$(dirname "$0")/../../demo/input" && pwd)/$1"
}

# Whether the file starts with the PNG signature.
is_png() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
}

# A rectangle of a shot as png_probe (in $HALVORINE_TOOLS) reads it: sets
# colours, red, green and blue (the means).
probe() {
  read -r _ _ _ colours _ red green blue <<<"$("${HALVORINE_TOOLS:?the folder of png_probe}/png_probe" "$@")"
}

# HALVORINE_SKIP_RASTER (the sanitized CI run sets it) has the program count
# its draws without rasterising them: a check that looks at its shots (their
# pixels through png_probe, or their size) needs them drawn, so the variable
# goes for every case that does (the frames a run shoots are drawn in full
# even so, but what earlier frames left behind would be missing), unless
# the case sets the variable itself.
if [ -n "${HALVORINE_SKIP_RASTER:-}" ] &&
  awk -v c="$check)" '$0 == c {f = 1; next} f && /^  ;;$/ {exit} f' "$0" | grep -q 'png_probe\|probe \|stat -c %s'; then
  unset HALVORINE_SKIP_RASTER
fi

wait_for_log() {
  for _ in $(seq 1 200); do
    if log_text | grep -q "$1"; then return 0; fi
    sleep 0.05
  done
  fail "the run did not reach \"$1\""
}

case $check in
frames)
  "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  [ "$(setting SafetyQuit)" = 0 ] || fail "SafetyQuit is $(setting SafetyQuit) after a clean end"
  in_order "$(log_text)" "CoInitializeEx" "LoadSystemLibrary(d3d9.dll)" "[Information]" "Product:" "Start Time:" \
    "Execute Path:" "Write Path:" "Log Path:" "Locale" "RunModalDialog(144)" "[DirectSound]" "[Direct3D]" \
    "Display Driver Name:" "Back Buffer:" "AvailableTextureMem" "[Input]" "Mouse:" "Keyboard:"
  [ "$(setting ConnectNetwork)" = 0 ] || fail "ConnectNetwork is $(setting ConnectNetwork) without anyone to ask"
  [ "$(setting AutoUpdate)" = 0 ] || fail "AutoUpdate is $(setting AutoUpdate) without anyone to ask"
  log_text | grep -q "^ShowMessageBox: " && log_text | grep -q "nobody can answer here, taken: 7" ||
    fail "the network question is not in the log"
  # Every service is joined: the start-up names none still empty.
  missing=$(log_text | sed -n 's/^Services not installed: //p')
  [ "$missing" = "none" ] ||
    fail "services not installed: $missing"
  # The pieces not built yet follow on the next line; the pieces of a
  # service that is installed are not among them.
  unbuilt=$(log_text | grep -A1 "^Services not installed: " | sed -n 's/^Not built yet at start-up: //p')
  case ", $unbuilt," in
  *", the battle data's reset of the scene units (ResetSceneUnits),"*) ;;
  *) fail "the scene units' reset is not listed as not built: $unbuilt" ;;
  esac
  case ", $unbuilt," in *", the grid lines,"*) fail "the installed grid lines read as not built" ;; esac
  for piece in "affinity view of the battle HUD" "resisted conditions view of the battle HUD" \
    "the HUD's highlight subscription"; do
    case ", $unbuilt," in *", $piece,"*) fail "the installed $piece reads as not built" ;; esac
  done
  # The effect engine is installed with its lights: the frames' calls to
  # the effect lights reach it, not an empty join.
  log_text | grep -q "^Service not installed: effect lights, " && fail "the effect lights read as missing"
  log_text | grep -q "^Service not installed: effects, " && fail "the installed effect engine reads as missing"
  # The popup menus are built: their frame tick, messages and frame picture
  # reach them, not a null.
  if log_text | grep -q "^Service not installed: \(older \)\?popup menus, "; then
    fail "the popup menus read as missing"
  fi
  [ -z "$(log_text | grep "^Service not installed: " | sort | uniq -d)" ] ||
    fail "an empty join said so more than once"
  log_text | grep -q "^Service not installed: widgets, " && fail "the installed widget service reads as missing"
  # The scenario is installed: what its later units do is said under their names.
  log_text | grep -q "^Service not installed: scenario, " && fail "the installed scenario service reads as missing"
  # The start-up sets the scenario's script state up through its entry points.
  ! log_text | grep -q "call init_script" || fail "the start-up did not reach the scenario's entry points"
  # The scenario reads the message font at start-up.
  ! log_text | grep -q "call read_message_font" || fail "the start-up did not read the message font"
  # The sample game's label runs under the script process, whose frames
  # start its first label.
  log_text | grep -q ": the first label has started$" || fail "the script process did not run a frame"
  # The opening's valet and money come back from the snapshot it restores.
  log_text | grep -q ": units restored 1 120$" || fail "the opening's units were not restored"
  ;;
killed)
  "$program" --frames 100000000 2>/dev/null &
  wait_for_log "Keyboard:"
  [ "$(setting SafetyQuit)" = 1 ] || fail "SafetyQuit is not 1 while the game runs"
  kill -9 %1
  wait %1 2>/dev/null
  [ "$(setting SafetyQuit)" = 1 ] || fail "SafetyQuit is $(setting SafetyQuit) after a killed run"
  before=$(log_text)
  HALVORINE_DIALOG_ANSWERS=134=2 "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  [ "$(first_line)" = "RunModalDialog(134): answered without a user: 2" ] ||
    fail "the notice was not first: $(first_line)"
  [ "$(wc -l < "$home/stderr")" -eq 1 ] || fail "the run went on after the notice answered exit"
  # The notice's own line may follow, but the last run's log is still there.
  case $(log_text) in
    "$before"*) ;;
    *) fail "the log was replaced although the notice ended the run" ;;
  esac
  HALVORINE_DIALOG_ANSWERS=134=1 "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  [ "$(first_line)" = "RunModalDialog(134): answered without a user: 1" ] ||
    fail "the notice was not first: $(first_line)"
  [ "$(setting SafetyQuit)" = 0 ] || fail "SafetyQuit is $(setting SafetyQuit) after the clean run"
  ;;
view)
  # The development view plays the sample game's 2D and 3D sprites through
  # the frame tick until their animations end.
  # Unpaced frames are short: enough of them for the longest animation.
  "$program" --frames 2000 --view sprites 2>"$home/stderr" || fail "exit status $?"
  in_order "$(log_text)" 'view sprites: "gem" "sparkle" plays' 'view sprites: "gem3d" "rise" plays in 3D' \
    'view sprites: showing 2 item(s)'
  log_text | grep -q '^view sprites: "gem" "sparkle" ended$' || fail "the 2D sprite did not end"
  log_text | grep -q '^view sprites: "gem3d" "rise" ended$' || fail "the 3D sprite did not end"
  # The sample game's skinned figure walks: its callback event reaches the
  # view (its sound event plays, or without a sound device reaches the view
  # too), then the loop set's final key.
  "$program" --frames 600 --view model 2>"$home/stderr" || fail "exit status $?"
  in_order "$(log_text)" 'view model: "mesh\figure.x" "walk" plays' 'view model: event 5 7 in "walk"' \
    'view model: final key in "walk"'
  # The widgets draw through the view: two solid boxes, and a balloon box
  # whose own balloon frames its rect around the sample frame picture's
  # 16-pixel cells and is drawn by the widget, not by the frame's pass.
  "$program" --frames 30 --view widgets 2>"$home/stderr" || fail "exit status $?"
  in_order "$(log_text)" 'view widgets: showing 3 item(s)' 'view widgets: solid box (40, 40, 240, 140) drawn' \
    'view widgets: solid box (60, 60, 260, 160) drawn' \
    'view widgets: balloon box (400, 300, 800, 420): balloon (234, 247, 516, 354) drawn by its owner'
  ;;
view_puppets)
  # Six seconds of frames: the one-shots start after a second and a fifth
  # of one, their follow-ups show shortly after, then STAND plays again; at
  # two seconds the sprite's trail starts under slow motion 0.5, held for
  # one, and the time scale is back to 1 before four.
  plain_battle_drawing
  "$program" --frames 360 --frame-step 0.0166667 --view puppets 2>"$home/stderr" || fail "exit status $?"
  text="$(log_text)"
  in_order "$text" 'view puppets: FIGURE requested STAND' 'view puppets: FIGURE plays WAVE once' \
    'view puppets: FIGURE back to STAND'
  in_order "$text" 'view puppets: GEM3D requested STAND' 'view puppets: GEM3D plays RISE once' \
    'view puppets: GEM3D back to STAND' 'view puppets: GEM3D leaves a trail at rate 1 under slow motion 0.5' \
    'view puppets: time scale back to 1'
  # One shadow line per puppet, at strength 30: the model at scale and size
  # 1, the sprite at scale and size 4 (the cube root of 16 is capped at 1.5).
  [ "$(printf '%s\n' "$text" | grep -c 'view puppets: FIGURE shadow alpha 76')" = 1 ] || fail "FIGURE shadow alpha 76 not once"
  [ "$(printf '%s\n' "$text" | grep -c 'view puppets: GEM3D shadow alpha 114')" = 1 ] || fail "GEM3D shadow alpha 114 not once"
  ;;
view_motion)
  # Frames of a twentieth of a second: the attack starts at half a second
  # and lasts about one and a half, the walk over two cells two more.
  plain_battle_drawing
  "$program" --frames 120 --frame-step 0.05 --view motion 2>"$home/stderr" || fail "exit status $?"
  text="$(log_text)"
  # The push carried the target's puppet a cell on.
  in_order "$text" 'view motion: attack 536870913 from #1 at #16777232' 'view motion: attack ended' \
    'view motion: #16777232 stands at 5,3' 'view motion: walk ended at 1,3'
  printf '%s\n' "$text" | grep -q 'Not built yet: the motion command' && fail "a motion command is not built"
  printf '%s\n' "$text" | grep -q 'Not built yet: the unit mover' && fail "the unit mover is not built"
  ;;
view_menus)
  # The frame tick draws the registry's three groups with stencil layers
  # (the display settings choose D24S8); the balloon comes after its delay
  # of half a second, so the frames are a sixtieth of a second each.
  "$program" --frames 90 --frame-step 0.0166667 --view menus 2>"$home/stderr" || fail "exit status $?"
  in_order "$(log_text)" 'view menus: 5 groups drawn with stencil layers' 'view menus: balloon shown'
  # A framed menu over the panels, with the whole frame-metrics table.
  log_text | grep -q '^view menus: framed menu drawn$' || fail "the framed menu was not drawn"
  log_text | grep -q 'mainFrame size error' && fail "the frame-metrics table was refused"
  ;;
menu_view)
  # The sample list of the menus view played by demo/input/menu_view.txt
  # through the real input path: three rows down, the wheel, End scrolls
  # the last rows in by whole rows (24-pixel rows, eight shown), Enter
  # decides the last row.
  script=$(demo_input menu_view.txt)
  (cd "$home" && "$program" --frames 60 --frame-step 0.0166667 --view menus --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" 'view menus: menu at (' 'Input script: frame 36: key End down' \
    'view menus: list scrolled to 288 pixels: rows 12 to 19 shown' \
    "Input script: frame 44: shot \"$home/shots/menu_view_end.png\" saved" 'view menus: decided row 19'
  [ "$(log_text | grep -c '^view menus: decided row')" = 1 ] || fail "more than one row was decided"
  is_png "$home/shots/menu_view_end.png" || fail "the shot is not a PNG"
  ;;
widget_menu)
  # The widget menu of demo/view/widget_menus.json played by
  # demo/input/widget_menu.txt through the real input path: Down and Enter
  # decide the second row, a click on the round cancel button cancels once.
  script=$(demo_input widget_menu.txt)
  (cd "$home" && "$program" --frames 60 --frame-step 0.0166667 --view widget_menus --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" 'view widget_menus: showing 3 item(s)' 'Input script: frame 22: key Return down' \
    'view widget_menus: decided "Skills"' 'Input script: frame 41: button left up' \
    'view widget_menus: cancel button clicked' "Input script: frame 48: shot \"$home/shots/widget_menu.png\" saved"
  [ "$(log_text | grep -c '^view widget_menus: cancel button clicked')" = 1 ] || fail "the click was heard more than once"
  is_png "$home/shots/widget_menu.png" || fail "the shot is not a PNG"
  ;;
name_editor)
  # The name editor of demo/view/name_editor.json played by
  # demo/input/name_editor.txt through the real input path: it opens over
  # its row, picks two characters on the palette, deletes one, confirms.
  script=$(demo_input name_editor.txt)
  (cd "$home" && "$program" --frames 160 --frame-step 0.0166667 --view name_editor --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" 'view name_editor: the valet'"'"'s name is "Wisp"' 'Input script: frame 120: key Return down' \
    'view name_editor: the valet'"'"'s name is "WispB"' "Input script: frame 150: shot \"$home/shots/name_editor_done.png\" saved"
  for shot in open picked deleted done; do
    is_png "$home/shots/name_editor_$shot.png" || fail "the shot $shot is not a PNG"
  done
  ;;
guide)
  # The controls guide of demo/view/guide.json closed by
  # demo/input/guide_view.txt through the real input path: the guide and
  # the preview's figure show, Enter closes the guide once.
  script=$(demo_input guide_view.txt)
  (cd "$home" && "$program" --frames 90 --frame-step 0.0166667 --view guide --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" 'view guide: controls guide of 4 rows' 'Input script: frame 60: key Return down' \
    'view guide: the guide closed by device 1' "Input script: frame 80: shot \"$home/shots/guide_view_closed.png\" saved"
  log_text | grep -q '^view guide: preview 16 shows fighter$' || fail "the preview shows no fighter"
  [ "$(log_text | grep -c '^view guide: the guide closed')" = 1 ] || fail "the guide closed more than once"
  for shot in guide_view guide_view_closed; do
    is_png "$home/shots/$shot.png" || fail "the shot $shot is not a PNG"
  done
  ;;
popup_menu)
  # The popup menu of demo/view/popup_menu.json played by
  # demo/input/popup_menu.txt through the real input path: Down passes over
  # the unselectable second item onto the third, Enter decides it.
  script=$(demo_input popup_menu.txt)
  (cd "$home" && "$program" --frames 40 --frame-step 0.0166667 --view popup_menu --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" 'view popup_menu: popup menu of 4 item(s) opened' 'Input script: frame 22: key Return down' \
    'view popup_menu: popup menu decided item 2' "Input script: frame 30: shot \"$home/shots/popup_menu.png\" saved"
  [ "$(log_text | grep -c '^view popup_menu: popup menu decided')" = 1 ] || fail "the menu decided more than once"
  if log_text | grep -q 'older popup menus'; then fail "the popup menus still answer as a null service"; fi
  is_png "$home/shots/popup_menu.png" || fail "the shot is not a PNG"
  ;;
status_view)
  # The status page of demo/view/status.json played by
  # demo/input/status_view.txt: the party list publishes the first human,
  # its page is built, Right walks from the list over the passive into the
  # skill list and Down moves on in it: the last entry observed is a skill.
  script=$(demo_input status_view.txt)
  (cd "$home" && "$program" --frames 60 --frame-step 0.0166667 --view status --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" 'view status: the party lists' 'view status: highlighted kind 3' \
    'view status: the detail page shows unit 1 at 385, 168' 'Input script: frame 30: key Right down' 'Input script: frame 40: key Down down' 'view status: highlighted kind 9' \
    "Input script: frame 50: shot \"$home/shots/status_view.png\" saved"
  last=$(log_text | grep '^view status: highlighted kind' | tail -n 1)
  [ "$last" = 'view status: highlighted kind 9' ] || fail "the cursor rests elsewhere: $last"
  if log_text | grep -q 'Not built yet: orvik::UI::link_areas'; then fail "the areas are not linked"; fi
  is_png "$home/shots/status_view.png" || fail "the shot is not a PNG"
  # The shot is 800 by 450: the page's panel stands from 240 to 572 across
  # and from 105 down. Its status values (right-aligned at 9.5 cells) and
  # its skill names (from 17.5 cells) are written in it, the space between
  # the two columns left bare.
  probe "$home/shots/status_view.png" 320 135 360 195
  [ "$colours" -gt 8 ] || fail "no status values on the page ($colours colours)"
  probe "$home/shots/status_view.png" 455 125 535 185
  [ "$colours" -gt 8 ] || fail "no skill names on the page ($colours colours)"
  probe "$home/shots/status_view.png" 372 135 448 195
  [ "$colours" -le 8 ] || fail "text between the page's columns ($colours colours)"
  ;;
field)
  # The sample field is loaded as a battle loads it: the scene core's 3D
  # layer asks the field map service for its map. Its mask holds every
  # load's bits and each surface kind of its materials (water with its
  # under-water pass, reflection, second layer, normal map, sway, fur,
  # see-through, cube map).
  printf '8 shot shots/field.png\n' >"$home/field.txt"
  (cd "$home" && "$program" --frames 10 --frame-step 0.0166667 --view field --input field.txt 2>"$home/stderr") ||
    fail "exit status $?"
  log_text | grep -q '^view field: "mesh\\map\\field01.x" loaded, feature mask 0x3F600978$' ||
    fail "the sample field did not load: $(log_text | grep 'view field' | head -3)"
  # Its passes run with the settings' defaults: after the first frame the
  # view names every target they made.
  [ "$(log_text | grep -c '^view field: targets REFLECT UNDER SCENE GLARE SHADOWMAP$')" = 1 ] ||
    fail "the field's passes did not make every target: $(log_text | grep 'view field: targets')"
  # The closed ring over the field projects whole: one run of its 16 points
  # and the first again.
  log_text | grep -q '^view field: polyline of 16 points: 1 runs, 17 screen points$' ||
    fail "the ring over the field was not projected: $(log_text | grep 'view field: polyline')"
  # The field's evening haze: with "@fog" taken out of its definition (a
  # loose copy beside the program wins over the archive) most of the
  # picture changes, and the fogged one leans toward the fog's blue.
  fogged=$home/shots/field.png
  is_png "$fogged" || fail "no shot of the field"
  mv "$fogged" "$home/field_fogged.png"
  fogged=$home/field_fogged.png
  own_program data.pak lang_en-US.bin
  mkdir -p "$home/program/mesh/map"
  grep -v '^@fog ' "$(dirname "$0")/../../demo/mesh/map/field01_env.txt" >"$home/program/mesh/map/field01_env.txt"
  rm -f "$log"
  (cd "$home" && "$program" --frames 10 --frame-step 0.0166667 --view field --input field.txt 2>"$home/stderr") ||
    fail "exit status $? without fog"
  clear=$home/shots/field.png
  is_png "$clear" || fail "no shot of the field without fog"
  read -r _ changed _ total <<<"$("${HALVORINE_TOOLS:?the folder of png_probe}/png_probe" "$fogged" "$clear" 0 0 800 450)"
  [ "$changed" -gt $((total / 4)) ] || fail "the fog hardly shows ($changed of $total pixels changed)"
  probe "$fogged" 0 0 800 450
  fogged_lean=$((blue - red))
  probe "$clear" 0 0 800 450
  [ "$fogged_lean" -gt $((blue - red + 4)) ] ||
    fail "the fogged field is not bluer (blue over red $fogged_lean, without fog $((blue - red)))"
  program=$1
  # The body's walk (240 steps) needs many frames, not the costly passes,
  # which draw in software here: a second run walks it without them.
  rm -f "$log"
  plain_battle_drawing
  "$program" --frames 300 --view field 2>"$home/stderr" || fail "exit status $? without the costly passes"
  log_text | grep -q '^view field: body walked to (' || fail "the body did not walk the field's ground to its end"
  ;;
effects)
  # The cue "ef064" is asked twice in the first frame and once with half a
  # second's delay; the test effects of seven layers live two seconds, then
  # ClearEffects empties the table. 257 billboards of one picture take two
  # indexed draws. Five effect ids go through the engine core's spawn
  # entry, the last to the placeholder. Fixed steps: five seconds of frames.
  "$program" --frames 300 --frame-step 0.0166667 --view effects 2>"$home/stderr" || fail "exit status $?"
  in_order "$(log_text)" 'view effects: 3 cue(s), test effects in layers 0 2 3 4 5 6 8' \
    'view effects: 257 billboards of ball_03' 'view effects: showing 1 item(s)' \
    'view effects: 257 sprites in 2 draws' 'view effects: spawned ids 1 2 167 578 999 (1 placeholder)' \
    'view effects: cue ef064 played 2 times' 'view effects: table empty'
  ;;
effects_hits)
  # The hit, status, skill-mark, thunder and number ids of
  # demo/view/effects_hits.json in turn, each counted at its fullest frame;
  # none is a stand-in or a placeholder, ClearEffects empties the table
  # after the last, and demo/input/effects_hits.txt shoots a few.
  run_effect_sequence effects_hits 2000 0.05
  in_order "$text" 'view effects_hits: a sequence of 52 ids' 'view effects_hits: id 12 ' \
    'view effects_hits: id 36 CThunderBall, at most ' 'view effects_hits: id 510 CSkill, at most ' \
    'view effects_hits: id 685 CPopup, at most 4 sprites' \
    'view effects_hits: 52 ids in turn, 0 stand-ins, 0 placeholders' 'view effects_hits: table empty'
  ;;
effects_thunder)
  # The blizzard, black hole, thunder, railgun and arrow ids of
  # demo/view/effects_thunder.json in turn; none is a stand-in or a
  # placeholder, the storm's fullest frame draws, ClearEffects empties the
  # table after the last, and demo/input/effects_thunder.txt shoots a few.
  run_effect_sequence effects_thunder 2600 0.05
  in_order "$text" 'view effects_thunder: a sequence of 49 ids' 'view effects_thunder: id 100 CBlizzard, at most ' \
    'view effects_thunder: id 537 CThunder, at most ' 'view effects_thunder: id 104 CRailgun, at most ' \
    'view effects_thunder: id 273 CArrow, at most ' \
    'view effects_thunder: 49 ids in turn, 0 stand-ins, 0 placeholders' 'view effects_thunder: table empty'
  storm=$(printf '%s\n' "$text" | grep -o 'id 537 CThunder, at most .* in [0-9]* draws' | grep -o '[0-9]* draws')
  [ "${storm%% *}" -ge 1 ] 2>/dev/null || fail "the storm drew nothing: $storm"
  ;;
effects_ids)
  # Every effect id from 1 to 719 in turn (demo/view/effects_ids.json) over
  # the sample field's passes, which draw the effect layers and the effect
  # meshes: none is a stand-in, 106, 108 and 109 are the placeholders, and
  # ClearEffects empties the table after the last. The sweep only counts
  # its draws (HALVORINE_SKIP_RASTER) but for the five frames that
  # demo/input/effects_ids.txt shoots: the sword hits (184), the figure
  # strike (208), the petals (392), the flower light (402), the barrier (694).
  script=$(demo_input effects_ids.txt)
  (cd "$home" && HALVORINE_SKIP_RASTER=1 "$program" --frames 5200 --frame-step 0.05 --seed 1 --view effects_ids \
    --input "$script" 2>"$home/stderr") || fail "exit status $?"
  text=$(log_text)
  in_order "$text" 'view effects_ids: "mesh\map\field01.x" loaded' 'view effects_ids: a sequence of 719 ids' \
    'view effects_ids: id 1 CExplode, at most ' 'view effects_ids: id 184 SpawnSkillHit10181, at most ' \
    'view effects_ids: id 208 CPellStrike, at most ' 'view effects_ids: id 694 CMagicBarrier, at most ' \
    'view effects_ids: id 719 ' \
    'view effects_ids: 719 ids in turn, 0 stand-ins, 3 placeholders' 'view effects_ids: table empty'
  for shot in $(grep -o 'shots/[a-z0-9_]*\.png' "$script"); do
    is_png "$home/$shot" || fail "no shot $shot"
    printf '%s\n' "$text" | grep -q "^Input script: frame [0-9]*: shot \"[^\"]*$shot\" saved" || fail "$shot not saved"
  done
  if printf '%s\n' "$text" | grep -q "effect recipes, call effect id"; then fail "an id's row is empty"; fi
  ;;
effects_late)
  # The ids of demo/view/effects_late.json in turn; none is a stand-in or a
  # placeholder, the iceberg and the catastrophe log their fullest frames,
  # ClearEffects empties the table after the last (the energy ball, the
  # magma and the traps deleted by the sequence that held them), and
  # demo/input/effects_late.txt shoots the world end, the catastrophe and a trap.
  run_effect_sequence effects_late 2500 0.05
  in_order "$text" 'view effects_late: a sequence of 56 ids' 'view effects_late: id 419 CWorldEnd, at most ' \
    'view effects_late: id 425 CIceberg, at most ' 'view effects_late: id 426 CCatastrophe, at most ' \
    'view effects_late: id 473 CTrap, at most ' \
    'view effects_late: 56 ids in turn, 0 stand-ins, 0 placeholders' 'view effects_late: table empty'
  ;;
effects_ice_heal)
  # The ids of demo/view/effects_ice_heal.json in turn; none is a stand-in
  # or a placeholder, the planet spark's fullest frame draws, ClearEffects
  # empties the table after the last, and demo/input/effects_ice_heal.txt
  # shoots the glaciation, the planet spark and a combo.
  run_effect_sequence effects_ice_heal 1500 0.05
  in_order "$text" 'view effects_ice_heal: a sequence of 55 ids' 'view effects_ice_heal: id 101 CGlaciation, at most ' \
    'view effects_ice_heal: id 105 CPlanetThunderSpark, at most ' 'view effects_ice_heal: id 178 CCombo, at most ' \
    'view effects_ice_heal: 55 ids in turn, 0 stand-ins, 0 placeholders' 'view effects_ice_heal: table empty'
  spark=$(printf '%s\n' "$text" | grep -o 'id 105 CPlanetThunderSpark, at most .* in [0-9]* draws' | grep -o '[0-9]* draws')
  [ "${spark%% *}" -ge 1 ] 2>/dev/null || fail "the planet spark drew nothing: $spark"
  ;;
second)
  "$program" --frames 100000000 2>/dev/null &
  wait_for_log "Keyboard:"
  before=$(log_text)
  "$program" --frames "$frames" 2>"$home/stderr" || fail "the second start failed: $?"
  grep -q "\[Direct3D\]" "$home/stderr" && fail "the second start made a window and a device"
  grep -q "already running" "$home/stderr" || fail "the second start did not say why it ended"
  kill -0 %1 2>/dev/null || fail "the first instance did not survive the second start"
  case $(log_text) in
    "$before"*) ;;
    *) fail "the second start emptied or changed the running game's log" ;;
  esac
  kill -9 %1
  ;;
nodata)
  own_program lang_en-US.bin
  "$program" --frames "$frames" 2>"$home/stderr" && fail "a start without its data ended with 0"
  log_text | grep -q "^Error: The game's data \".*/program/data.pak\" is missing" || fail "the log does not name data.pak"
  log_text | grep -q "^Error: The game cannot start: its start script \".*trial.scb\"" ||
    fail "the log does not name the start script"
  ;;
input)
  cat >"$home/input.txt" <<'INPUT'
# Each line's effect is read back after its frame.
0 move 320 200
2 key Return down
3 key Return up
4 text hi there
5 button left down
6 button left up
7 wheel -1
8 pad a down
9 stick 0.5 1
10 pad a up
11 command 41005
12 shot shots/frame12.png
INPUT
  (cd "$home" && "$program" --frames 20 --frame-step 0.0166667 --input input.txt 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "Input script: frame 0: pointer reads (320, 200)" \
    "Input script: frame 2: key Return reads down" "Input script: frame 3: key Return reads up" \
    'Input script: frame 4: typed characters end "hi there"' "Input script: frame 5: button left reads down" \
    "Input script: frame 6: button left reads up" "Input script: frame 7: wheel reads -120" \
    "Input script: frame 8: pad buttons read 0x1000" "Input script: frame 9: stick reads (16383, 32767)" \
    "Input script: frame 10: pad buttons read 0x0000" "Input script: frame 11: command 41005" \
    "Input script: frame 12: shot \"$home/shots/frame12.png\" saved"
  # The command is the menu's screenshot: its picture lands in the user's folder.
  ls "$XDG_DATA_HOME"/MorwickWorks/halvorine_1_trial/ss/*_*.* >/dev/null 2>&1 || fail "the window command had no effect"
  # The shot is a PNG of the game picture: the back buffer's width, letterboxed to 16:9.
  shot=$home/shots/frame12.png
  is_png "$shot" || fail "the shot is not a PNG"
  size=$(od -An -tu1 -j16 -N8 "$shot" | awk '{print $3*256+$4 "x" $7*256+$8}')
  buffer=$(log_text | sed -n 's/^Back Buffer: *\([0-9]*\)x\([0-9]*\).*/\1 \2/p' | head -n 1)
  read -r width height <<<"$buffer"
  [ "$size" = "${width}x$((width * 9 / 16))" ] || fail "the shot is $size, the back buffer $width x $height"
  ;;
script)
  # The sample game's labels run one step a frame: "top" shows its opening
  # page, calls "inner" 30 frames after the page has gone on and is entered
  # again when "inner" returns 30 frames later, while keys, clicks, the wheel
  # and a pad reach the script process.
  cat >"$home/script.txt" <<'INPUT'
0 move 640 360
5 key Return down
6 key Return up
10 button left down
11 button left up
15 wheel -1
20 pad a down
21 pad a up
25 pad y down
26 pad y up
27 pad y down
28 pad y up
35 button right down
36 button right up
40 key Escape down
41 key Escape up
45 key space down
46 key space up
60 shot shots/frame60.png
INPUT
  (cd "$home" && "$program" --frames 120 --frame-step 0.0166667 --input script.txt 2>"$home/stderr") ||
    fail "exit status $?"
  # Return completes the opening page's text and ends the page at once.
  in_order "$(log_text)" "halvorine sample game: initialized, clear party true" \
    "halvorine sample game: the first label has started" \
    "Input script: frame 5: key Return reads down" "halvorine sample game: the first page advanced" \
    "Input script: frame 20: pad buttons read 0x1000" "Input script: frame 35: button right reads down" \
    "halvorine sample game: the inner label has started" \
    "Input script: frame 60: shot \"$home/shots/frame60.png\" saved" "halvorine sample game: the inner label returned"
  [ "$(log_text | grep -c "the inner label has started")" = 1 ] || fail "the inner label ran more than once"
  is_png "$home/shots/frame60.png" || fail "the shot is not a PNG"
  # HALVORINE_DEMO_START starts the sample game at a label of its own.
  rm -f "$log"
  HALVORINE_DEMO_START=inner "$program" --frames 10 2>"$home/stderr" || fail "exit status $?"
  log_text | grep -q "the inner label has started" || fail "the start label was not entered"
  log_text | grep -q "the first label has started" && fail "the game began at top although a start label was named"
  rm -f "$log"
  HALVORINE_DEMO_START=nowhere "$program" --frames 10 2>"$home/stderr" || fail "exit status $?"
  log_text | grep -q "there is no label nowhere to start at" || fail "an unknown start label was not named"
  ;;
slots)
  # The window menu's slot commands reach the save slots: run 1 saves slot 5,
  # run 2 in the same home loads it (Y answers "Loading data.") and saves it
  # again (Y answers the overwrite question).
  printf '30 command 40405\n' >"$home/save.txt"
  (cd "$home" && "$program" --frames 40 --frame-step 0.0166667 --input save.txt 2>"$home/stderr") ||
    fail "exit status $?"
  log_text | grep -q "saveload: slot command 40405: save result 0" || fail "slot 5 was not saved"
  find "$XDG_DATA_HOME" -name save006.dat | grep -q . || fail "slot 5 has no file"
  rm -f "$log"
  printf '30 command 40205\n34 key Y down\n36 key Y up\n40 command 40405\n44 key Y down\n46 key Y up\n' >"$home/load.txt"
  (cd "$home" && "$program" --frames 56 --frame-step 0.0166667 --input load.txt 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "saveload: slot command 40205: load result 0" "saveload: slot command 40405: save result 0"
  ;;
quick_save)
  # Quick Save past the opening's save point asks nothing and runs the
  # game's save hooks; Quick Load asks, and Y loads the quick slot back.
  script=$(demo_input quick_save.txt)
  (cd "$home" && "$program" --frames 70 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: global data file written: true" \
    "Input script: frame 40: command 41001" "halvorine sample game: pre_save_no_ask" \
    "saveload: slot command 40400: save result 0" "halvorine sample game: post_save" \
    "Input script: frame 50: command 41000" "halvorine sample game: pre_load" "Input script: frame 56: key Y down" \
    "saveload: slot command 40200: load result 0" "halvorine sample game: post_load"
  find "$XDG_DATA_HOME" -name save001.dat | grep -q . || fail "the quick slot has no file"
  ;;
quit_box)
  # The close button asks in the game instead of closing: N lets the game
  # go on, and a second close with Y ends the program with 0 long before its
  # frames run out (the line at frame 400 is never played).
  printf '30 close\n34 key N down\n36 key N up\n50 close\n54 key Y down\n56 key Y up\n400 key A down\n' \
    >"$home/quit.txt"
  (cd "$home" && "$program" --frames 500 --frame-step 0.0166667 --input quit.txt 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "Input script: frame 30: close" "Input script: frame 34: key N down" \
    "Input script: frame 50: close" "Input script: frame 54: key Y down"
  log_text | grep -q "Input script: frame 400" && fail "the game did not end on Y"
  [ "$(setting SafetyQuit)" = 0 ] || fail "SafetyQuit is $(setting SafetyQuit) after the quit"
  ;;
terminated)
  # SIGTERM ends the run through the loop's normal end, without the quit
  # question (no one answers it here, so a run that asks never ends; the
  # bound is wide for slow machines and the sanitizers): status 0,
  # SafetyQuit 0 and the window's place written, as the quit command does.
  # In the game, and with the Settings dialog open over it (F8 at frame 40,
  # never closed).
  printf '40 key F8 down\n40 key F8 up\n' >"$home/open_settings.txt"
  for run in game dialog; do
    rm -f "$log" "$settings"
    if [ "$run" = game ]; then
      (cd "$home" && exec "$program" --frames 100000000 2>"$home/stderr") &
      wait_for_log ": the first label has started$"
    else
      (cd "$home" && exec "$program" --frames 100000000 --frame-step 0.0166667 --input open_settings.txt \
        2>"$home/stderr") &
      wait_for_log "EnableDialogBox(true)"
    fi
    pid=$!
    [ "$(setting SafetyQuit)" = 1 ] || fail "SafetyQuit is not 1 while the game runs ($run)"
    kill -TERM "$pid"
    for _ in $(seq 1 1200); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid"
      fail "still running 60 s after SIGTERM ($run)"
    fi
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || fail "exit status $status after SIGTERM ($run)"
    log_text | grep -q "^Signal 15: the system asks the program to end.$" || fail "the signal was not served ($run)"
    [ "$(setting SafetyQuit)" = 0 ] || fail "SafetyQuit is $(setting SafetyQuit) after SIGTERM ($run)"
    grep -q '"WindowRect": {' "$settings" || fail "the window's place was not written ($run)"
    find "$XDG_DATA_HOME" -name save980.dat | grep -q . || fail "the global data file is missing ($run)"
  done
  ;;
system_menu)
  # F6, Save, Enter on a slot and on the notice; F6, Load, the saved slot,
  # Y: the game is loaded back. A shot shows the save menu over the game.
  script=$(demo_input system_menu.txt)
  (cd "$home" && "$program" --frames 130 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: global data file written: true" \
    "Input script: frame 40: key F6 down" "Input script: frame 52: shot \"$home/shots/save_menu.png\" saved" \
    "halvorine sample game: post_save" "Input script: frame 80: key F6 down" "halvorine sample game: pre_load" \
    "Input script: frame 106: key Y down" "halvorine sample game: loaded" "halvorine sample game: post_load"
  if log_text | grep -q "Service not installed: system menus, call toggle_system_menu"; then fail "F6 reached the null service"; fi
  is_png "$home/shots/save_menu.png" || fail "the shot is not a PNG"
  # The page tabs "2" and "6" (800 x 450 back buffer) lie over the panel's
  # top edge: their numbers are bright, not dimmed under the panel.
  for tab in "276 52 290 66" "480 52 494 66"; do
    probe "$home/shots/save_menu.png" $tab
    [ "$red" -gt 50 ] || fail "the page tab at $tab is dim under the panel (mean red $red)"
  done
  ;;
settings_held)
  # The command waits for Enter's release: the frames go on meanwhile (the
  # release is played only by a drawn frame), the dialog opens once and
  # stays up until Escape. A run that stops drawing never ends by itself.
  script=$(demo_input settings_held.txt)
  (cd "$home" && HALVORINE_DEMO_START=walk timeout -s KILL 100 "$program" --frames 76 --frame-step 0.0166667 \
    --input "$script" 2>"$home/stderr") || fail "exit status $? (137: the run froze)"
  in_order "$(log_text)" "halvorine sample game: the walk has started" "Input script: frame 10: key F6 down" \
    "Input script: frame 26: key Return down" "Input script: frame 56: key Return up" \
    "EnableDialogBox(true): warning: Incorrect function." "Input script: frame 64: shot \"$home/shots/settings_held.png\" saved" \
    "Input script: frame 68: key Escape down" "EnableDialogBox(false): warning: Incorrect function."
  opened=$(log_text | grep -c "^EnableDialogBox(true)")
  [ "$opened" = 1 ] || fail "the dialog opened $opened times"
  is_png "$home/shots/settings_held.png" || fail "the shot is not a PNG"
  ;;
buttons)
  # While the first page waits, the stick walks the bar and A on QSAVE runs
  # the quick save; the slot's file is there afterwards.
  script=$(demo_input buttons.txt)
  (cd "$home" && "$program" --frames 50 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: global data file written: true" \
    "Input script: frame 10: stick -1 0" "Input script: frame 17: stick -1 0" \
    "Input script: frame 23: shot \"$home/shots/buttons.png\" saved" "Input script: frame 24: pad a down" \
    "halvorine sample game: pre_save_no_ask" "saveload: slot command 40400: save result 0" \
    "halvorine sample game: post_save" "halvorine sample game: the first page advanced"
  [ -f "$XDG_DATA_HOME/MorwickWorks/halvorine_1_trial/save/save001.dat" ] || fail "the quick slot was not saved"
  is_png "$home/shots/buttons.png" || fail "the shot is not a PNG"
  ;;
choice)
  # The voice's length comes from the file, the music plays, Enter (A) closes
  # the welcome box, and the choice hears the keys, then (a second run) the pad.
  script=$(demo_input choice.txt)
  (cd "$home" && "$program" --frames 320 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: voice Me_001 lasts 0.5" \
    "halvorine sample game: the inner label returned" \
    "halvorine sample game: the welcome box is shown" "Input script: frame 150: key Return down" \
    "halvorine sample game: the welcome box was closed" "halvorine sample game: where to walk?" \
    "Input script: frame 300: key Down down" "Input script: frame 304: key Return down" \
    "halvorine sample game: picked item 1, code 1"
  if log_text | grep -q "Service not installed: scenario \(sounds\|voices\|choices\)"; then
    fail "the opening reached a sound, voice or choice unit that is not there"
  fi
  is_png "$home/shots/choice.png" || fail "the shot is not a PNG"
  rm -f "$log"
  printf '150 pad a down\n151 pad a up\n300 stick 0 -1\n302 stick 0 0\n304 pad a down\n305 pad a up\n' >"$home/pad.txt"
  (cd "$home" && "$program" --frames 320 --frame-step 0.0166667 --input pad.txt 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: where to walk?" "Input script: frame 300: stick 0 -1" \
    "Input script: frame 304: pad a down" "halvorine sample game: picked item 1, code 1"
  # Taps shorter than a frame (a touchpad's): each key and pad button goes
  # down and up before the frame reads it, and still counts once.
  # (The pad is there from frame 100 on, before its first tap.)
  for keys in "key Return|key Down|key Return" "pad a|pad dpdown|pad a"; do
    rm -f "$log"
    IFS='|' read -r first move pick <<<"$keys"
    printf '100 stick 0 0\n150 %s down\n150 %s up\n300 %s down\n300 %s up\n304 %s down\n304 %s up\n' \
      "$first" "$first" "$move" "$move" "$pick" "$pick" >"$home/tap.txt"
    (cd "$home" && "$program" --frames 320 --frame-step 0.0166667 --input tap.txt 2>"$home/stderr") ||
      fail "exit status $?"
    in_order "$(log_text)" "halvorine sample game: the welcome box was closed" "halvorine sample game: where to walk?" \
      "Input script: frame 304: $pick up" "halvorine sample game: picked item 1, code 1"
  done
  ;;
message_box)
  # The box waits for the reader while the backlog is open over it; the
  # headless run also counts the opening's ruby line without its reading.
  script=$(demo_input message_box.txt)
  (cd "$home" && "$program" --frames 330 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: message length 4" \
    "halvorine sample game: the inner label returned" "halvorine sample game: the welcome box is shown" \
    "Input script: frame 140: wheel 1" "Input script: frame 160: key Return down" \
    "Input script: frame 170: key Escape down" "Input script: frame 190: key Return down" \
    "halvorine sample game: the welcome box was closed" "halvorine sample game: where to walk?"
  is_png "$home/shots/box_backlog.png" || fail "the shot is not a PNG"
  ;;
backlog)
  # The walk's three pages go to the backlog; the wheel opens it, a dump of
  # the save header lists its newest page, and the bar's LOG and QSAVE
  # buttons answer the mouse without moving the waiting page on.
  script=$(demo_input backlog.txt)
  (cd "$home" && HALVORINE_DEMO_START=walk "$program" --frames 330 --frame-step 0.0166667 --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the walk has started" "Input script: frame 190: wheel 1" \
    "Input script: frame 206: key PrintScreen down" "<new>" " msg   : Let us rest here a while!" \
    "Input script: frame 215: wheel -1" "Input script: frame 252: button left down" \
    "Input script: frame 272: key PrintScreen down" "<new>" " msg   : Let us rest here a while!" \
    "Input script: frame 280: key Escape down" "Input script: frame 312: button left down" \
    "halvorine sample game: pre_save_no_ask" "saveload: slot command 40400: save result 0"
  log_text | grep -q "the walk is over" && fail "a click on the bar moved the page on"
  for shot in backlog log; do
    is_png "$home/shots/$shot.png" || fail "the $shot shot is not a PNG"
  done
  find "$XDG_DATA_HOME" -name save001.dat | grep -q . || fail "the quick slot has no file"
  ;;
settings)
  # F8 opens the Settings dialog through the real window procedure and the
  # dialog presenter; the game is paused while it is up, Escape closes it.
  script=$(demo_input settings.txt)
  (cd "$home" && "$program" --frames 90 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "Input script: frame 40: key F8 down" "EnableDialogBox(true): warning: Incorrect function." \
    "Input script: frame 55: key Escape down" "EnableDialogBox(false): warning: Incorrect function."
  if log_text | grep -q "Service not installed: dialogs"; then fail "F8 reached the null dialog service"; fi
  ;;
help)
  # The window menu's About command opens the Version dialog through the real
  # window procedure and the dialog presenter; Escape closes it.
  script=$(demo_input help.txt)
  (cd "$home" && "$program" --frames 70 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "RunModalDialog(144): answered without a user" "Input script: frame 40: command 41029" \
    "EnableDialogBox(true): warning: Incorrect function." "Input script: frame 55: key Escape down" \
    "EnableDialogBox(false): warning: Incorrect function."
  if log_text | grep -q "RunModalDialog(128): answered without a user"; then fail "nobody showed the Version dialog"; fi
  ;;
variable_viewer)
  # The debug word typed into the window opens the variable viewer over the
  # running game with the sample's three names; a shot of the window shows
  # its list in the bottom-right corner over the game, which goes on. Its
  # close box closes it, and the word opens a new one.
  script=$(demo_input variable_viewer.txt)
  (cd "$home" && "$program" --frames 90 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  listed="VariableViewer: 3 variables listed: Result, Code, MusicNo"
  in_order "$(log_text)" "Input script: frame 40: text plindgow" "$listed" \
    "Input script: frame 60: shot \"$home/shots/variable_viewer.png\" saved" \
    "Input script: frame 66: button left down" "Input script: frame 80: text plindgow" "$listed"
  # (Opened again only once its close box has closed it.)
  is_png "$home/shots/variable_viewer.png" || fail "the shot is not a PNG"
  # In the 800 x 600 window: the list's empty rows lie light over the
  # bottom-right corner, its three filled rows hold dark letters, and the
  # game shows beside the box.
  probe "$home/shots/variable_viewer.png" 320 400 760 560
  [ "$red" -gt 200 ] && [ "$colours" -lt 8 ] || fail "no empty list at the bottom right (mean red $red)"
  probe "$home/shots/variable_viewer.png" 300 315 760 360
  [ "$colours" -gt 8 ] && [ "$red" -lt 235 ] || fail "the list's rows hold no text ($colours colours)"
  probe "$home/shots/variable_viewer.png" 20 100 260 200
  [ "$red" -lt 150 ] || fail "the game's sky is covered (mean red $red)"
  ;;
skip_raster)
  # The title's run of the title check with HALVORINE_SKIP_RASTER: the log
  # says so, the program does what it did (the buttons take the keys, the
  # game starts), and the one frame it shoots is drawn in full: the shot
  # shows the title's name, as the title check's does.
  script=$(demo_input title.txt)
  (cd "$home" && HALVORINE_SKIP_RASTER=1 HALVORINE_DEMO_START=title "$program" --frames 80 --frame-step 0.0166667 \
    --input "$script" 2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" \
    "Draws are counted but not rasterised (HALVORINE_SKIP_RASTER), except in the frames an input script shoots." \
    "halvorine sample game: the title is shown, the gallery locked" \
    "Input script: frame 44: shot \"$home/shots/title.png\" saved" "halvorine sample game: the game started from the title"
  probe "$home/shots/title.png" 100 90 400 135
  [ "$red" -gt 70 ] || fail "the shot shows no title name (mean red $red): its frame was not drawn"
  ;;
title)
  # The title is the first screen: Down and Enter choose "Start", whose
  # label begins the game; the title goes and the opening plays.
  script=$(demo_input title.txt)
  (cd "$home" && HALVORINE_DEMO_START=title "$program" --frames 80 --frame-step 0.0166667 --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the title is shown, the gallery locked" \
    "Input script: frame 44: shot \"$home/shots/title.png\" saved" "Input script: frame 50: key Return down" \
    "halvorine sample game: the game started from the title" "halvorine sample game: the first label has started" \
    "halvorine sample game: voice Me_001 lasts 0.5"
  if log_text | grep -q "Service not installed: title"; then fail "the title functions reached the null service"; fi
  is_png "$home/shots/title.png" || fail "the shot is not a PNG"
  # The title shows its name between its two lines and "START" on its
  # first button (800 x 450 back buffer).
  probe "$home/shots/title.png" 100 90 400 135
  [ "$red" -gt 70 ] || fail "the title shows no name (mean red $red)"
  probe "$home/shots/title.png" 120 212 200 236
  [ "$colours" -gt 8 ] || fail "the Start button has no label ($colours colours)"
  ;;
title_load)
  # Load on the title opens the load menu; Escape closes it, and the title
  # is back with its Load button in its normal green, not pressed.
  script=$(demo_input title_load.txt)
  (cd "$home" && HALVORINE_DEMO_START=title "$program" --frames 90 --frame-step 0.0166667 --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the title is shown, the gallery locked" \
    "Input script: frame 47: key Return down" "Input script: frame 60: shot \"$home/shots/load_menu.png\" saved" \
    "Input script: frame 64: key Escape down" "Input script: frame 80: shot \"$home/shots/title_back.png\" saved"
  # The load menu's page tab "11" stands where the title has its sky.
  probe "$home/shots/load_menu.png" 672 52 700 66
  [ "$red" -gt 50 ] || fail "no load menu over the title (mean red $red)"
  probe "$home/shots/title_back.png" 185 262 220 288
  [ "$green" -gt $((red + 30)) ] || fail "the Load button keeps its pressed look (mean red $red, green $green)"
  ;;
title_flags)
  # A plain run plays the opening, which marks itself seen for the gallery
  # (the flag file is written); Return to Title shows the gallery cell
  # unlocked and it can be chosen. A second run reads the flag file back.
  script=$(demo_input title_flags.txt)
  (cd "$home" && "$program" --frames 185 --frame-step 0.0166667 --input "$script" 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the first label has started" \
    "Input script: frame 66: key Y down" "halvorine sample game: the title is shown, the gallery unlocked" \
    "Input script: frame 122: key Return down" "halvorine sample game: the gallery offers its variants" \
    "Input script: frame 134: key Return down" "halvorine sample game: the gallery shows The opening" \
    "Input script: frame 155: key Return down" "halvorine sample game: the gallery is closed"
  flags="$XDG_DATA_HOME/MorwickWorks/halvorine_1_trial/save/save999.dat"
  [ -s "$flags" ] || fail "the gallery's flag file was not written"
  is_png "$home/shots/gallery.png" || fail "the shot is not a PNG"
  # The extra menu over the title (800 x 450 back buffer); then the
  # opening's garden with its green hills; then the title again.
  probe "$home/shots/gallery_menu.png" 350 205 450 245
  [ "$colours" -gt 100 ] || fail "no extra menu over the title ($colours colours)"
  probe "$home/shots/gallery_page.png" 500 300 700 330
  [ "$green" -gt $((blue + 30)) ] || fail "the gallery shows no garden (mean green $green, blue $blue)"
  probe "$home/shots/gallery_back.png" 100 90 400 135
  [ "$red" -gt 70 ] || fail "the title is not back after the gallery (mean red $red)"
  (cd "$home" && HALVORINE_DEMO_START=title "$program" --frames 20 2>"$home/stderr") || fail "exit status $?"
  log_text | grep -q "^halvorine sample game: the title is shown, the gallery unlocked$" ||
    fail "the flag file was not read back: $(log_text | grep 'the title is shown')"
  ;;
slot_drag)
  # Slots 1 and 2 are saved through the window menu; in the load menu of the
  # system menu (800 x 600 back buffer, the picture from y 75) slot 1 is
  # dragged onto slot 3, which moves it there, and slot 2 onto the bin,
  # which asks and, on Y, deletes it. The pointer rests on a slot for a few
  # frames before the press, so that the menu's glide to its cursor gives way.
  cat >"$home/drag.txt" <<'INPUT'
30 command 40401
34 key Return down
35 key Return up
40 command 40402
44 key Return down
45 key Return up
50 key F6 down
51 key F6 up
54 key Down down
55 key Down up
58 key Return down
59 key Return up
62 move 300 250
64 move 300 250
66 move 300 250
68 button left down
70 move 300 270
72 move 300 300
74 move 300 350
76 move 300 388
78 move 300 388
80 button left up
84 move 300 319
86 move 300 319
88 move 300 319
90 button left down
92 move 350 340
94 move 500 400
96 move 700 470
98 move 757 498
100 move 757 498
102 button left up
110 key Y down
111 key Y up
INPUT
  (cd "$home" && "$program" --frames 125 --frame-step 0.0166667 --input drag.txt 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "saveload: slot command 40401: save result 0" "saveload: slot command 40402: save result 0" \
    "Input script: frame 50: key F6 down" "Input script: frame 80: button left up" \
    "Input script: frame 102: button left up" "Input script: frame 110: key Y down"
  saves=$XDG_DATA_HOME/MorwickWorks/halvorine_1_trial/save
  [ -f "$saves/save004.dat" ] || fail "slot 1 was not moved onto slot 3"
  if [ -f "$saves/save002.dat" ]; then fail "slot 1 is still there after the move"; fi
  if [ -f "$saves/save003.dat" ]; then fail "slot 2 was not deleted on the bin"; fi
  ;;
load_replay)
  # Run 1 passes the opening's automatic save point and two pages after it,
  # then saves automatic slot 100 there; run 2 in the same home loads it:
  # the label runs again muted up to the saved page, after "load_init".
  printf '200 command 40500\n' >"$home/save.txt"
  (cd "$home" && "$program" --frames 210 --frame-step 0.0166667 --input save.txt 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: global data file written: true" \
    "halvorine sample game: the first page advanced" "halvorine sample game: the second page" \
    "saveload: slot command 40500: save result 0"
  # The slot's thumbnail is a picture of the screen, written beside it.
  thumbnail=$XDG_DATA_HOME/MorwickWorks/halvorine_1_trial/save/save101.bmp
  [ "$(head -c 2 "$thumbnail" 2>/dev/null)" = BM ] || fail "slot 100 has no thumbnail"
  rm -f "$log"
  # An automatic slot is asked about too: Y answers once the box is up.
  printf '30 command 40300\n34 key Y down\n36 key Y up\n' >"$home/load.txt"
  (cd "$home" && "$program" --frames 46 --frame-step 0.0166667 --input load.txt 2>"$home/stderr") ||
    fail "exit status $?"
  replay=$(log_text | sed -n '/Input script: frame 30/,$p')
  in_order "$replay" "halvorine sample game: the first label has started" "halvorine sample game: loaded" \
    "halvorine sample game: the first page advanced" "halvorine sample game: the second page" \
    "saveload: slot command 40300: load result 0"
  ;;
opening)
  # The sample game's opening page: the garden, Mira fading in with her name
  # and face, two lines; the page goes on by itself. A shot is taken of it,
  # and Shift+PrintScreen dumps the save header and the stacks to the log.
  cat >"$home/opening.txt" <<'INPUT'
20 shot shots/opening.png
21 key Left Shift down
22 key PrintScreen down
23 key PrintScreen up
24 key Left Shift up
INPUT
  (cd "$home" && "$program" --frames 300 --frame-step 0.0166667 --input opening.txt 2>"$home/stderr") ||
    fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the first label has started" \
    "halvorine sample game: human 1 at level 1, " "Input script: frame 20: shot \"$home/shots/opening.png\" saved" "AutoSave   :" "ProcessStack: " \
    "ScriptStack: 1" "|- Script #0 \"trial\" [top]" "ScreenInfo" "halvorine sample game: the first page advanced" \
    "halvorine sample game: the inner label has started" "halvorine sample game: the inner label returned"
  # The garden's background scene: fireflies warmed up and shown.
  in_order "$(log_text)" "halvorine sample game: the first label has started" \
    "halvorine sample game: background scene visible: true"
  if log_text | grep -q "Service not installed: background scene"; then fail "the background scene is missing"; fi
  log_text | grep -q "^Flags      : LoadEnable SaveEnable RestartEnable" || fail "the dump's flags line is missing"
  # The header is the opening's save point's: version 6, the label it was made in.
  log_text | grep -q "^version    : 6$" || fail "the dump's header is not the save point's: $(log_text | grep '^version')"
  log_text | grep -q "^label      : top$" || fail "the dump names no saved label: $(log_text | grep '^label ')"
  log_text | grep -q "^ProductName: halvorine_1$" || fail "the dump names no product"
  shot=$home/shots/opening.png
  is_png "$shot" || fail "the shot is not a PNG"
  # A plain picture packs into a few kilobytes; the garden with a figure and text does not.
  [ "$(stat -c %s "$shot")" -gt 20000 ] || fail "the shot shows no scene ($(stat -c %s "$shot") bytes)"
  ;;
walk)
  # The sample game's walk (HALVORINE_DEMO_START=walk): Mira's page goes on by
  # itself and the nameless page after it stands alone in the window, with
  # no name over it and no line of the page before; shots of both are read
  # by png_probe (in $HALVORINE_TOOLS).
  printf '20 shot shots/walk_first.png\n45 shot shots/walk_second.png\n' >"$home/walk.txt"
  (cd "$home" && HALVORINE_DEMO_START=walk "$program" --frames 50 --frame-step 0.0166667 --input walk.txt \
    2>"$home/stderr") || fail "exit status $?"
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  first=$home/shots/walk_first.png
  second=$home/shots/walk_second.png
  is_png "$first" && is_png "$second" || fail "no shots of the walk's pages"
  # In the 800 by 450 shot: the name plate, the page's first and second lines.
  name="150 345 210 367" line1="150 370 420 392" line2="150 393 420 415"
  read -r _ _ _ colours _ <<<"$("$probe" "$first" $name)"
  [ "$colours" -gt 50 ] || fail "no name over Mira's page ($colours colours)"
  read -r _ _ _ colours _ <<<"$("$probe" "$second" $name)"
  [ "$colours" -lt 20 ] || fail "a name stands over the nameless page ($colours colours)"
  read -r _ _ _ colours _ <<<"$("$probe" "$second" $line2)"
  [ "$colours" -lt 20 ] || fail "the second page is written under the first ($colours colours in its second line)"
  read -r _ changed _ total <<<"$("$probe" "$first" "$second" $line1)"
  [ "$changed" -gt $((total / 20)) ] || fail "the second page did not replace the first ($changed of $total changed)"
  ;;
broken_scripts)
  script=$(demo_input broken_script.txt)
  (cd "$home" && HALVORINE_DEMO_START=broken_syntax "$program" --frames 50 --frame-step 0.0166667 --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  # The interpreter shortens the file name in its position; the next line names it whole.
  in_order "$(log_text)" 'loading buffer : SCRIPT SYNTAX ERROR : [string "' "\"]:7: unexpected symbol near '\"hello\"'" \
    'error: CallScript: script could not be run. ' 'script\broken_syntax.scb[top]' \
    "Input script: frame 20: shot \"$home/shots/broken_script.png\" saved" "Input script: frame 30: key Return down" \
    "halvorine sample game: the title is shown"
  if log_text | grep -q "script is not found"; then fail "the syntax error reads as a missing script"; fi
  is_png "$home/shots/broken_script.png" || fail "the syntax error's shot is not a PNG"
  rm -f "$log"
  (cd "$home" && HALVORINE_DEMO_START=broken_loop "$program" --frames 50 --frame-step 0.0166667 --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the endless label has started" \
    "calling function<_broken_loop_loop_> : SCRIPT RUNTIME ERROR : " \
    ": the label has run for more than 4 seconds without returning" \
    "Input script: frame 20: shot \"$home/shots/broken_script.png\" saved" "Input script: frame 30: key Return down" \
    "halvorine sample game: the title is shown"
  is_png "$home/shots/broken_script.png" || fail "the endless loop's shot is not a PNG"
  ;;
input_bad)
  printf '0 key A down\n# fine\n\n5 key A flap\n' >"$home/bad.txt"
  "$program" --frames 5 --input "$home/bad.txt" 2>"$home/stderr" && fail "a bad input line ended with 0"
  grep -q "bad.txt:4: expected down or up, not \"flap\"" "$home/stderr" || fail "no line number: $(cat "$home/stderr")"
  printf '5 key A down\n4 key A up\n' >"$home/bad.txt"
  "$program" --frames 5 --input "$home/bad.txt" 2>"$home/stderr" && fail "frames going backwards ended with 0"
  grep -q "bad.txt:2: frame 4 comes after frame 5" "$home/stderr" || fail "no line number: $(cat "$home/stderr")"
  "$program" --frames 5 --input "$home/none.txt" 2>"$home/stderr" && fail "a missing input file ended with 0"
  grep -q "none.txt: cannot be read" "$home/stderr" || fail "the missing file is not named: $(cat "$home/stderr")"
  [ -e "$log" ] && fail "the run started although its input was bad"
  ;;
efftest)
  script=$(demo_input efftest.txt)
  (cd "$home" && HALVORINE_DEMO_START=efftest "$program" --frames 200 --frame-step 0.0166667 --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" 'halvorine sample game: scene active true' \
    "Input script: frame 120: shot \"$home/shots/efftest.png\" saved" \
    'halvorine sample game: the effect test ended, Result 1'
  if log_text | grep -q 'the effect test did not load'; then fail "the effect test did not load"; fi
  is_png "$home/shots/efftest.png" || fail "the shot is not a PNG"
  ;;
staff_roll)
  # The roll keeps to the music's clock, in real time, while the frames run
  # as fast as they are drawn: the run goes on until the label has seen the
  # roll end (bounded for slow machines and the sanitizers), and the shots
  # of demo/input/staffroll.txt come at growing distances, so some of them
  # fall mid-roll whatever the speed.
  (cd "$home" && HALVORINE_DEMO_START=staffroll exec "$program" --frames 100000000 --frame-step 0.0166667 \
    --input "$(demo_input staffroll.txt)" 2>"$home/stderr") &
  pid=$!
  for _ in $(seq 1 1800); do
    log_text | grep -q "^halvorine sample game: the staff roll ended$" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" || fail "exit status $?"
  started=$(log_text | grep -c "^halvorine sample game: staff roll started: true$")
  [ "$started" = 1 ] || fail "the staff roll started $started times: $(log_text | grep -i 'staff' | head -n 5)"
  log_text | grep -q "^halvorine sample game: the staff roll ended$" ||
    fail "the staff roll did not end: $(log_text | grep -i 'staff' | head -n 5)"
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  # In the 800 by 450 shots: the seal's red at the top right, the crest's
  # blue left of its disc, and bands of grey text (black ink and its
  # shadow) across the middle, all over the white ground.
  seal=0 crest=0 lines=0
  for shot in "$home"/shots/staff_roll_*.png; do
    is_png "$shot" || fail "$(basename "$shot") is not a PNG"
    read -r _ _ _ _ _ red green blue <<<"$("$probe" "$shot" 726 0 800 75)"
    [ "$red" -gt $((blue + 40)) ] && seal=1
    # Each probe reads the whole picture: the bands are read only while
    # something is still to be found, and only in shots with more than the
    # ground and the seal.
    [ "$crest$lines" = 11 ] && continue
    read -r _ _ _ colours _ <<<"$("$probe" "$shot" 0 80 800 450)"
    [ "$colours" -gt 1 ] || continue
    bands=0 ground=0
    for top in $(seq 0 15 435); do
      read -r _ _ _ _ _ red green blue <<<"$("$probe" "$shot" 352 "$top" 362 $((top + 15)))"
      [ "$blue" -gt $((red + 60)) ] && crest=1
      read -r _ _ _ colours _ red green blue <<<"$("$probe" "$shot" 250 "$top" 550 $((top + 15)))"
      [ "$colours" -ge 30 ] && [ "$red" -lt 235 ] && [ "$red" = "$blue" ] && bands=$((bands + 1))
      [ "$colours $red $green $blue" = "1 255 255 255" ] && ground=$((ground + 1))
    done
    if [ "$bands" -ge 3 ]; then
      [ "$ground" -ge 3 ] || fail "the ground between the lines is not white in $(basename "$shot")"
      lines=1
    fi
  done
  [ "$seal" = 1 ] || fail "no shot shows the seal"
  [ "$crest" = 1 ] || fail "no shot shows the crest"
  [ "$lines" = 1 ] || fail "no shot shows the lines of text"
  ;;
language)
  own_program
  tools=${HALVORINE_TOOLS:?the folder of pak_build and lang_build}
  cat >"$home/fr.json" <<'JSON'
{"settings": {"1036": {"caption": "Fran\u00e7ais", "tag": "fr-FR", "codepage": 1252, "langid": 1036, "clocale": "FRA_FRA"}}}
JSON
  "$tools/lang_build" "$home/fr.json" "$home/program/lang_fr-FR.bin" || fail "no language pack"
  mkdir -p "$home/stage/script" "$home/stage/lang_fr-FR/script" "$home/program/lang_fr-FR/script"
  echo 'GAME_TITLE = "base global"' >"$home/stage/script/_global.scb"
  echo 'GAME_TITLE = "archive overlay global"' >"$home/stage/lang_fr-FR/script/_global.scb"
  trial='function _trial_jump_(label) print("%s trial, " .. GAME_TITLE) end
function _trial_loop_(label) return nil end
function _trial_exist_(label) return label == "top" end'
  printf "$trial\n" base >"$home/stage/script/trial.scb"
  printf "$trial\n" "loose overlay" >"$home/program/lang_fr-FR/script/trial.scb"
  "$tools/pak_build" "$home/stage" "$home/program/data.pak" || fail "no archive"
  "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  log_text | grep -q "^Locale           FRA_FRA" || fail "the French pack was not chosen"
  log_text | grep -q "^loose overlay trial, archive overlay global$" ||
    fail "the overlay files were not the ones read: $(log_text | grep ' trial, ')"
  ;;
info_page)
  # A Japanese interface, network access off (nobody answers the network
  # question): the information tab's local page shows without a navigation
  # error; without "index.html" the error lines come.
  built=$(dirname "$program")
  own_program data.pak
  tools=${HALVORINE_TOOLS:?the folder of lang_build}
  cat >"$home/ja.json" <<'JSON'
{"settings": {"1041": {"caption": "\u65e5\u672c\u8a9e", "tag": "ja-JP", "codepage": 932, "langid": 1041, "clocale": "JPN_JPN"}}}
JSON
  "$tools/lang_build" "$home/ja.json" "$home/program/lang_ja-JP.bin" || fail "no language pack"
  mkdir -p "$home/program/doc"
  cp "$built/doc/index.html" "$built/doc/back.jpg" "$home/program/doc/" || fail "the build made no local page"
  "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  log_text | grep -q "^Locale           JPN_JPN" || fail "the Japanese pack was not chosen"
  log_text | grep -q "RunModalDialog(144)" || fail "no start-up dialog"
  log_text | grep -q "Infomation Navigate error" && fail "the local page did not show: $(log_text | grep -A3 'Navigate error')"
  rm "$home/program/doc/index.html"
  "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $? without the page"
  in_order "$(log_text)" "[Infomation Navigate error]" "URL   : file:///" "/doc/index.html?product=halvorine_1&" \
    "&title=" "Status: Unknown."
  ;;
boss_key)
  script=$(demo_input boss_key.txt)
  (cd "$home" && HALVORINE_DEMO_START=walk "$program" --frames 60 --frame-step 0.0166667 --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "Input script: frame 10: key F1 down" "Input script: frame 20: text" \
    "Input script: frame 26: key F1 down" "Input script: frame 32: key Y down" "Input script: frame 50: shot"
  log_text | grep -q "^Service not installed: covers, " && fail "the boss key reached the null service"
  # Under the editor nothing of the game is drawn; after Y the walk is back.
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  editor=$home/shots/boss_key_editor.png walk=$home/shots/boss_key_walk.png
  is_png "$editor" && is_png "$walk" || fail "no shots of the editor and the walk"
  read -r _ _ _ colours _ <<<"$("$probe" "$editor" 0 0 800 450)"
  [ "$colours" -le 2 ] || fail "the game shows under the editor ($colours colours)"
  read -r _ _ _ colours _ <<<"$("$probe" "$walk" 0 0 800 450)"
  [ "$colours" -gt 50 ] || fail "the walk did not come back ($colours colours)"
  memo=$(find "$XDG_DATA_HOME" -name memo.txt | head -n 1)
  [ -n "$memo" ] || fail "no memo.txt"
  [ "$(od -An -tx1 "$memo" | tr -d ' \n')" = "fffe6d0065006d006f00" ] ||
    fail "memo.txt holds $(od -An -tx1 "$memo")"
  ;;
battle)
  plain_battle_drawing
  # At a fixed step the opening's camera holds on the boss from about frame
  # 60 to 160: one shot in the middle of that.
  echo "130 shot shots/battle_boss.png" >"$home/battle_input.txt"
  (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 600 --frame-step 0.0166667 --seed 1 \
    --input "$home/battle_input.txt" 2>"$home/stderr") || fail "exit status $?"
  log_text | grep -q "^halvorine sample game: the battle runs$" ||
    fail "the battle did not run: $(log_text | grep -i 'battle' | head -n 5)"
  # The stage's field and its delayed enemy.
  log_text | grep -q "^halvorine sample game: 1 delayed unit came in$" ||
    fail "the delayed unit did not come in: $(log_text | grep -i 'delayed\|creation failure' | head -n 5)"
  if log_text | grep -q "field loading failure"; then
    fail "the field did not load: $(log_text | grep 'field' | head -n 5)"
  fi
  # Every unit's puppet, the default actor's too, finds its sprite.
  if log_text | grep -q "^error: sprite"; then
    fail "a unit's sprite did not load: $(log_text | grep '^error: sprite' | head -n 5)"
  fi
  # Every unit of the stage has its view unit, each of the stage's three
  # ley-line hotspots its view, and the human placed fallen faints.
  views=$(log_text | grep -c "^battle view: 8 view units, 3 ley-line views, 1 fainting$")
  [ "$views" = 1 ] || fail "battle view logged $views times: $(log_text | grep -i 'battle view\|creation failure' | head -n 5)"
  # The boss's actor is the skinned X model "mesh/king.x": its puppet plays
  # the stance on the mesh, and the shot shows it standing in the middle of
  # the view, where the camera looks: its purple robe where the field is
  # brown, and the field again above its crown (read by png_probe, in
  # $HALVORINE_TOOLS).
  played=$(log_text | grep -c '^puppet model "KING.x" plays "STAND"$')
  [ "$played" = 1 ] || fail "the boss's model played $played times: $(log_text | grep -i 'puppet model' | head -n 5)"
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  shot=$home/shots/battle_boss.png
  is_png "$shot" || fail "the shot of the boss is not a PNG"
  read -r _ _ _ _ _ red green blue <<<"$("$probe" "$shot" 380 350 400 380)"
  [ "$blue" -gt "$green" ] && [ $((blue * 4)) -gt $((red * 3)) ] || fail "no robe where the boss stands (mean $red $green $blue)"
  read -r _ _ _ _ _ red green blue <<<"$("$probe" "$shot" 385 160 410 195)"
  [ "$red" -gt $((blue + 30)) ] || fail "the boss reaches above its crown's place (mean $red $green $blue)"
  ;;
battle_rounds)
  plain_battle_drawing
  (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 1800 --frame-step 0.0166667 \
    --input "$(demo_input battle.txt)" --seed 1 2>"$home/stderr") || fail "exit status $?"
  log_text | grep -q "^halvorine sample game: the battle runs$" ||
    fail "the battle did not run: $(log_text | grep -i 'battle' | head -n 5)"
  calls=$(log_text | grep -c "^halvorine sample game: ushimitsu was called$")
  [ "$calls" = 1 ] || fail "ushimitsu was called $calls times: $(log_text | grep -i 'ushimitsu\|CallScript' | head -n 5)"
  # The first player turn's command menu and its skill list.
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  menu=$home/shots/battle_menu.png
  list=$home/shots/battle_skill_list.png
  is_png "$menu" || fail "the shot of the command menu is not a PNG"
  is_png "$list" || fail "the shot of the skill list is not a PNG"
  log_text | grep -q "Not built yet: the unit menu" && fail "the unit menu is a stand-in"
  # The menu's rows stand right of the centre with the floating button below
  # their frame's left corner: a blue disc where the field is brown.
  read -r _ _ _ colours _ red _ blue <<<"$("$probe" "$menu" 455 268 467 280)"
  [ "$blue" -gt $((red + 8)) ] || fail "no floating button below the menu (mean red $red, blue $blue)"
  # The skill list covers the field left of the menu with its dark blue
  # frame, its rows written in it: a region that changed between the shots.
  read -r _ _ _ colours _ red _ blue <<<"$("$probe" "$list" 310 190 490 320)"
  [ "$blue" -gt $((red + 10)) ] || fail "no list frame over the field (mean red $red, blue $blue)"
  read -r _ changed _ total <<<"$("$probe" "$menu" "$list" 310 190 490 320)"
  [ "$changed" -gt $((total / 2)) ] || fail "the skill list did not cover the field ($changed of $total changed)"
  read -r _ _ _ colours _ <<<"$("$probe" "$list" 310 120 490 180)"
  [ "$colours" -gt 30 ] || fail "the skill list's rows are not written ($colours colours)"
  # The help pane below it explains the highlighted skill in a light
  # balloon: its effect line on the right of the first row and its cost
  # line along the bottom, the rows between them on the right blank.
  read -r _ _ _ colours _ red _ blue <<<"$("$probe" "$list" 400 362 560 380)"
  [ "$colours" -gt 30 ] && [ "$red" -gt 200 ] || fail "no effect line in the help pane ($colours colours, red $red)"
  read -r _ _ _ colours _ <<<"$("$probe" "$list" 170 424 480 442)"
  [ "$colours" -gt 30 ] || fail "no cost line in the help pane ($colours colours)"
  read -r _ _ _ colours _ <<<"$("$probe" "$list" 400 395 560 420)"
  [ "$colours" -lt 5 ] || fail "the help pane's right column is written over ($colours colours)"
  # The unit status panel follows the focus in the lower right corner, below
  # the menus, which keep their keys: the hero's, written in its blue player
  # frame, beside the skill list, and the examined enemy's in its red frame.
  ! log_text | grep -q "Not built yet: the HUD's highlight subscription" || fail "the status panel is not joined"
  read -r _ _ _ colours _ red _ blue <<<"$("$probe" "$list" 600 388 780 430)"
  [ "$colours" -gt 500 ] && [ "$blue" -gt $((red + 20)) ] ||
    fail "no player status panel beside the skill list ($colours colours, mean red $red, blue $blue)"
  read -r _ _ _ colours _ red _ blue <<<"$("$probe" "$home/shots/battle_map_enemy.png" 600 388 780 430)"
  [ "$colours" -gt 500 ] && [ "$red" -gt $((blue + 20)) ] ||
    fail "no enemy status panel on the map ($colours colours, mean red $red, blue $blue)"
  # The map, the move and the enemies' turns up to round 2.
  for unit in show_map_state_t choice_move_state_t move_motion_state_t; do
    if log_text | grep -q "^Not built yet: orvik::Battle::$unit"; then fail "$unit is still a stand-in"; fi
  done
  ! log_text | grep -q "Not built yet: .*compute_enemy_state_t" || fail "the enemy turn is still a stand-in"
  ! log_text | grep -q "Not built yet: the drawing of the HUD's turn-order viewer\." ||
    fail "the turn-order column is still a stand-in"
  ! log_text | grep -q "Not built yet: the HUD's life gauge animation\." || fail "the life gauge is still a stand-in"
  in_order "$(log_text)" "halvorine sample game: the battle runs" \
    "halvorine sample game: round 2 began" \
    "halvorine sample game: the hero moved to 1,3"
  calls=$(log_text | grep -c "^halvorine sample game: round 2 began$")
  [ "$calls" = 1 ] || fail "round 2 began $calls times: $(log_text | grep -i 'round\|CallScript\|Not built' | head -n 8)"
  # The valet's Status stays until a key: its status panel written over the
  # field where the menu stood, the light help pane below it.
  status=$home/shots/battle_valet_status.png
  is_png "$status" || fail "the shot of the valet's status is not a PNG"
  ! log_text | grep -q "^Not built yet: orvik::Battle::detail_status_state_t" || fail "the status is still a stand-in"
  read -r _ _ _ colours _ <<<"$("$probe" "$status" 240 110 360 300)"
  [ "$colours" -gt 300 ] || fail "no status panel written over the field ($colours colours)"
  read -r _ changed _ total <<<"$("$probe" "$home/shots/battle_after_move.png" "$status" 240 110 560 320)"
  [ "$changed" -gt $((total / 2)) ] || fail "the status panel did not cover the field ($changed of $total changed)"
  read -r _ _ _ _ _ red _ <<<"$("$probe" "$status" 200 360 600 440)"
  [ "$red" -gt 200 ] || fail "no help pane below the status panel (mean red $red)"
  ;;
battle_demo)
  plain_battle_drawing
  # The actions play as motions of a few seconds each, and each player turn
  # waits for its group of keys: the battle takes a while to reach its end.
  (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 5400 \
    --frame-step 0.0166667 --input "$(demo_input battle_to_end.txt)" --seed 1 2>"$home/stderr") || fail "exit status $?"
  log_text | grep -q "^halvorine sample game: the party has 1 valet$" ||
    fail "the battle queries did not answer: $(log_text | grep -i 'party\|binder' | head -n 5)"
  in_order "$(log_text)" "halvorine sample game: the battle runs" \
    "halvorine sample game: the battle ended with result -2" \
    "halvorine sample game: back from the battle with result -2"
  ended=$(log_text | grep -c "^halvorine sample game: the battle ended with result")
  [ "$ended" = 1 ] || fail "the end label ran $ended times"
  # The warden plays the full attack at the valet in each enemy turn, slowed
  # with after-images; its second strike fells it, after the valet took the
  # ley line it stands on in round 2.
  valet=$(log_text | sed -n 's/^Ley line [0-9]* at (0,4) passes to side 1 under unit \([0-9]*\)\.$/\1/p')
  [ -n "$valet" ] || fail "the valet took no ley line: $(log_text | grep -i 'ley line' | head -n 3)"
  full=$(log_text | grep -E "^battle motion: 536870913 variant 0 from #[0-9]+ at #$valet( gone)?, slowed to 0\.5, after-images$")
  [ "$(echo "$full" | grep -c .)" = 2 ] || fail "the full attack at the valet: $(log_text | grep '^battle motion' | head -n 8)"
  in_order "$(log_text)" "at #$valet, slowed to 0.5" "passes to side 1 under unit $valet." "at #$valet gone, slowed to 0.5" \
    "halvorine sample game: the battle ended with result -2"
  shot=$home/shots/battle_first_turn.png
  is_png "$shot" || fail "the shot of the first player turn is not a PNG"
  # A plain picture packs into a few kilobytes; the field with its units does not.
  [ "$(stat -c %s "$shot")" -gt 20000 ] || fail "the shot shows no battle ($(stat -c %s "$shot") bytes)"
  ;;
battle_hud)
  plain_battle_drawing
  (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 980 --frame-step 0.0166667 \
    --input "$(demo_input battle_hud.txt)" --seed 1 2>"$home/stderr") || fail "exit status $?"
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  menu=$home/shots/hud_command_menu.png
  enemy=$home/shots/hud_enemy_move.png
  is_png "$menu" || fail "the shot of the command menu is not a PNG"
  is_png "$enemy" || fail "the shot of the enemy's move is not a PNG"
  # The badge (image 251 at half size, centred on (1216, 64) of the 1280 by
  # 720 design screen) in the 800 by 450 shot: its teal body between the rim
  # and the diamond, where the field is brown.
  read -r _ _ _ colours _ red green blue <<<"$("$probe" "$menu" 752 32 757 37)"
  [ "$green" -gt $((red + 100)) ] && [ "$blue" -gt $((red + 100)) ] ||
    fail "no corner image over the command menu (mean $red $green $blue)"
  read -r _ _ _ colours _ red green blue <<<"$("$probe" "$enemy" 752 32 757 37)"
  [ "$green" -gt $((red + 100)) ] && [ "$blue" -gt $((red + 100)) ] &&
    fail "the corner image stayed while the enemy moved (mean $red $green $blue)"
  read -r _ changed _ total <<<"$("$probe" "$menu" "$enemy" 742 22 778 58)"
  [ "$changed" -gt $((total / 2)) ] || fail "the corner did not change ($changed of $total changed)"
  ;;
battle_viewers)
  plain_battle_drawing
  (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 1310 --frame-step 0.0166667 \
    --input "$(demo_input battle_viewers.txt)" --seed 1 2>"$home/stderr") || fail "exit status $?"
  for piece in "the drawing of the HUD's turn-order viewer" "the HUD's life gauge animation" \
    "ability viewer of the battle HUD"; do
    if log_text | grep -qF "Not built yet: $piece."; then fail "$piece is still a stand-in"; fi
  done
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  menu=$home/shots/viewers_menu.png
  hit=$home/shots/viewers_hit.png
  is_png "$menu" || fail "the shot of the command menu is not a PNG"
  is_png "$hit" || fail "the shot after the blow is not a PNG"
  # In the 800 by 450 shots the field is a dull brown of a few colours with
  # little blue. The acting unit's face tops the column at the left edge,
  # and "Round 2" is written in it four rows down.
  read -r _ _ _ colours _ red _ blue <<<"$("$probe" "$menu" 12 22 44 48)"
  [ "$colours" -gt 60 ] && [ "$blue" -gt 50 ] || fail "no acting face in the column ($colours colours, blue $blue)"
  read -r _ _ _ colours _ <<<"$("$probe" "$menu" 8 151 46 160)"
  [ "$colours" -gt 60 ] || fail "no round marker in the column ($colours colours)"
  # The light arrow over the hero's head, and below its feet its cockpit's
  # green bar beside its element icon.
  read -r _ _ _ colours _ red green blue <<<"$("$probe" "$menu" 397 241 407 250)"
  [ "$red" -gt 120 ] && [ "$green" -gt 120 ] && [ "$blue" -gt 120 ] ||
    fail "no arrow over the acting unit (mean $red $green $blue)"
  read -r _ _ _ colours _ red green blue <<<"$("$probe" "$menu" 380 387 425 391)"
  [ "$green" -gt $((red + 60)) ] || fail "no cockpit under the hero (mean $red $green $blue)"
  # After the blow the gauge over the hero: its bar green on the right, its
  # dark frame showing where the lost part drained; the passive's name in
  # black with a light edge above it.
  read -r _ _ _ colours _ red green blue <<<"$("$probe" "$hit" 545 231 610 235)"
  [ "$green" -gt $((red + 60)) ] || fail "no life gauge over the hit hero (mean $red $green $blue)"
  read -r _ _ _ colours _ red green blue <<<"$("$probe" "$hit" 495 231 530 235)"
  [ "$red" -lt 60 ] && [ "$blue" -gt $((red - 5)) ] || fail "the gauge did not drain (mean $red $green $blue)"
  read -r _ _ _ colours _ red green blue <<<"$("$probe" "$hit" 440 185 660 215)"
  [ "$colours" -gt 300 ] && [ "$red" -gt 100 ] || fail "no passive's name over the hero ($colours colours, red $red)"
  ;;
battle_grid_lines)
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  for option in default 2 9; do
    plain_battle_drawing
    [ "$option" = default ] || sed -i "s/\"BumpEnable\": {\"type\": \"REG_DWORD\", \"dword\": 0}/&, \"BtlGridLine\": {\"type\": \"REG_DWORD\", \"dword\": $option}/" "$settings"
    echo "300 shot shots/grid_$option.png" >"$home/grid_input.txt"
    (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 320 --frame-step 0.0166667 --seed 1 \
      --input "$home/grid_input.txt" 2>"$home/stderr") || fail "exit status $? with BtlGridLine $option"
    is_png "$home/shots/grid_$option.png" || fail "no shot with BtlGridLine $option"
    [ "$option" = default ] || [ "$(setting BtlGridLine)" = "$option" ] ||
      fail "BtlGridLine $option came back as $(setting BtlGridLine)"
  done
  # Thin light lines cross the field above the menu.
  read -r _ changed _ total <<<"$("$probe" "$home/shots/grid_default.png" "$home/shots/grid_2.png" 0 0 460 140)"
  [ "$changed" -gt 200 ] || fail "no grid lines with BtlGridLine 2 ($changed of $total changed)"
  read -r _ changed _ total <<<"$("$probe" "$home/shots/grid_default.png" "$home/shots/grid_9.png" 0 0 800 450)"
  [ "$changed" -eq 0 ] || fail "BtlGridLine 9 drew something ($changed of $total changed)"
  ;;
battle_cursors)
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  plain_battle_drawing
  (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 545 --frame-step 0.0166667 --seed 1 \
    --input "$(demo_input battle.txt)" 2>"$home/stderr") || fail "exit status $?"
  shot=$home/shots/battle_move_choice.png
  is_png "$shot" || fail "no shot of the move choice"
  ! log_text | grep -q "^Not built yet: .*markers" || fail "the markers are still a stand-in"
  # The green of a plain cell of the move area, of the cursor's centre mark
  # and of the ground under the mark's shadow.
  green() { "$probe" "$shot" "$@" | awk '{ print $7 }'; }
  ground=$(green 200 250 240 290)
  mark=$(green 395 320 410 335)
  shadow=$(green 390 365 400 375)
  [ "$mark" -gt $((ground + 20)) ] || fail "no bright cursor mark (green $mark over ground $ground)"
  [ "$shadow" -lt $((ground - 20)) ] || fail "no shadow under the raised cursor (green $shadow over ground $ground)"
  ;;
push)
  plain_battle_drawing
  # Stage 3: the ram walks up the corridor to the one human and its
  # knocking strike pushes the human two cells back; the stage's call at
  # the ram's second turn says where the human stands. The human's turns
  # end through its menu (demo/input/push.txt).
  (cd "$home" && HALVORINE_DEMO_START=push "$program" --frames 900 --frame-step 0.0166667 --seed 1 \
    --input "$(demo_input push.txt)" 2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the battle runs" \
    "halvorine sample game: the hero was pushed to 0,5"
  ! log_text | grep -q "Not built yet: compute_knockback" || fail "the knockback is still missing"
  ;;
strike)
  plain_battle_drawing
  # Stage 4: the human's Attack aims at a stray two cells away; the choice
  # splits, the human walks beside it, the choice opens again on the stray
  # and the blow fells it: a victory, whose closing waits and pages take
  # about 1800 frames (demo/input/strike.txt).
  (cd "$home" && HALVORINE_DEMO_START=strike "$program" --frames 2400 --frame-step 0.0166667 --seed 1 \
    --input "$(demo_input strike.txt)" 2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the battle runs" \
    "battle motion: 536870913 variant 0 from #1 at #805306371 gone" \
    "halvorine sample game: the battle ended with result 1" \
    "halvorine sample game: the strike ended, outcome 1"
  is_png "$home/shots/strike_target.png" || fail "no shot of the target choice"
  is_png "$home/shots/strike_after_move.png" || fail "no shot of the choice after the move"
  ! log_text | grep -q "Text format refused" || fail "a battle text refused its argument"
  ;;
ambush)
  plain_battle_drawing
  # Stage 2: the enemy walks up to the one human, fells it, and steps onto
  # it on its next turn: a defeat. The human's turns end through its menu
  # (demo/input/ambush.txt).
  (cd "$home" && HALVORINE_DEMO_START=ambush "$program" --frames 1200 --frame-step 0.0166667 --seed 1 \
    --input "$(demo_input ambush.txt)" 2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "halvorine sample game: the battle runs" \
    "halvorine sample game: the battle ended with result -2" \
    "halvorine sample game: the ambush ended, outcome -2"
  # The moves, the attack and the human's turn are played, not skipped.
  for unit in move_motion_state_t active_motion_state_t input_players_state_t; do
    if log_text | grep -q "^Not built yet: orvik::Battle::$unit"; then fail "$unit is still a stand-in"; fi
  done
  # The felling blow asks for its voices.
  ! log_text | grep -q "Not built yet: the action voices" || fail "the action voices are still a stand-in"
  ;;
camp)
  (cd "$home" && HALVORINE_DEMO_START=camp "$program" --frames 240 --frame-step 0.0166667 \
    --input "$(demo_input camp.txt)" 2>"$home/stderr") || fail "exit status $?"
  if log_text | grep -q "^halvorine sample game: the camp did not open$"; then
    fail "the camp did not open: $(log_text | grep -i 'camp\|exception' | head -n 5)"
  fi
  closed=$(log_text | grep -c "^halvorine sample game: the camp closed, Result 0$")
  [ "$closed" = 1 ] || fail "the camp closed $closed times: $(log_text | grep -i 'camp' | head -n 5)"
  # Without the Escape the camp's menu stays up and the camp with it.
  rm -f "$log"
  (cd "$home" && HALVORINE_DEMO_START=camp "$program" --frames 120 --frame-step 0.0166667 \
    2>"$home/stderr") || fail "exit status $? without input"
  if log_text | grep -q "^halvorine sample game: the camp closed"; then
    fail "the camp closed by itself: $(log_text | grep -i 'camp' | head -n 5)"
  fi
  ;;
camp_options)
  # Options from the camp's menu: the vertical view reversal turned on, the
  # options left and the camp closed; the sample game prints what is stored.
  (cd "$home" && HALVORINE_DEMO_START=camp "$program" --frames 260 --frame-step 0.0166667 \
    --input "$(demo_input camp_options.txt)" 2>"$home/stderr") || fail "exit status $?"
  is_png "$home/shots/camp_options.png" || fail "no shot of the options"
  if log_text | grep -q "Service not installed: ui, call change_config_state_t"; then fail "the options are a stand-in"; fi
  if log_text | grep -q "^Not built yet: orvik::UI::change_config_state_t"; then fail "the options are a stand-in"; fi
  in_order "$(log_text)" "halvorine sample game: the camp closed, Result 0" \
    "halvorine sample game: battle option BtlEyeVReverse 1"
  [ "$(setting BtlEyeVReverse)" = 1 ] || fail "BtlEyeVReverse stored as $(setting BtlEyeVReverse)"
  [ "$(setting BtlGridLine)" = 1 ] || fail "BtlGridLine stored as $(setting BtlGridLine)"
  ;;
camp_help)
  (cd "$home" && HALVORINE_DEMO_START=camp "$program" --frames 200 --frame-step 0.0166667 \
    --input "$(demo_input camp_help.txt)" 2>"$home/stderr") || fail "exit status $?"
  shot=$home/shots/camp_help.png
  is_png "$shot" || fail "no shot of the stock list"
  in_order "$(log_text)" "Input script: frame 110: shot \"$shot\" saved" \
    "halvorine sample game: the camp closed, Result 0"
  if log_text | grep -q "Not built yet: orvik::UI::help_viewer_t"; then fail "the help pane is a stand-in"; fi
  # In the 800 by 450 shot the pane is (324, 587) to (955, 697) of the
  # 1280 by 720 design, inside the balloon's frame: a light balloon whose
  # first line holds the help, and whose lines below stay blank; above
  # the frame, the dark scene.
  probe "$shot" 210 372 590 432
  [ "$red" -gt 200 ] && [ "$blue" -gt 180 ] || fail "no light balloon at the bottom (mean $red $green $blue)"
  probe "$shot" 195 362 400 385
  [ "$colours" -gt 50 ] || fail "no text in the pane's first line ($colours colours)"
  probe "$shot" 400 395 590 430
  [ "$colours" -lt 5 ] || fail "the pane's lower lines are written over ($colours colours)"
  probe "$shot" 300 330 500 348
  [ "$red" -lt 30 ] || fail "the pane reaches above its place (mean $red $green $blue)"
  ;;
shop)
  (cd "$home" && HALVORINE_DEMO_START=shop "$program" --frames 300 --frame-step 0.0166667 \
    --input "$(demo_input shop.txt)" 2>"$home/stderr") || fail "exit status $?"
  if log_text | grep -q "^halvorine sample game: the shop did not open$"; then
    fail "the shop did not open: $(log_text | grep -i 'camp\|shop\|exception' | head -n 5)"
  fi
  saved=$(log_text | grep -c "^halvorine sample game: CMP_Save(201, 2)$")
  [ "$saved" = 1 ] || fail "the shop saved $saved times: $(log_text | grep -i 'camp\|shop\|save' | head -n 8)"
  closed=$(log_text | grep -n "^halvorine sample game: the shop closed, Result 0$" | cut -d: -f1)
  [ -n "$closed" ] || fail "the shop did not close: $(log_text | grep -i 'camp\|shop' | head -n 8)"
  first_save=$(log_text | grep -n "^halvorine sample game: CMP_Save(201, 2)$" | cut -d: -f1)
  [ "$first_save" -lt "$closed" ] || fail "the shop closed before it saved"
  ;;
battle_system_menu)
  plain_battle_drawing
  (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 390 --frame-step 0.0166667 \
    --input "$(demo_input battle_system_menu.txt)" --seed 1 2>"$home/stderr") || fail "exit status $?"
  log_text | grep -q "Not built yet: orvik::Battle::right_menu_state_t" && fail "the system menu is a stand-in"
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  before=$home/shots/system_menu_before.png
  shown=$home/shots/system_menu.png
  after=$home/shots/system_menu_after.png
  for shot in "$before" "$shown" "$after"; do is_png "$shot" || fail "$shot is not a PNG"; done
  # The menu's rows written in its frame left of the command menu, over
  # what was plain field before.
  read -r _ changed _ total <<<"$("$probe" "$before" "$shown" 345 200 455 260)"
  [ "$changed" -gt $((total / 2)) ] || fail "no system menu over the field ($changed of $total changed)"
  read -r _ _ _ colours _ <<<"$("$probe" "$shown" 345 200 455 260)"
  [ "$colours" -gt 300 ] || fail "the system menu's entries are not written ($colours colours)"
  # The difficulty panel at the bottom right while the menu is open, gone
  # once Escape has closed it.
  read -r _ _ _ colours _ <<<"$("$probe" "$shown" 670 414 778 428)"
  [ "$colours" -gt 200 ] || fail "no difficulty panel under the system menu ($colours colours)"
  read -r _ _ _ colours _ <<<"$("$probe" "$after" 670 414 778 428)"
  [ "$colours" -lt 50 ] || fail "the difficulty panel stayed after the menu closed ($colours colours)"
  # The command menu is back where it stood.
  read -r _ changed _ total <<<"$("$probe" "$before" "$after" 480 150 575 260)"
  [ "$changed" -lt $((total / 4)) ] || fail "the command menu did not come back ($changed of $total changed)"
  ;;
camp_valets)
  (cd "$home" && HALVORINE_DEMO_START=camp "$program" --frames 440 --frame-step 0.0166667 \
    --input "$(demo_input equip.txt)" 2>"$home/stderr") || fail "exit status $?"
  is_png "$home/shots/equip_slots.png" || fail "no shot of the slot list"
  saved=$(log_text | grep -c "^halvorine sample game: CMP_Save(200, 1)$")
  [ "$saved" = 1 ] || fail "the equip flow saved $saved times: $(log_text | grep -i 'camp\|save\|not built' | head -n 8)"
  in_order "$(log_text)" "halvorine sample game: CMP_Save(200, 1)" \
    "halvorine sample game: the camp closed, Result 0"
  (cd "$home" && HALVORINE_DEMO_START=valets "$program" --frames 460 --frame-step 0.0166667 \
    --input "$(demo_input release.txt)" 2>"$home/stderr") || fail "exit status $?"
  is_png "$home/shots/release_question.png" || fail "no shot of the release question"
  if log_text | grep -q "Not built yet: the camp screen orvik::Camp::\(rename\|relinquish\)_state_t"; then
    fail "a valet list is a stand-in"
  fi
  log_text | grep -q "^halvorine sample game: the valets' camp closed, 1 valet left$" ||
    fail "the release did not happen: $(log_text | grep -i 'camp\|valet\|exception' | head -n 8)"
  ;;
camp_status)
  (cd "$home" && HALVORINE_DEMO_START=camp "$program" --frames 320 --frame-step 0.0166667 \
    --input "$(demo_input camp_status.txt)" 2>"$home/stderr") || fail "exit status $?"
  for shot in camp_status camp_slots camp_carriable camp_carried; do
    is_png "$home/shots/$shot.png" || fail "no shot $shot"
  done
  if log_text | grep -q "Not built yet: the camp screen orvik::Camp::show_\(status\|carry_items\|carriable_items\)_state_t"; then
    fail "a status or carried-item screen is a stand-in"
  fi
  saved=$(log_text | grep -c "^halvorine sample game: CMP_Save(200, 1)$")
  [ "$saved" = 1 ] || fail "the carried items saved $saved times: $(log_text | grep -i 'camp\|save\|not built' | head -n 8)"
  in_order "$(log_text)" "halvorine sample game: CMP_Save(200, 1)" \
    "halvorine sample game: the camp closed, Result 0"
  ;;
camp_fusion)
  (cd "$home" && HALVORINE_DEMO_START=fusion "$program" --frames 640 --frame-step 0.0166667 \
    --input "$(demo_input fusion.txt)" 2>"$home/stderr") || fail "exit status $?"
  is_png "$home/shots/fusion_notice.png" || fail "no shot of the fusion's notice"
  if log_text | grep -q "Not built yet: the camp screen orvik::Camp::synthesize"; then
    fail "a fusion screen is a stand-in"
  fi
  log_text | grep -q "^halvorine sample game: the fusion closed, 1 valet left$" ||
    fail "the fusion did not happen: $(log_text | grep -i 'camp\|valet\|fusion\|exception' | head -n 8)"
  ;;
heal_fire)
  # The heal, cure and fire ids of demo/view/heal_fire.json in turn, each
  # counted at its fullest frame; none is a stand-in or a placeholder, and
  # demo/input/heal_fire.txt shoots id 22's large cross and id 530's flame
  # rings.
  run_effect_sequence heal_fire 1800 0.0333333
  in_order "$text" 'view heal_fire: a sequence of 28 ids' 'view heal_fire: id 21 CHealing, at most ' \
    'view heal_fire: id 214 CPointCure, at most ' 'view heal_fire: id 530 CFire, at most ' \
    'view heal_fire: id 335 CMolotov, at most ' 'view heal_fire: id 526 CMoveFire, at most ' \
    'view heal_fire: 28 ids in turn, 0 stand-ins, 0 placeholders' 'view heal_fire: table empty'
  ;;
effects_wind_fire)
  # The wind, fire, ice needle and vortex ids of
  # demo/view/effects_wind_fire.json in turn: the tornado and the vortex at
  # their full counts, none a stand-in or a placeholder, the table empty
  # after the last; demo/input/effects_wind_fire.txt shoots a few.
  run_effect_sequence effects_wind_fire 2600 0.05
  in_order "$text" 'view effects_wind_fire: a sequence of 40 ids' 'view effects_wind_fire: id 661 SpawnFlash661, at most ' \
    'view effects_wind_fire: id 59 CTornado, at most ' \
    'view effects_wind_fire: 40 ids in turn, 0 stand-ins, 0 placeholders' 'view effects_wind_fire: table empty'
  count_of() {
    printf '%s\n' "$text" | grep -o "view effects_wind_fire: id $1 [A-Za-z0-9]*, at most [0-9]* sprites" |
      grep -o '[0-9]* sprites' | grep -o '[0-9]*'
  }
  [ "$(count_of 59)" -ge 216 ] || fail "the tornado held $(count_of 59) sprites"
  [ "$(count_of 661)" -ge 325 ] || fail "the vortex held $(count_of 661) sprites"
  # The ground flame and the needle row make everything in their own
  # updates: the effects the ids hand back run while the view holds them.
  [ "$(count_of 97)" -gt 0 ] || fail "the ground flame made nothing"
  [ "$(count_of 99)" -gt 0 ] || fail "the needle row made nothing"
  ;;
camp_difficulty)
  (cd "$home" && HALVORINE_DEMO_START=difficulty "$program" --frames 240 --frame-step 0.0166667 \
    --input "$(demo_input difficulty.txt)" 2>"$home/stderr") || fail "exit status $?"
  for shot in difficulty_root difficulty_question difficulty_notice; do
    is_png "$home/shots/$shot.png" || fail "no shot $shot"
  done
  if log_text | grep -q "Not built yet: the camp screen orvik::Camp::\(root\|change\)_difficulty_state_t"; then
    fail "a difficulty screen is a stand-in"
  fi
  log_text | grep -q "^halvorine sample game: the difficulty is 1$" ||
    fail "the difficulty was not chosen: $(log_text | grep -i 'camp\|difficulty\|exception' | head -n 8)"
  ;;
battle_messages)
  # The first command menu's Move opens the move choice, whose instruction
  # shows on the message bar across the top.
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  plain_battle_drawing
  printf '%s\n' "300 shot shots/messages_menu.png" "302 key Return down" "303 key Return up" \
    "330 shot shots/messages_bar.png" >"$home/messages_input.txt"
  (cd "$home" && HALVORINE_DEMO_START=battle "$program" --frames 335 --frame-step 0.0166667 --seed 1 \
    --input "$home/messages_input.txt" 2>"$home/stderr") || fail "exit status $?"
  shot=$home/shots/messages_bar.png
  is_png "$shot" || fail "no shot of the message bar"
  ! log_text | grep -q "^Not built yet: the battle message bar" || fail "the message bar is still a stand-in"
  # The band darkens the field at its ends and carries the light text in
  # its middle.
  read -r _ _ _ _ _ r g b <<<"$("$probe" "$shot" 0 36 120 54)"
  [ $((r + g + b)) -lt 150 ] || fail "no dark band at the top (mean $r $g $b)"
  read -r _ _ _ colours _ <<<"$("$probe" "$shot" 250 36 550 54)"
  [ "$colours" -gt 20 ] || fail "no text on the band ($colours colours)"
  read -r _ changed _ total <<<"$("$probe" "$home/shots/messages_menu.png" "$shot" 0 36 800 54)"
  [ "$changed" -gt $((total / 2)) ] || fail "the band was there before the move choice ($changed of $total changed)"
  ;;
login)
  # Nobody answers the network question: the login answers 46 in its box.
  script=$(demo_input login.txt)
  (cd "$home" && HALVORINE_DEMO_START=login "$program" --frames 200 --frame-step 0.0166667 --input "$script" \
    2>"$home/stderr") || fail "exit status $?"
  in_order "$(log_text)" "NetService::Login: error: Network access is disabled by user configuration." \
    "halvorine sample game: the login answered 46" "halvorine sample game: the login box was closed, saved login false"
  case ", $(log_text | sed -n 's/^Services not installed: //p')," in
  *", account service,"*) fail "the account service reads as not installed" ;;
  esac
  # With the yes stored and a token server on this machine, in a session
  # bus with a Secret Service of the check's own: the device login, then a
  # silent one. The browser is a stand-in that notes the address.
  port_file=$home/token_port
  python3 "$(dirname "$0")/account_token_server.py" "$port_file" "$home/token_requests" &
  for _ in $(seq 1 100); do [ -s "$port_file" ] && break; sleep 0.05; done
  [ -s "$port_file" ] || fail "the token server did not start"
  port=$(cat "$port_file")
  mkdir -p "$home/bin" "$(dirname "$settings")"
  printf '#!/bin/sh\necho "$1" >>"%s"\n' "$home/opened" >"$home/bin/xdg-open"
  chmod +x "$home/bin/xdg-open"
  cat >"$settings" <<EOF_SETTINGS
{"keys": {"Software": {}, "Software\\\\MorwickWorks": {}, "Software\\\\MorwickWorks\\\\halvorine_1_trial": {},
 "Software\\\\MorwickWorks\\\\halvorine_1_trial\\\\main": {
  "ConnectNetwork": {"type": "REG_DWORD", "dword": 1}, "AutoUpdate": {"type": "REG_DWORD", "dword": 0},
  "AccountServer": {"type": "REG_SZ", "string": "http://127.0.0.1:$port"}}}}
EOF_SETTINGS
  # An open login keyring as the default, so that nothing prompts (the
  # check's own secrets lie in it in the clear).
  mkdir -p "$XDG_DATA_HOME/keyrings"
  printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
    >"$XDG_DATA_HOME/keyrings/login.keyring"
  printf login >"$XDG_DATA_HOME/keyrings/default"
  # FRAMES INPUT. The dialog polls each second of the frame clock while
  # the game's frames go on: the device login's run plays no keys (its box
  # stays up); 600 frames of 1/60 s hold three polls and their answers.
  login_run() {
    (cd "$home" && PATH="$home/bin:$PATH" HALVORINE_DEMO_START=login dbus-run-session -- sh -c \
      'gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1; exec "$@"' login \
      "$program" --frames "$1" --frame-step 0.0166667 --input "$2" 2>"$home/stderr") || fail "exit status $?"
  }
  echo "# no keys: the presenter shows the dialog" >"$home/device_login.txt"
  login_run 600 "$home/device_login.txt"
  in_order "$(log_text)" "halvorine sample game: the login answered 42" \
    "halvorine sample game: the login dialog answered 1, state 4"
  grep -q "^http://127.0.0.1:$port/approve?code=A7E2$" "$home/opened" || fail "the address was not opened"
  saved=$(find "$home" -name save996.dat | head -n 1)
  [ -s "$saved" ] || fail "no save996.dat"
  [ "$(grep -c device_code "$home/token_requests")" = 3 ] || fail "not three polls: $(cat "$home/token_requests")"
  login_run 200 "$script"
  in_order "$(log_text)" "halvorine sample game: the login answered 1" \
    "halvorine sample game: the login box was closed, saved login true"
  log_text | grep -q "RunModalDialog(241)" && fail "the second start showed the login dialog"
  grep -q '"refresh_token": *"refresh-check-3b91d0"' "$home/token_requests" || fail "no renewal with the stored token"
  for secret in refresh-check-3b91d0 access-first-41cc access-renewed-77aa device-check-a7e2; do
    grep -rq "$secret" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/MorwickWorks" && fail "$secret reached a file"
  done
  ;;
battle_venom)
  # Stage 5: the hero's venom strike at the warden beside it poisons it
  # surely and takes its drop (demo/input/venom.txt).
  probe=${HALVORINE_TOOLS:?the folder of png_probe}/png_probe
  plain_battle_drawing
  (cd "$home" && HALVORINE_DEMO_START=venom "$program" --frames 240 --frame-step 0.0166667 --seed 1 \
    --input "$(demo_input venom.txt)" 2>"$home/stderr") || fail "exit status $?"
  log_text | grep -q "^battle motion: 536870914 variant 0 from #1 at #805306371$" ||
    fail "no venom strike at the warden: $(log_text | grep '^battle motion' | head -n 3)"
  target=$home/shots/venom_target.png
  struck=$home/shots/venom_struck.png
  is_png "$target" || fail "no shot of the target choice"
  is_png "$struck" || fail "no shot after the strike"
  # Over the warden's head the green bag of its drop rises where the brown
  # field was; to its right the light balloon holds the purple poison icon.
  read -r _ _ _ _ _ r g b <<<"$("$probe" "$struck" 312 78 324 90)"
  [ "$g" -gt $((r + 50)) ] || fail "no drop popping over the warden (mean $r $g $b)"
  read -r _ _ _ _ _ r g b <<<"$("$probe" "$target" 312 78 324 90)"
  [ "$g" -gt $((r + 50)) ] && fail "a drop popped before the strike (mean $r $g $b)"
  read -r _ _ _ _ _ r g b <<<"$("$probe" "$struck" 368 120 384 136)"
  [ "$b" -gt $((r + 10)) ] && [ "$b" -gt 120 ] || fail "no poison balloon beside the warden (mean $r $g $b)"
  read -r _ _ _ _ _ r g b <<<"$("$probe" "$target" 368 120 384 136)"
  [ "$b" -gt 120 ] && fail "a balloon before the strike (mean $r $g $b)"
  ;;
impacts)
  # The weapon impact ids of demo/view/impacts.json in turn: the crush
  # with both its bursts and its flame bands, the upper hit's column of
  # blooms and the square of charge rings at their counts, none a stand-in
  # or a placeholder, the table empty after the last;
  # demo/input/impacts.txt shoots the crush a second in.
  run_effect_sequence impacts 2100 0.0333333
  in_order "$text" 'view impacts: a sequence of 34 ids' 'view impacts: id 409 CCrush, at most ' \
    'view impacts: id 68 CProjectile, at most ' 'view impacts: id 131 CUpperHitEx, at most ' \
    'view impacts: id 580 SpawnChargeRing, at most ' 'view impacts: id 614 SpawnDownHitEx, at most ' \
    'view impacts: 34 ids in turn, 0 stand-ins, 0 placeholders' 'view impacts: table empty'
  count_of() {
    printf '%s\n' "$text" | grep -o "view impacts: id $1 [A-Za-z0-9]*, at most [0-9]* sprites and [0-9]* models" |
      grep -o "at most [0-9]* sprites and [0-9]* models" | tr -dc '0-9 ' | awk -v k="$2" '{ print $k }'
  }
  [ "$(count_of 409 1)" -ge 36 ] || fail "the crush held $(count_of 409 1) sprites"
  [ "$(count_of 409 2)" -ge 3 ] || fail "the crush held $(count_of 409 2) flame bands"
  [ "$(count_of 131 1)" -ge 100 ] || fail "the upper hit held $(count_of 131 1) sprites"
  [ "$(count_of 580 1)" -ge 300 ] || fail "the charge rings held $(count_of 580 1) sprites"
  ;;
cut_ins)
  # The cut-in, field-mark and smoke-puff ids of demo/view/cut_ins.json in
  # turn, then a cell pulse turning from blue to red with its smoke ring;
  # none a stand-in or a placeholder, the table empty after the last;
  # demo/input/cut_ins.txt shoots the flying portrait, the still one and
  # the marks.
  run_effect_sequence cut_ins 1200 0.0333333
  in_order "$text" 'view cut_ins: a sequence of 12 ids' 'view cut_ins: id 555 CCutIn, at most ' \
    'view cut_ins: id 406 SpawnCutIn, at most ' 'view cut_ins: id 693 CCircleTrap, at most ' \
    'view cut_ins: id 3 SpawnSmokeBurst3, at most ' 'view cut_ins: pulse 10 to 11 CPulse, at most ' \
    'view cut_ins: 11 ids in turn, 0 stand-ins, 0 placeholders' 'view cut_ins: table empty'
  ! printf '%s\n' "$text" | grep -q "Not built yet: the pulse's smoke ring" || fail "the smoke ring is a stand-in"
  count_of() {
    printf '%s\n' "$text" | grep -o "view cut_ins: $1 [A-Za-z0-9]*, at most [0-9]* sprites" |
      grep -o '[0-9]* sprites' | grep -o '[0-9]*'
  }
  # The pulse bursts twice (2 x 120 sprites) and rings itself with smoke.
  [ "$(count_of 'pulse 10 to 11')" -ge 240 ] || fail "the pulse held $(count_of 'pulse 10 to 11') sprites"
  [ "$(count_of 'id 694')" -ge 6 ] || fail "the barrier held $(count_of 'id 694') sprites"
  ;;
traps_petals)
  # The trap, bubble, petal, light and status ids of
  # demo/view/traps_petals.json in turn; none a stand-in or a placeholder,
  # the table empty after the last; demo/input/traps_petals.txt shoots the
  # set trap, the sakura shower, the flower light and the yin-yang.
  run_effect_sequence traps_petals 2100 0.0333333
  in_order "$text" 'view traps_petals: a sequence of 31 ids' 'view traps_petals: id 278 CSetTrap, at most ' \
    'view traps_petals: id 282 CGroundFire, at most ' 'view traps_petals: id 697 CSakura, at most ' \
    'view traps_petals: id 402 CFlowerLight, at most ' 'view traps_petals: id 702 CYinyang, at most ' \
    'view traps_petals: id 23 SpawnAreaHealing, at most ' \
    'view traps_petals: 31 ids in turn, 0 stand-ins, 0 placeholders' 'view traps_petals: table empty'
  count_of() {
    printf '%s\n' "$text" | grep -o "view traps_petals: id $1 [A-Za-z0-9]*, at most [0-9]* sprites" |
      grep -o '[0-9]* sprites' | grep -o '[0-9]*'
  }
  # The shower holds its 120 petals; the splash its twenty droplets and
  # three wind rings.
  [ "$(count_of 697)" -ge 120 ] || fail "the sakura shower held $(count_of 697) sprites"
  [ "$(count_of 280)" -ge 23 ] || fail "the splash held $(count_of 280) sprites"
  ;;
update)
  tools=${HALVORINE_TOOLS:?the folder of update_sign}
  served=$home/served
  mkdir -p "$served/files" "$home/tmp"
  export TMPDIR=$home/tmp
  "$tools/update_sign" key "$home/public.txt" "$home/secret.bin" || fail "no key pair"
  printf '#!/bin/sh\npwd > "%s/installer_ran"\n' "$home" >"$served/files/setup.exe"
  "$tools/update_sign" sign "$home/secret.bin" "$served/files/setup.exe" || fail "no signature"
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$served" >"$home/server.txt" 2>&1 &
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$home/server.txt" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || fail "the update server did not start: $(cat "$home/server.txt")"
  base=http://127.0.0.1:$port
  # The settings: the stored yes, the update check, the server and the key
  # (text settings are their UTF-8 bytes).
  write_update_settings() {
    mkdir -p "$(dirname "$settings")"
    python3 - "$settings" "$base/update.txt" "$(cat "$home/public.txt")" <<'EOF_PY'
import json, sys
main = {"ConnectNetwork": {"type": "REG_DWORD", "dword": 1}, "AutoUpdate": {"type": "REG_DWORD", "dword": 1},
        "UpdateServer": {"type": "REG_BINARY", "hex": sys.argv[2].encode().hex()},
        "UpdatePublicKey": {"type": "REG_BINARY", "hex": sys.argv[3].encode().hex()}}
keys = {"Software": {}, "Software\\MorwickWorks": {}, "Software\\MorwickWorks\\halvorine_1_trial": {},
        "Software\\MorwickWorks\\halvorine_1_trial\\main": main}
json.dump({"keys": keys}, open(sys.argv[1], "w"))
EOF_PY
  }
  write_update_settings
  printf '101\nname=Big Update\nmajor=1\nminor=2\nrevision=3\nfile=%s/files/setup.exe\nexec=setup.exe' "$base" \
    >"$served/update.txt"
  # Yes to the update's question.
  HALVORINE_DIALOG_ANSWERS="box=6" "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $?"
  in_order "$(log_text)" "Big Update ver.1.02c was found." "Update: setup.exe started from $home/tmp/halvorine_1"
  log_text | grep -q "RunModalDialog(144)" && fail "the program went on after starting the installer"
  for _ in $(seq 100); do
    [ -s "$home/installer_ran" ] && break
    sleep 0.05
  done
  [ "$(cat "$home/installer_ran" 2>/dev/null)" = "$home/tmp/halvorine_1" ] ||
    fail "the installer did not run in the download folder: $(cat "$home/installer_ran" 2>/dev/null)"
  # A signature of other bytes: the file goes, nothing starts, the game
  # goes on.
  rm -f "$home/installer_ran"
  printf 'other bytes' >"$home/other.bin"
  "$tools/update_sign" sign "$home/secret.bin" "$home/other.bin" || fail "no second signature"
  cp "$home/other.bin.sig" "$served/files/setup.exe.sig"
  write_update_settings
  HALVORINE_DIALOG_ANSWERS="box=6" "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $? after a bad signature"
  in_order "$(log_text)" "Big Update ver.1.02c was found." "files/setup.exe: mismatch" \
    "The signature of setup.exe does not match the update's key." "RunModalDialog(144)"
  [ -e "$home/tmp/halvorine_1/setup.exe" ] && fail "the wrongly signed file was kept"
  [ -e "$home/installer_ran" ] && fail "a wrongly signed installer ran"
  # No update: nothing asked, the game goes on, and the update is no piece
  # still to come.
  printf '100\n' >"$served/update.txt"
  write_update_settings
  "$program" --frames "$frames" 2>"$home/stderr" || fail "exit status $? without an update"
  log_text | grep -q "was found" && fail "a reply of 100 offered an update"
  log_text | grep -q "RunModalDialog(144)" || fail "the game did not go on without an update"
  log_text | grep -q "^Not built yet at start-up: .*update check" && fail "the update still reads as not built"
  grep -q "GET /update.txt?product=halvorine_1&" "$home/server.txt" || fail "the server saw no update check"
  ;;
skill_hits)
  # The skill hit, rotate attack, sword skill, light hit mark, machine gun,
  # explode, concentrate, thrust, blood, flash sweep, bubble poison, knife
  # and rotate blow ids, then the pillar, houmeizan and spark burst ids
  # of demo/view/skill_hits.json in turn, none
  # a stand-in or a placeholder, the table empty after the last (the
  # machine gun held and dropped as a holder does); demo/input/skill_hits.txt
  # shoots the skill ring, the thundering rotate attack, the sword strokes,
  # the hit mark, the bubbles, the rotate blow, the pillar, the houmeizan
  # and a spark burst.
  run_effect_sequence skill_hits 3320 0.0333333
  in_order "$text" 'view skill_hits: a sequence of 69 ids' 'view skill_hits: id 184 SpawnSkillHit10181, at most ' \
    'view skill_hits: id 242 SpawnRotateAttack241, at most ' 'view skill_hits: id 194 CSwordSkill, at most ' \
    'view skill_hits: id 185 CSkillHit1, at most ' 'view skill_hits: id 386 SpawnConcentrate187, at most ' \
    'view skill_hits: id 209 CMachineGun, at most ' 'view skill_hits: id 138 SpawnHitThrust2138, at most ' \
    'view skill_hits: id 545 SpawnCircle545, at most ' 'view skill_hits: id 577 CBubblePoison, at most ' \
    'view skill_hits: id 435 SpawnKnifeSkill435, at most ' 'view skill_hits: id 205 SpawnRotateBlow205, at most ' \
    'view skill_hits: id 196 CPeradiSkill7, at most ' 'view skill_hits: id 546 CHoumeizan, at most ' \
    'view skill_hits: id 144 SpawnSpark144, at most ' 'view skill_hits: id 201 SpawnRecipe201, at most ' \
    'view skill_hits: 69 ids in turn, 0 stand-ins, 0 placeholders' 'view skill_hits: table empty'
  count_of() {
    printf '%s\n' "$text" | grep -o "view skill_hits: id $1 [A-Za-z0-9]*, at most [0-9]* sprites and [0-9]* models" |
      grep -o "at most [0-9]* sprites and [0-9]* models" | tr -dc '0-9 ' | awk -v k="$2" '{ print $k }'
  }
  # Seven skill hits' bands and cones, the sword's three strokes.
  [ "$(count_of 184 2)" -ge 30 ] || fail "the skill ring held $(count_of 184 2) bands"
  [ "$(count_of 184 1)" -ge 200 ] || fail "the skill ring held $(count_of 184 1) sprites"
  [ "$(count_of 194 2)" -ge 3 ] || fail "the sword skill held $(count_of 194 2) bands"
  # Blood: the splash and its 24 drops; the bubbles, ten a tenth for 0.7 s.
  [ "$(count_of 513 1)" -ge 25 ] || fail "the blood held $(count_of 513 1) sprites"
  [ "$(count_of 577 1)" -ge 60 ] || fail "the bubbles held $(count_of 577 1) sprites"
  # The pillar's and the houmeizan's bands, four or five alive at once; the
  # spiral's 160 puffs.
  [ "$(count_of 196 2)" -ge 4 ] || fail "the pillar held $(count_of 196 2) bands"
  [ "$(count_of 546 2)" -ge 4 ] || fail "the houmeizan held $(count_of 546 2) bands"
  [ "$(count_of 200 1)" -ge 160 ] || fail "the spark spiral held $(count_of 200 1) sprites"
  ;;
specials)
  # The reppa, circle hit, knife circle, gathering, slash series, charge
  # grid and ground disc ids of demo/view/specials.json in turn, none a
  # stand-in or a placeholder, the table empty after the last;
  # demo/input/specials.txt shoots the reppa burst, the gust and its circle
  # hit, the knife circle and flurry, the gatherings, the slash series, the
  # charge grid and the ground discs. Then:
  # The charge-up and the spear ids of demo/view/specials.json in turn, none
  # a stand-in or a placeholder, the table empty after the last;
  # demo/input/specials.txt shoots the charge-up, the blue spear, the quick
  # spear and sword, the burning fan, the rain round the user and the
  # volley onto the target.
  # Then:
  # The talisman and galaxy ball ids of demo/view/specials.json in turn,
  # none a stand-in or a placeholder, the table empty after the last;
  # demo/input/specials.txt shoots the smoke talismans' blast, the heart
  # circle, id 447's strikes and the violet and golden galaxy balls.
  # Then:
  # The fireball, heart, hit spark, morning shot and byako ids of
  # demo/view/specials.json in turn, none a stand-in or a placeholder, the
  # table empty after the last; demo/input/specials.txt shoots the fireball
  # in flight and its fires, the blue fires, the heart, the spark bursts,
  # the falling and landing pan and the two byakos' beams.
  # Then:
  # The hit cross, the kyper swirls, the whirlwind and the curse rain of
  # demo/view/specials.json in turn, none a stand-in or a placeholder, the
  # table empty after the last; demo/input/specials.txt shoots the cross's
  # last wave, the swirls, the whirlwind's column and the curse rain at
  # 1.5 s.
  run_effect_sequence specials 2400 0.0333333
  in_order "$text" 'view specials: a sequence of 47 ids' 'view specials: id 64 CReppa, at most ' \
    'view specials: id 63 SpawnCircle63, at most ' 'view specials: id 608 SpawnRecipe608, at most ' \
    'view specials: id 719 SpawnRecipe719, at most ' 'view specials: id 456 SpawnConcentrate456, at most ' \
    'view specials: id 615 SpawnConcentrate387, at most ' 'view specials: id 491 SpawnRecipe491, at most ' \
    'view specials: id 704 SpawnRecipe704, at most ' 'view specials: id 77 SpawnCircle77, at most ' \
    'view specials: id 444 SpawnConcentrate444, at most ' 'view specials: id 436 CFireSpear, at most ' \
    'view specials: id 448 SpawnFireSpear448, at most ' 'view specials: id 449 SpawnFireSpear448, at most ' \
    'view specials: id 439 SpawnFireSpear439, at most ' 'view specials: id 438 SpawnFireSpear438, at most ' \
    'view specials: id 440 SpawnFireSpear440, at most ' 'view specials: id 445 CDravelHold, at most ' \
    'view specials: id 446 SpawnDravelSexy, at most ' 'view specials: id 447 CDravelGourai, at most ' \
    'view specials: id 450 CDravelAttack, at most ' 'view specials: id 424 CGalaxyBall, at most ' \
    'view specials: id 648 CGalaxyBall, at most ' 'view specials: id 717 CGalaxyBall, at most ' \
    'view specials: id 655 SpawnFire655, at most ' 'view specials: id 79 SpawnFire79, at most ' \
    'view specials: id 80 SpawnHeart, at most ' 'view specials: id 430 SpawnRecipe430, at most ' \
    'view specials: id 95 CMorningShot, at most ' 'view specials: id 714 SpawnByako714, at most ' \
    'view specials: id 400 SpawnByako400, at most ' 'view specials: id 401 SpawnRecipe401, at most ' \
    'view specials: id 404 SpawnRecipe404, at most ' 'view specials: id 405 SpawnRecipe404, at most ' \
    'view specials: id 466 SpawnWind466, at most ' 'view specials: id 422 SpawnCurseRain, at most ' \
    'view specials: 47 ids in turn, 0 stand-ins, 0 placeholders' 'view specials: table empty'
  # The reppa's discs, ball burst, slashes and motes; the eight slash bursts.
  [ "$(sequence_count specials 64 1)" -ge 80 ] || fail "the reppa held $(sequence_count specials 64 1) sprites"
  [ "$(sequence_count specials 491 1)" -ge 128 ] || fail "the slash series held $(sequence_count specials 491 1) sprites"
  # The fan's trails (nine spears of eight puffs a step) and the volley's
  # launch rings.
  [ "$(sequence_count specials 439 1)" -ge 200 ] || fail "the fan held $(sequence_count specials 439 1) sprites"
  [ "$(sequence_count specials 440 1)" -ge 100 ] || fail "the volley held $(sequence_count specials 440 1) sprites"
  # The six blasts' sixty puffs each; the eighty steps of six hearts; the
  # seven talismans' strikes and sparks.
  [ "$(sequence_count specials 445 1)" -ge 300 ] || fail "the smoke talismans held $(sequence_count specials 445 1) sprites"
  [ "$(sequence_count specials 446 1)" -ge 400 ] || fail "the heart circle held $(sequence_count specials 446 1) sprites"
  # The fireball's puffs and five fires' smoke; the byakos' sparks.
  [ "$(sequence_count specials 78 1)" -ge 100 ] || fail "the fireball held $(sequence_count specials 78 1) sprites"
  [ "$(sequence_count specials 714 1)" -ge 40 ] || fail "the byakos held $(sequence_count specials 714 1) sprites"
  # The cross's twelve hits; the swirls' cells and streaks; the rain's
  # drops of fifteen pieces each.
  [ "$(sequence_count specials 401 1)" -ge 100 ] || fail "the hit cross held $(sequence_count specials 401 1) sprites"
  [ "$(sequence_count specials 405 1)" -ge 120 ] || fail "the swirls held $(sequence_count specials 405 1) sprites"
  [ "$(sequence_count specials 466 1)" -ge 200 ] || fail "the whirlwind held $(sequence_count specials 466 1) sprites"
  [ "$(sequence_count specials 422 1)" -ge 2000 ] || fail "the curse rain held $(sequence_count specials 422 1) sprites"
  ;;
finishers)
  # The ice needle, thrust, lightning run, drain and rising mote ids, the
  # knife skill 04, knife barrage, rotate blow, stone thrust and ring column
  # ids, then the upper, fire storm, god power, sword pillar, triple spark,
  # whirl and thunder ids of demo/view/finishers.json in turn, none a
  # stand-in or a placeholder, the table empty after the last;
  # demo/input/finishers.txt shoots id 190's spikes, id 233's lightning run,
  # id 81's drain orbs, the swirl's burst, the turning knives, the barrage,
  # the rotate blow's curtain, the thrust's stones, the ring columns, the
  # upper, the fire storm, the pillar, the whirl and id 202's thunder.
  run_effect_sequence finishers 2960 0.0333333
  in_order "$text" 'view finishers: a sequence of 84 ids' 'view finishers: id 190 CIceNeedle2, at most ' \
    'view finishers: id 233 SpawnLightningRun233, at most ' 'view finishers: id 81 SpawnDrain81, at most ' \
    'view finishers: id 206 SpawnKnifeSkill04, at most ' \
    'view finishers: id 228 SpawnKnifeSkill228, at most ' 'view finishers: id 389 SpawnKnifeSkill66, at most ' \
    'view finishers: id 378 SpawnKnifeSkill230, at most ' 'view finishers: id 188 SpawnRotateBlow188, at most ' \
    'view finishers: id 62 SpawnHitThrust262, at most ' 'view finishers: id 234 SpawnRecipe234, at most ' \
    'view finishers: id 377 SpawnRing, at most ' 'view finishers: id 41 CUpper, at most ' \
    'view finishers: id 210 CFireStorm, at most ' 'view finishers: id 67 CGodPower, at most ' \
    'view finishers: id 197 CSwordSkill04, at most ' 'view finishers: id 605 SpawnRecipe605, at most ' \
    'view finishers: id 198 CSwordSkill05, at most ' 'view finishers: id 202 SpawnEffectThunder, at most ' \
    'view finishers: 84 ids in turn, 0 stand-ins, 0 placeholders' 'view finishers: table empty'
  # The five spikes' glows and winds, then their shards; the rotate blow's
  # 80 curtain streaks and sparks; the ring's six columns of ten rings and
  # thirty glows; the upper's bands and sparks, the pillar's six bands, the
  # whirl's puffs.
  [ "$(sequence_count finishers 190 1)" -ge 100 ] || fail "the ice spikes held $(sequence_count finishers 190 1) sprites"
  [ "$(sequence_count finishers 188 1)" -ge 80 ] || fail "the rotate blow held $(sequence_count finishers 188 1) sprites"
  [ "$(sequence_count finishers 377 1)" -ge 90 ] || fail "the ring held $(sequence_count finishers 377 1) sprites"
  [ "$(sequence_count finishers 41 2)" -ge 4 ] || fail "the upper held $(sequence_count finishers 41 2) bands"
  [ "$(sequence_count finishers 41 1)" -ge 40 ] || fail "the upper held $(sequence_count finishers 41 1) sprites"
  [ "$(sequence_count finishers 197 2)" -ge 4 ] || fail "the pillar held $(sequence_count finishers 197 2) bands"
  [ "$(sequence_count finishers 198 1)" -ge 150 ] || fail "the whirl held $(sequence_count finishers 198 1) sprites"
  ;;
status_effects)
  # The poison, smoke recipe, combo fountain, laser, last curse, note, energy
  # flash, figure strike, dust burst and upper hit ball ids, then the failed
  # item, blindness, downer, web, poison spiral, ring stack, cure, revival
  # and fortune ids of demo/view/status_effects.json in turn, none a
  # stand-in or a placeholder, the table empty after the last;
  # demo/input/status_effects.txt shoots the poison cloud, the dust burst,
  # the laser, the last curse's pillars and blast, the energy flash, the
  # paper charm, the downer, the web, the spiral, the rings, a cure and the
  # revival's burst.
  run_effect_sequence status_effects 1960 0.0333333
  in_order "$text" 'view status_effects: a sequence of 45 ids' 'view status_effects: id 29 CBatPoison, at most ' \
    'view status_effects: id 220 CLaser, at most ' 'view status_effects: id 221 CLastCurse, at most ' \
    'view status_effects: id 37 CBatFailItem, at most ' \
    'view status_effects: id 38 CDowner, at most ' 'view status_effects: id 94 SpawnBatPoison94, at most ' \
    'view status_effects: id 388 SpawnCircle388, at most ' 'view status_effects: id 366 CCureBadStatus, at most ' \
    'view status_effects: id 417 CRevival, at most ' 'view status_effects: id 709 CFortune, at most ' \
    'view status_effects: 45 ids in turn, 0 stand-ins, 0 placeholders' 'view status_effects: table empty'
  count_of() {
    printf '%s\n' "$text" | grep -o "view status_effects: id $1 [A-Za-z0-9]*, at most [0-9]* sprites" |
      grep -o '[0-9]* sprites' | grep -o '[0-9]*'
  }
  # The last curse's motes and pillars gather at once; the spiral's 800
  # puffs; the downer's streaks; the revival's burst of four cross pairs
  # over its rain.
  [ "$(count_of 221)" -ge 40 ] || fail "the last curse held $(count_of 221) sprites"
  [ "$(count_of 94)" -ge 800 ] || fail "the poison spiral held $(count_of 94) sprites"
  [ "$(count_of 38)" -ge 50 ] || fail "the downer held $(count_of 38) sprites"
  [ "$(count_of 417)" -ge 60 ] || fail "the revival held $(count_of 417) sprites"
  ;;
explosions)
  # The great crush, the two bombs, then the dark magic, fatal hit, crush
  # diamond, ice, thunder, fire and smoke ids of demo/view/explosions.json
  # in turn, none a stand-in or a placeholder, the table empty after the
  # last; demo/input/explosions.txt shoots the great crush at 1.2 s, the
  # fire bomb's centre explosion, the ice bomb's crystals, the dark magic's
  # holes, the circle burst, the fatal hit, the crush, the ice clusters and
  # tower, the thunder diamond, the fire rings, the smoke screen and the
  # crush of 718.
  run_effect_sequence explosions 1150 0.0333333
  in_order "$text" 'view explosions: a sequence of 30 ids' 'view explosions: id 88 SpawnCrush88, at most ' \
    'view explosions: id 211 CAria, at most ' 'view explosions: id 212 CAria, at most ' \
    'view explosions: id 346 CDarkMagic, at most ' \
    'view explosions: id 394 SpawnFatalHit, at most ' 'view explosions: id 56 SpawnCrush56, at most ' \
    'view explosions: id 414 SpawnIce48, at most ' 'view explosions: id 413 SpawnLightningVolt412, at most ' \
    'view explosions: id 710 SpawnFire710, at most ' 'view explosions: id 4 SpawnSmokeBall, at most ' \
    'view explosions: id 718 SpawnCrush718, at most ' \
    'view explosions: 30 ids in turn, 0 stand-ins, 0 placeholders' 'view explosions: table empty'
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo "ok: $check"
