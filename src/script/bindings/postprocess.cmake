# Rewrites a source the binding generator wrote, so that every binding goes
# through the host's own frame (script/script_api.h, included first):
#  - integers: the generator's plain (int) cast of a double is undefined out
#    of range; ScriptArgToInt32 truncates and gives -2147483648 there;
#  - user types: registered by RegisterScriptUserTypes in their fixed order
#    (the generator lists them in hash order and cannot name "const");
#  - classes without a collector get ScriptCollectRecord, which deletes the
#    record when the script engine collects it.
# Anything the frame does not cover stops the build.
# cmake -DINPUT=<generated> -DOUTPUT=<source> -P postprocess.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" text)

string(REPLACE "#include \"tolua++.h\"\n" "#include \"tolua++.h\"\n#include \"script/script_api.h\"\n" text "${text}")

string(REGEX REPLACE "\\(\\( *int\\) *tolua_tonumber\\(" "ScriptArgToInt32(tolua_tonumber(" text "${text}")
if(text MATCHES "\\(\\( *(unsigned|signed|short|long|char|size_t|int[0-9]|uint)[^)]*\\) *tolua_tonumber\\(")
  message(FATAL_ERROR "${INPUT}: an integer parameter of another type than int: \"${CMAKE_MATCH_0}\"; declare it as int")
endif()

set(known_types "const;USERICONINF;BOOL")
string(REGEX MATCH "static void tolua_reg_types \\(lua_State\\* tolua_S\\)\n{\n[^}]*}" reg_types "${text}")
if(reg_types)
  string(REGEX MATCHALL "tolua_usertype\\(tolua_S,\"[^\"]+\"\\)" used "${reg_types}")
  foreach(entry IN LISTS used)
    string(REGEX REPLACE "tolua_usertype\\(tolua_S,\"([^\"]+)\"\\)" "\\1" type "${entry}")
    if(NOT type IN_LIST known_types)
      message(FATAL_ERROR "${INPUT}: user type \"${type}\" is not registered by RegisterScriptUserTypes")
    endif()
  endforeach()
  string(REPLACE "${reg_types}" "static void tolua_reg_types (lua_State* tolua_S)\n{\n RegisterScriptUserTypes(tolua_S);\n}" text "${text}")
endif()

string(REGEX REPLACE "tolua_cclass\\(tolua_S,\"([^\"]+)\",\"([^\"]+)\",\"([^\"]*)\",NULL\\);"
       "tolua_cclass(tolua_S,\"\\1\",\"\\2\",\"\\3\",ScriptCollectRecord<\\2>);" text "${text}")

file(WRITE "${OUTPUT}" "${text}")
