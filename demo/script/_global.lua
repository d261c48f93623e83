-- The sample game's global script. It runs whenever the script host starts,
-- before any label is entered.

GAME_TITLE = "halvorine sample game"

-- Called once per run of the program. The title's gallery tables and its
-- seen flags live for the whole run, so that the opening can mark itself
-- seen before the title was ever shown.
function init()
  SetGlobalVar("Runs", GetGlobalVar("Runs") + 1)
  LoadTitleScranbleData("titleScramble")
  LoadTitleNameData("titleName")
  LoadTitleBalloonData("titleBalloon")
  LoadTitlePageData("titlePage")
  LoadTitleFlagData()
end

-- Called with every new script host.
function reload()
end

-- Called whenever the scenario's script state is set up again (start-up,
-- reset); clear tells whether the party starts empty.
function initialized(clear)
  print(GAME_TITLE .. ": initialized, clear party " .. tostring(clear))
end

-- Called after a save slot is loaded, before its pages are replayed.
function load_init()
  print(GAME_TITLE .. ": loaded")
end

-- The game's own moments around saving and loading: each hook says so in the
-- log. Returning nothing lets the hook stand for the interface sound.
local function announce(name)
  return function() print(GAME_TITLE .. ": " .. name) end
end
system_voice = {
  pre_save_no_ask = announce("pre_save_no_ask"),
  post_save = announce("post_save"),
  pre_load = announce("pre_load"),
  post_load = announce("post_load"),
}

-- The battle data asks the story for a new valet's four individual
-- parameters: small numbers, different for each valet.
function GetIndividualParam()
  return { math.random(0, 3), math.random(0, 3), math.random(0, 3), math.random(0, 3) }
end

-- A fused valet's inherited parameters: the better of its two parents' in
-- each place, raised by the parents' bonus passives, at most 9.
function GetHeredityParam(base, material, bonus)
  local result = {}
  for i = 1, 4 do
    result[i] = math.min(math.max(base[i] or 0, material[i] or 0) + (bonus[i] or 0), 9)
  end
  return result
end

-- Asked while a skill resolves: 1 on the stage whose words of power the
-- story has woken (the battle shows the first stage to us as 0x31900010).
function CheckKotodama()
  if GetVar("StageId") == 0x31900010 then return 1 end
  return 0
end

-- The camp saves after every change to the party's goods; the sample game
-- only says so.
function CMP_Save(start, reason)
  print(GAME_TITLE .. ": CMP_Save(" .. tostring(start) .. ", " .. tostring(reason) .. ")")
end
