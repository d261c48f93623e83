-- The sample game's first script: the start-up enters its label "top".
-- A script's labels are served by three functions named after the script:
-- jump enters a label, loop runs once a frame while the label is the
-- innermost one, exist tells which labels there are. A loop that returns
-- nothing waits for the next frame; "c" calls a label, "j" jumps to one in
-- place of the current one, "r" returns to the label beneath.

local labels = { top = true, inner = true }

-- Frames seen by each label, and whether "inner" has been and gone.
local state = { top_frames = 0, inner_frames = 0, inner_done = false, start = nil }

-- HALVORINE_DEMO_START names the label the game starts at, so that tests
-- and people can begin at any part of the sample game.
local function start_label()
  local name = os.getenv("HALVORINE_DEMO_START")
  if name == nil or name == "" or name == "top" then return nil end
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
    print(GAME_TITLE .. ": the inner label has started")
  end
end

function _trial_loop_(label)
  if label == "top" then
    if state.start then
      local start = state.start
      state.start = nil
      return "j", nil, start
    end
    if state.inner_done then return nil end
    state.top_frames = state.top_frames + 1
    if state.top_frames == 30 then return "c", "trial", "inner" end
  elseif label == "inner" then
    state.inner_frames = state.inner_frames + 1
    if state.inner_frames == 30 then
      state.inner_done = true
      return "r"
    end
  end
  return nil
end

function _trial_exist_(label)
  return labels[label] == true
end
