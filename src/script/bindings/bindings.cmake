# The script API's bindings: tolua++ writes them from the packages in this
# folder at build time, and postprocess.cmake routes them through the host's
# binding frame. halvorine_script_bindings(<target> <name> <package>) adds
# the bindings of a package to a target; its open function is
# tolua_<name>_open.
find_program(TOLUA_PROGRAM NAMES tolua++5.1 REQUIRED)
find_path(TOLUA_INCLUDE_DIR tolua++.h REQUIRED)
find_library(TOLUA_LIBRARY NAMES tolua++5.1 REQUIRED)
if(NOT TARGET tolua)
  add_library(tolua STATIC IMPORTED GLOBAL)
  set_target_properties(tolua PROPERTIES IMPORTED_LOCATION ${TOLUA_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${TOLUA_INCLUDE_DIR}
                        INTERFACE_LINK_LIBRARIES PkgConfig::LUA)
endif()
function(halvorine_script_bindings target name package)
  set(postprocess ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/postprocess.cmake)
  get_filename_component(folder ${package} DIRECTORY)
  file(GLOB packages CONFIGURE_DEPENDS ${folder}/*.pkg)
  set(raw ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}.tolua.cpp)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${name}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND ${TOLUA_PROGRAM} -q -n ${name} -o ${raw} ${package}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${raw} -DOUTPUT=${source} -P ${postprocess}
    DEPENDS ${packages} ${postprocess}
    WORKING_DIRECTORY ${folder}
    COMMENT "Generating the script bindings of ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  # Generated code: its helper variables are not all used in every binding.
  set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-Wno-unused-variable;-Wno-unused-parameter")
  target_link_libraries(${target} PUBLIC tolua)
endfunction()

halvorine_script_bindings(script script_variables ${CMAKE_CURRENT_LIST_DIR}/script_variables.pkg)
halvorine_script_bindings(script script_api ${CMAKE_CURRENT_LIST_DIR}/script_api.pkg)
