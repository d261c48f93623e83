-- The sample game's first script: the start-up enters its label "top".
-- A script's labels are served by three functions named after the script:
-- jump enters a label, loop runs once a frame while the label is the
-- innermost one, exist tells which labels there are. A loop that returns
-- nothing waits for the next frame; "c" calls a label, "j" jumps to one in
-- place of the current one, "r" returns to the label beneath.

-- "restart" is the title screen: the program enters it on Return to Title
-- and after a load that failed; the title's items call "start", "load" and
-- "gallery".
local labels = { top = true, inner = true, walk = true, restart = true, start = true, load = true, gallery = true,
                 battle = true, ambush = true, push = true, pushed = true, strike = true, venom = true, ushimitsu = true, round_two = true,
                 ["end"] = true,
                 camp = true, shop = true, valets = true, fusion = true, broken_syntax = true, broken_loop = true }

-- The labels that lead into the sample game's broken scripts: each calls
-- the label "top" of the script of its name, to show what a script error
-- looks like to the player.
local broken = { broken_syntax = true, broken_loop = true }

-- Frames seen by each label, whether "inner" has been and gone, how far
-- the opening page has come and whether the welcome box was answered.
local state = { top_frames = 0, inner_frames = 0, inner_done = false, start = nil, opened = false, advanced = false,
                welcomed = false, welcome_closed = false, after_frames = 0, asked = false, answered = false,
                walk_pages = 0, title_shown = false, from_title = false, battle_made = false,
                battle_running = false }

-- The sample battle's hero: the party's first human, by its race.
local hero = 1
-- A good the hero can carry (category 18, no race restriction).
local camp_good = 0x12000001

-- A choice of up to sixteen items: the host function takes all sixteen
-- texts, the first empty one ending the list.
local function choose(id, cancel_allowed, cursor, ...)
  local items = { ... }
  for i = #items + 1, 16 do items[i] = "" end
  _select(id, cancel_allowed, cursor, unpack(items))
end

-- The opening scene: a garden, Mira fading in at the centre, her name and
-- face, two lines, and a page that goes on by itself after 0.3 s.
local function opening()
  -- The garden has been seen: kept in the global data file across games.
  _AddMemoryVerName("GardenSeen")
  SetVar("GardenSeen", 1)
  -- The title's gallery shows the opening from now on, in every game.
  _SetMemory("opening")
  -- From here on the player may load (flag 0), save (flag 1) and return to
  -- the title (flag 2): the system menu offers them.
  for flag = 0, 2 do _SetSystemFlag(flag, true) end
  -- An automatic save point: the slot and the global data file are written.
  _save("Opening", "", true)
  print(GAME_TITLE .. ": global data file written: " .. tostring(_RedefinitionMemoryVar("GardenSeen")))
  _setbgcolor(24, 28, 44)
  _layer("garden", "BG", 255, 255, 255, 255, 0, -1, -1)
  -- Behind the garden, fireflies drift while the view turns slowly up.
  _SceneSetInfo(1, 2, 1.5, 1, "")
  _SceneSetCamera(0, 0, 0, 0)
  _SceneSetCamera(8, 0, 12, 0)
  _SceneSetFov(50)
  _SceneExec(true)
  print(GAME_TITLE .. ": background scene visible: " .. tostring(_SceneIsVisible()))
  _stand("s_mira", 3, 0.5, 0)
  -- The garden's music loops, birds sing on a channel of their own, and
  -- Mira's first line is voiced.
  _playmusic(1, 1, 100)
  _playsound("birds", "garden_birds", 1, 60)
  _playvoice("Me_001", false)
  print(GAME_TITLE .. ": voice Me_001 lasts " .. _getvoicetime("Me_001"))
  _name("Mira")
  _face("mira")
  -- A ruby reading is not counted: the line is four characters long.
  print(GAME_TITLE .. ": message length " .. _GetMsgLength("{漢字/かんじ}です", true))
  -- The party's first human, made from the sample battle's races.
  print(GAME_TITLE .. ": human 1 at level " .. _BTL_GetLevel(1) .. ", " .. _BTL_GetRemainExp(1) .. " to the next")
  -- A valet of the sample race joins the party with some money; the
  -- snapshot a retried battle would go back to is taken and restored at
  -- once, and the valet, its place in the party and the money are back.
  local valet = _BTL_AddValet(0x20000101, 1)
  BTL_AddParty(valet)
  BTL_AddMoney(120)
  BTL_CaptureData()
  local restored = BTL_RestoreData()
  local valets = (restored and BTL_IsExistValet(valet) and BTL_IsExistParty(valet)) and 1 or 0
  print(GAME_TITLE .. ": units restored " .. valets .. " " .. BTL_GetMoney())
  _text("The garden is quiet this morning.")
  _text("Shall we walk to the old tree?")
  _page(0, 0.3, false)
end

-- The walk after the choice: three pages, the first voiced, the last
-- waiting for the reader, so that the backlog has something to show.
local walk_pages = {
  { name = "Mira", voice = "Me_001", text = "The old tree is this way.", wait = 0.3 },
  { text = "Its roots reach down to the river.", wait = 0.3 },
  { name = "Mira", text = "Let us rest here a while!", wait = 0 },
}

local function walk()
  state.walk_pages = state.walk_pages + 1
  local page = walk_pages[state.walk_pages]
  if not page then
    if state.walk_pages == #walk_pages + 1 then print(GAME_TITLE .. ": the walk is over") end
    return
  end
  if page.voice then _playvoice(page.voice, false) end
  if page.name then _name(page.name) end
  _text(page.text)
  _page(0, page.wait, false)
end

-- The title screen: its items from the data files "titleItem" and
-- "titleAnime" (the gallery's names, balloons, pages and flags are read by
-- the global script), shown above the scenario until an item is chosen.
local function show_title()
  InitTitle()
  BeginAddTitleItem()
  if not _AddTitleItem("titleItem", -1, "titleAnime") then print(GAME_TITLE .. ": the title has no items") end
  EndAddTitleItem()
  _ExecTitle()
  print(GAME_TITLE .. ": the title is shown, the gallery " .. (CheckFlag("opening") and "unlocked" or "locked"))
end

-- HALVORINE_DEMO_START names the label the game starts at, so that tests
-- and people can begin at any part of the sample game; "title" is the
-- title screen.
local function start_label()
  local name = os.getenv("HALVORINE_DEMO_START")
  if name == nil or name == "" or name == "top" or state.from_title then return nil end
  if name == "title" then return "restart" end
  if not labels[name] then
    print(GAME_TITLE .. ": there is no label " .. name .. " to start at")
    return nil
  end
  return name
end

function _trial_jump_(label)
  if label == "top" then
    -- "top" is entered again when a label it called returns.
    if state.inner_done then
      print(GAME_TITLE .. ": the inner label returned")
    else
      state.start = start_label()
      if not state.start then print(GAME_TITLE .. ": the first label has started") end
    end
  elseif label == "inner" then
    state.inner_frames = 0
    -- Mira steps to the left while "inner" runs.
    _stand("s_mira", 4, 0.5, 0)
    print(GAME_TITLE .. ": the inner label has started")
  elseif label == "walk" then
    -- Started here directly, the walk may save and load as after the opening.
    for flag = 0, 2 do _SetSystemFlag(flag, true) end
    -- The gallery's second variant has been seen.
    _SetMemory("walk")
    print(GAME_TITLE .. ": the walk has started")
  elseif label == "start" then
    -- Called by the title above "restart": the title ends and the game
    -- begins at "top" in place of "restart".
    state.from_title = true
    ExitTitle()
    print(GAME_TITLE .. ": the game started from the title")
  elseif label == "load" then
    if not _LoadMenu() then print(GAME_TITLE .. ": the load menu did not open") end
  elseif label == "gallery" then
    -- The title's extra menu offers the entry's variants, those not seen
    -- yet greyed out; the one chosen is shown by "_mecall" of the script
    -- "title".
    _MeMenu(0, "The opening", "The walk", "", "", "", "", "", "")
    print(GAME_TITLE .. ": the gallery offers its variants")
  elseif label == "battle" then
    -- The sample stage: first play, no special mode, no level offset, the
    -- automatic victory and defeat checks on.
    -- The stage places a valet of the party: one joins first.
    BTL_AddParty(_BTL_AddValet(0x20000101, 1))
    local party = #BTL_GetParty()
    print(GAME_TITLE .. ": the party has " .. party .. " valet" .. (party == 1 and "" or "s"))
    local made = _BTL_Initialize(1, 1, false, 0, false, false, 0)
    -- The stage holds one enemy back in delay group 1: it comes in now,
    -- fading in over half a second.
    if made then
      -- Where the hero stands at the start: round 2 tells whether it moved.
      state.hero_x, state.hero_y = BTL_GetUnitCell(hero)
      local came = _BTL_ShowDelayUnits(1, 0.5)
      local count = #came
      print(GAME_TITLE .. ": " .. count .. " delayed unit" .. (count == 1 and "" or "s") .. " came in")
      -- The battle runs from this label's first loop: the script's own
      -- process is made once this function has returned, and the battle
      -- must be put above it.
      state.battle_made = true
    else
      print(GAME_TITLE .. ": the battle did not start (set up " .. tostring(made) .. ")")
    end
  elseif label == "ambush" then
    -- Stage 2: the party's one human against a boss that acts first and
    -- fells it. Reached only when HALVORINE_DEMO_START names it.
    if _BTL_Initialize(2, 1, false, 0, false, false, 0) then
      state.battle_made = true
    else
      print(GAME_TITLE .. ": the ambush did not start")
    end
  elseif label == "push" then
    -- Stage 3: the party's first human in a corridor, and a ram that walks
    -- up and knocks it two cells back. Reached only when
    -- HALVORINE_DEMO_START names it.
    if _BTL_Initialize(3, 1, false, 0, false, false, 0) then
      state.hero_x, state.hero_y = BTL_GetUnitCell(hero)
      state.battle_made = true
    else
      print(GAME_TITLE .. ": the push did not start")
    end
  elseif label == "strike" then
    -- Stage 4: the party's first human and a frail stray two cells away,
    -- which its first blow fells. Reached only when HALVORINE_DEMO_START
    -- names it.
    if _BTL_Initialize(4, 1, false, 0, false, false, 0) then
      state.battle_made = true
    else
      print(GAME_TITLE .. ": the strike did not start")
    end
  elseif label == "venom" then
    -- Stage 5: the party's first human beside a warden, for its venom
    -- strike. Reached only when HALVORINE_DEMO_START names it.
    if _BTL_Initialize(5, 1, false, 0, false, false, 0) then
      state.battle_made = true
    else
      print(GAME_TITLE .. ": the venom did not start")
    end
  elseif label == "pushed" then
    -- Queued by stage 3's block for round 2: where the ram's strike left
    -- the hero.
    local x, y = BTL_GetUnitCell(hero)
    if x and state.hero_x and (x ~= state.hero_x or y ~= state.hero_y) then
      print(GAME_TITLE .. ": the hero was pushed to " .. x .. "," .. y)
    end
  elseif label == "ushimitsu" then
    -- Called by the battle at the start of its first round (the stage's
    -- event 1); the battle waits beneath until this label returns.
    print(GAME_TITLE .. ": ushimitsu was called")
  elseif label == "round_two" then
    -- Queued by the stage's block for round 2 (a script call) and called
    -- when the round begins, after every unit's round-1 turn has ended.
    print(GAME_TITLE .. ": round 2 began")
    local x, y = BTL_GetUnitCell(hero)
    if x and state.hero_x and (x ~= state.hero_x or y ~= state.hero_y) then
      print(GAME_TITLE .. ": the hero moved to " .. x .. "," .. y)
    end
    -- The battle stays shown: its command menus take keys only while it
    -- draws, and every round has player turns to command.
  elseif label == "end" then
    -- Called by the battle as it closes, with its outcome in "Result".
    print(GAME_TITLE .. ": the battle ended with result " .. GetVar("Result"))
    -- A battle process learns that nothing of it is left when it draws, so
    -- the battle is shown for its close, even when it played unseen.
    BTL_SetVisible(true)
  end
end

-- The staff roll (HALVORINE_DEMO_START=staffroll): the garden's music plays
-- and the roll runs over this label on the music's clock; the loop runs
-- again once the roll has faded out and ended.
labels.staffroll = true
local function staff_roll()
  if not state.staff_started then
    state.staff_started = true
    _playmusic(1, 1, 100)
    -- Fireflies turning behind the roll.
    _SceneSetInfo(1, 2, 1.5, 1, "")
    _SceneExec(false)
    print(GAME_TITLE .. ": staff roll started: " .. tostring(_BeginStaffroll("staffroll", false)))
  elseif not state.staff_ended then
    state.staff_ended = true
    print(GAME_TITLE .. ": the staff roll ended")
  end
end

-- The effect test scene (HALVORINE_DEMO_START=efftest): fireflies in the
-- background scene, then the sample field with the walker and the king's
-- mesh, handed to the player; the loop runs again once the player has left
-- the scene, which leaves its last picture in a layer.
labels.efftest = true
labels.difficulty = true

-- The account login (reached only when HALVORINE_DEMO_START names it): a
-- login without a dialog, and the login dialog when the account server
-- wants the player to approve it; the answer shows in a box.
labels.login = true
local function account_login()
  local code, source = NET2_DoSilentLogin()
  print(GAME_TITLE .. ": the login answered " .. code)
  local text = "The login answered " .. code
  if code == 42 then
    -- The game's frames go on while the dialog is up: its loop waits.
    state.login_busy = true
    local dialog = NET2_ShowDialogLogin(source)
    state.login_busy = false
    local auth = NET2_GetAuthState()
    print(GAME_TITLE .. ": the login dialog answered " .. dialog .. ", state " .. auth)
    text = text .. "/+the dialog " .. dialog
  end
  _Message(text, true, 1, 0.5)
end
local function eff_test()
  if not state.efftest_begun then
    state.efftest_begun = true
    _SceneSetInfo(1, 3, 1, 2, "*")
    _SceneExec(true)
    print(GAME_TITLE .. ": scene active " .. tostring(_SceneIsActive()))
    SetVar("Result", 0)
    if not EFFTEST_Create("map\\field01", "walker") then print(GAME_TITLE .. ": the effect test did not load") end
    _EFFTEST_AddObject("king", 6, 0, 6, 1, 1, 1, 0, 0.5, 0)
    EFFTEST_Begin()
  elseif not state.efftest_ended and GetVar("Result") == 1 then
    state.efftest_ended = true
    EFFTEST_Capture()
    EFFTEST_Release()
    _SceneRelease()
    print(GAME_TITLE .. ": the effect test ended, Result " .. GetVar("Result"))
  end
end

function _trial_loop_(label)
  if label == "top" then
    if state.start then
      local start = state.start
      state.start = nil
      return "j", nil, start
    end
    if not state.opened then
      state.opened = true
      opening()
      return nil
    end
    if not state.advanced then
      -- The loop runs again only once the page has gone on.
      state.advanced = true
      print(GAME_TITLE .. ": the first page advanced")
      -- Mira's answer: the second page after the save point.
      _text("Yes, let us go.")
      _page(0, 0.1, false)
      print(GAME_TITLE .. ": the second page")
      return nil
    end
    if state.inner_done then
      -- The automatic part ends with a welcome box; the loop runs again
      -- once the reader has closed it.
      if not state.welcomed then
        state.welcomed = true
        print(GAME_TITLE .. ": the welcome box is shown")
        _Message("Welcome/+to the sample game", true, 1, 0.5)
        return nil
      end
      if not state.welcome_closed then
        state.welcome_closed = true
        print(GAME_TITLE .. ": the welcome box was closed")
      end
      -- Two seconds after the box, the player chooses where to go; the
      -- loop runs again once the choice is made.
      if state.asked then
        if not state.answered then
          state.answered = true
          print(GAME_TITLE .. ": picked item " .. GetVar("Result") .. ", code " .. GetVar("Code"))
          return "j", nil, "walk"
        end
        return nil
      end
      state.after_frames = state.after_frames + 1
      if state.after_frames == 120 then
        state.asked = true
        print(GAME_TITLE .. ": where to walk?")
        choose(1, false, 0, "To the old tree", "Along the river")
      end
      return nil
    end
    state.top_frames = state.top_frames + 1
    if state.top_frames == 30 then return "c", "trial", "inner" end
  elseif label == "inner" then
    state.inner_frames = state.inner_frames + 1
    if state.inner_frames == 30 then
      state.inner_done = true
      return "r"
    end
  elseif label == "walk" then
    -- The loop runs again only once the page has gone on.
    walk()
  elseif label == "restart" then
    -- The title comes up above this label's process, once.
    if state.from_title then return "j", nil, "top" end
    if not state.title_shown then
      state.title_shown = true
      show_title()
    end
  elseif label == "battle" or label == "ambush" or label == "push" or label == "strike" or label == "venom" then
    -- On top of the process stack the battle steps alone; this label waits
    -- beneath it until the battle ends, and a label the battle calls
    -- returns to the battle, not here.
    if state.battle_running then
      -- The battle has closed: its outcome stays in "Result".
      state.battle_running = false
      if label == "ambush" then
        print(GAME_TITLE .. ": the ambush ended, outcome " .. GetVar("BtlOutcome"))
      elseif label == "strike" then
        print(GAME_TITLE .. ": the strike ended, outcome " .. GetVar("BtlOutcome"))
      else
        print(GAME_TITLE .. ": back from the battle with result " .. GetVar("Result"))
      end
      -- The closed battle is let go, so that nothing of it is drawn again.
      BTL_Abort()
      -- The party rests at the camp after the battle.
      if label == "battle" then return "j", nil, "camp" end
    elseif state.battle_made then
      state.battle_made = false
      if _BTL_Run() then
        state.battle_running = true
        -- A battle process draws only once it is shown; its command menus
        -- take keys only while drawn.
        BTL_SetVisible(true)
        print(GAME_TITLE .. ": the battle runs")
      else
        print(GAME_TITLE .. ": the battle did not start (set up true, run false)")
      end
    end
  elseif label == "camp" then
    -- The camp opens over this label from its first loop (the label's own
    -- process is made once its jump has returned); the story waits beneath
    -- it and goes on once the camp has closed.
    if not state.camp_opened then
      state.camp_opened = true
      -- The camp has something to equip the hero with, and a valet to
      -- take out of the party and back.
      if BTL_GetStockTotalCount(camp_good) == 0 then BTL_SetStockTotalCount(camp_good, 1) end
      if #BTL_GetParty() == 0 then BTL_AddParty(_BTL_AddValet(0x20000101, 1)) end
      -- And a ring to carry into battle.
      BTL_PushStockItem(0x13000001)
      if not _CMP_Show(200, 0) then print(GAME_TITLE .. ": the camp did not open") end
    elseif not state.camp_closed then
      state.camp_closed = true
      print(GAME_TITLE .. ": the camp closed, Result " .. GetVar("Result"))
      -- What the camp's options left stored (section "Main" is the
      -- settings' "main").
      print(GAME_TITLE .. ": battle option BtlEyeVReverse " .. _getregistry("BtlEyeVReverse"))
      -- The party goes on to the shop.
      return "j", nil, "shop"
    end
  elseif label == "shop" then
    -- The shop is the camp opened at its shop (start 201, an odd option
    -- for the goods that only such a shop sells), over this label as the
    -- camp is; the party brings some money.
    if not state.shop_opened then
      state.shop_opened = true
      BTL_AddMoney(300)
      if not _CMP_Show(201, 1) then print(GAME_TITLE .. ": the shop did not open") end
    elseif not state.shop_closed then
      state.shop_closed = true
      print(GAME_TITLE .. ": the shop closed, Result " .. GetVar("Result"))
    end
  elseif label == "valets" then
    -- The valets' camp (start 203) over two new valets: the story counts
    -- those still there once it has closed.
    if not state.valets_opened then
      state.valets_opened = true
      state.valet_ids = { _BTL_AddValet(0x20000101, 1), _BTL_AddValet(0x20000101, 2) }
      if not _CMP_Show(203, 0) then print(GAME_TITLE .. ": the valets' camp did not open") end
    elseif not state.valets_closed then
      state.valets_closed = true
      local left = 0
      for _, id in ipairs(state.valet_ids) do
        if BTL_IsExistValet(id) then left = left + 1 end
      end
      print(GAME_TITLE .. ": the valets' camp closed, " .. left .. " valet" .. (left == 1 and "" or "s") .. " left")
    end
  elseif label == "fusion" then
    -- The fusion (start 203) of two new valets whose races make a pair of
    -- the fusion table: the story counts those still there once the camp
    -- has closed.
    if not state.fusion_opened then
      state.fusion_opened = true
      state.fusion_ids = { _BTL_AddValet(0x20000101, 2), _BTL_AddValet(0x20000101, 3) }
      if state.fusion_ids[1] == 0 or state.fusion_ids[2] == 0 then
        print(GAME_TITLE .. ": the fusion's valets were not made")
      elseif not _CMP_Show(203, 0) then
        print(GAME_TITLE .. ": the fusion did not open")
      end
    elseif not state.fusion_closed then
      state.fusion_closed = true
      local left = 0
      for _, id in ipairs(state.fusion_ids) do
        if BTL_IsExistValet(id) then left = left + 1 end
      end
      print(GAME_TITLE .. ": the fusion closed, " .. left .. " valet" .. (left == 1 and "" or "s") .. " left")
    end
  elseif label == "difficulty" then
    -- The camp opened at its difficulty screen (start 204) for a new game:
    -- the story says what was chosen once it has closed.
    if not state.difficulty_opened then
      state.difficulty_opened = true
      SetVar("ContinueFlag", 0)
      if not _CMP_Show(204, 0) then print(GAME_TITLE .. ": the difficulty screen did not open") end
    elseif not state.difficulty_closed then
      state.difficulty_closed = true
      print(GAME_TITLE .. ": the difficulty is " .. BTL_GetDifficulty())
    end
  elseif label == "login" then
    -- The loop runs again once the box was closed.
    if not state.login_asked then
      state.login_asked = true
      account_login()
    elseif state.login_busy then
      return nil
    elseif not state.login_closed then
      state.login_closed = true
      print(GAME_TITLE .. ": the login box was closed, saved login " .. tostring(NET2_HasSavedLogin()))
    end
  elseif label == "staffroll" then
    staff_roll()
  elseif label == "efftest" then
    eff_test()
  elseif broken[label] then
    return "c", label, "top"
  elseif label == "start" or label == "ushimitsu" or label == "round_two" or label == "pushed" or label == "end" then
    return "r"
  elseif label == "load" or label == "gallery" then
    -- Back to the title, which wakes and stays until an item starts the
    -- game; the item chosen no longer shows its pressed look.
    InitMouse()
    ActiveMouse()
    return "r"
  end
  return nil
end

function _trial_exist_(label)
  return labels[label] == true
end
