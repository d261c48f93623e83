-- The title's own script: the title calls its label "_mecall" with the
-- variant chosen in the gallery's extra menu in "Result". The variant is
-- shown until the reader goes on; then the title comes back.

local variants = {
  [0] = { name = "The opening", stand = "s_mira", text = "The garden is quiet this morning." },
  [1] = { name = "The walk", stand = "s_miral", text = "The old tree is this way." },
}

-- Whether the chosen variant's page has been shown.
local shown = false

function _title_jump_(label)
  if label == "_mecall" then shown = false end
end

function _title_loop_(label)
  if label ~= "_mecall" then return nil end
  if not shown then
    shown = true
    local variant = variants[GetVar("Result")] or variants[0]
    _layer("garden", "BG", 255, 255, 255, 255, 0, -1, -1)
    _stand(variant.stand, 3, 0.3, 0)
    _name(variant.name)
    _text(variant.text)
    -- The loop runs again once the reader has gone on.
    _page(0, 0, false)
    print(GAME_TITLE .. ": the gallery shows " .. variant.name)
    return nil
  end
  -- Back to the title, which wakes with nothing chosen.
  _clear("")
  InitMouse()
  ActiveMouse()
  print(GAME_TITLE .. ": the gallery is closed")
  return "r"
end

function _title_exist_(label)
  return label == "_mecall"
end
