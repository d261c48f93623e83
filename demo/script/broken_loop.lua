-- A label that never returns, so that a player can see the game stop it
-- (HALVORINE_DEMO_START=broken_loop enters it from the sample game's first
-- script): its loop function counts for ever.

function _broken_loop_jump_(label)
  print(GAME_TITLE .. ": the endless label has started")
end

function _broken_loop_loop_(label)
  local count = 0
  while true do
    count = count + 1
  end
end

function _broken_loop_exist_(label)
  return label == "top"
end
