-- The sample game's first script: the start-up enters its label "top".
-- A script's labels are served by three functions named after the script:
-- jump enters a label, loop runs once a frame while the label is the
-- innermost one, exist tells which labels there are.

function _trial_jump_(label)
  if label == "top" then
    print(GAME_TITLE .. ": the first label has started")
  end
end

-- Nothing to show yet: the label waits here, frame after frame.
function _trial_loop_(label)
  return nil
end

function _trial_exist_(label)
  return label == "top"
end
