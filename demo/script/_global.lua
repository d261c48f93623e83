-- The sample game's global script. It runs whenever the script host starts,
-- before any label is entered.

GAME_TITLE = "halvorine sample game"

-- Called once per run of the program.
function init()
  SetGlobalVar("Runs", GetGlobalVar("Runs") + 1)
end

-- Called with every new script host.
function reload()
end
