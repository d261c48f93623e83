-- A script with a mistake in it, so that a player can see what a script
-- error shows (HALVORINE_DEMO_START=broken_syntax enters it from the sample
-- game's first script): the assignment below lacks its "=", and the file
-- does not compile.

function _broken_syntax_jump_(label)
  local greeting "hello"
end

function _broken_syntax_loop_(label)
end

function _broken_syntax_exist_(label)
  return label == "top"
end
