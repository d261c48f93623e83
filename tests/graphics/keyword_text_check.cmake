# The build's check of keyword texts: a sound text passes and writes its
# stamp; a text with an error fails and prints the reader's error line.
# Run with -DCHECKER=<keyword_text_check> -DWORK=<folder>.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/good_env.txt "@camera_axis 350 10\n@glare\n")
file(WRITE ${WORK}/bad.txt "@texture a.png\n@layer 16\n")

execute_process(COMMAND ${CHECKER} field ${WORK}/good_env.txt ${WORK}/good.ok RESULT_VARIABLE result ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK}/good.ok)
  message(FATAL_ERROR "a sound text was refused: ${output}")
endif()

execute_process(COMMAND ${CHECKER} mesh ${WORK}/bad.txt ${WORK}/bad.ok RESULT_VARIABLE result ERROR_VARIABLE output)
if(result EQUAL 0 OR EXISTS ${WORK}/bad.ok)
  message(FATAL_ERROR "a text with an error passed")
endif()
if(NOT output MATCHES "CXFileExtend: error: file\\([^)]*bad\\.txt\\): line\\(2\\): レイヤーの指定が間違ってます。16")
  message(FATAL_ERROR "the error line was not printed: ${output}")
endif()
