# One shared library per area folder: every .cpp below src/<area>. Shared,
# so that the program, the tests, the tools and the benchmarks load one copy
# of each area instead of each linking its own.
# halvorine_area(NAME [OWN_PCH] [PCH <header>] [DIRS <folders>] [FILES <files>]
#                DEPS <areas and libraries> [PRIVATE_DEPS <libraries>])
# PRIVATE_DEPS are linked but their headers stay inside the area. OWN_PCH:
# the area's flags differ from the others' (its libraries add some), so its
# precompiled header is its own. DIRS and FILES (below src) make a layer of
# an area from some of its folders and files instead of from src/<name>.
# PCH (below src): a header of the area's own most-read headers, which
# begins with the standard ones; precompiled for the area alone.
function(halvorine_area name)
  cmake_parse_arguments(A "OWN_PCH" "PCH" "DIRS;FILES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_DIRS OR A_FILES)
    set(sources)
    foreach(dir ${A_DIRS})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
      list(APPEND sources ${found})
    endforeach()
    foreach(file ${A_FILES})
      list(APPEND sources ${CMAKE_SOURCE_DIR}/src/${file})
    endforeach()
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  endif()
  if(sources)
    add_library(${name} SHARED ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    # The standard headers most files read, precompiled once for the areas
    # (once more for the areas instrumented for the fuzz targets, whose
    # header must be instrumented the same way).
    set(fuzzed OFF)
    if(HALVORINE_FUZZ AND name IN_LIST HALVORINE_FUZZED_AREAS)
      set(fuzzed ON)
    endif()
    set(pch_owner halvorine_std_pch)
    if(fuzzed)
      set(pch_owner halvorine_std_pch_fuzzed)
    endif()
    if(NOT TARGET ${pch_owner})
      add_library(${pch_owner} OBJECT ${CMAKE_SOURCE_DIR}/src/std_pch.cpp)
      set_target_properties(${pch_owner} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_precompile_headers(${pch_owner} PRIVATE ${CMAKE_SOURCE_DIR}/src/std_pch.h)
      if(fuzzed)
        target_compile_options(${pch_owner} PRIVATE -fsanitize=fuzzer-no-link)
      endif()
    endif()
    if(A_PCH)
      target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/${A_PCH})
    elseif(A_OWN_PCH)
      target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src/std_pch.h)
    else()
      target_precompile_headers(${name} REUSE_FROM ${pch_owner})
    endif()
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    # Calls and virtual tables reach the area's own functions directly: the
    # loader then looks up only what the area takes from others, which
    # halves what every process pays to start.
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
    # Every symbol of an area is found in the areas beneath it, which it
    # links. (A sanitized area leaves the sanitizers' runtime to the program.)
    if(NOT HALVORINE_SANITIZE AND NOT HALVORINE_FUZZ)
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    if(fuzzed)
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  else()
    # An area with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One GoogleTest program per area: every .cpp below tests/<area>.
# Tests run headless (SDL's offscreen driver, OpenAL Soft's null output) in
# per-user folders of their own: tests/common/test_main.cpp sets them up.
# FOLDER names the tests' folder when it is not the area's name (tests/data
# holds the tests' own data files). A folder with a precompiled.h of its own
# (the test framework's header and the headers most of its files read) gets
# a precompiled header of its own: it parses once what each file would parse
# again.
function(halvorine_tests area)
  cmake_parse_arguments(A "" "FOLDER" "DEPS" ${ARGN})
  if(NOT A_FOLDER)
    set(A_FOLDER ${area})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${A_FOLDER}/*.cpp)
  if(NOT sources)
    return()
  endif()
  if(NOT TARGET halvorine_test_main)
    # One entry for every test program: it fixes the headless environment.
    add_library(halvorine_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/common/test_main.cpp)
    target_link_libraries(halvorine_test_main PUBLIC GTest::gtest)
    target_compile_definitions(halvorine_test_main PRIVATE HALVORINE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
    # The test framework, the value documents and the standard headers,
    # precompiled once for every test program: a header of its own each
    # took half a gigabyte of the build folder.
    add_library(halvorine_test_pch OBJECT ${CMAKE_SOURCE_DIR}/tests/common/test_pch.cpp)
    target_link_libraries(halvorine_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_compile_options(halvorine_test_pch PRIVATE ${HALVORINE_TEST_COMPILE_OPTIONS})
    target_precompile_headers(halvorine_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/test_pch.h)
  endif()
  add_executable(${area}_tests ${sources})
  # Test files are compiled in unity batches like the areas'. Many name
  # their areas' namespaces with file-wide using-directives, which reach
  # their neighbours in a batch: a name that becomes ambiguous fails to
  # compile, and a file whose own helper would meet another file's of the
  # same name (tools/unity_names.py lists them) is compiled alone, marked
  # beside its program in tests/CMakeLists.txt.
  target_include_directories(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${area}_tests PRIVATE ${HALVORINE_TEST_COMPILE_OPTIONS})
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/${A_FOLDER}/precompiled.h)
    target_precompile_headers(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/${A_FOLDER}/precompiled.h)
  else()
    target_precompile_headers(${area}_tests REUSE_FROM halvorine_test_pch)
  endif()
  # A test program of a part of an area (battle_hud) links what its DEPS name.
  if(TARGET ${area})
    target_link_libraries(${area}_tests PRIVATE ${area})
  endif()
  target_link_libraries(${area}_tests PRIVATE ${A_DEPS} halvorine_test_main GTest::gtest GTest::gmock)
  # CTest runs the program in parts of about forty tests, each test forked
  # alone from its part's process (tests/common/test_main.cpp): as isolated
  # as a process for each, without each paying to load the program. Run one
  # test with the program's --gtest_filter.
  set(count 0)
  foreach(source ${sources})
    file(STRINGS ${source} found REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH found n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  math(EXPR parts "(${count} + 39) / 40")
  if(parts LESS 1)
    set(parts 1)
  endif()
  math(EXPR last "${parts} - 1")
  foreach(part RANGE ${last})
    add_test(NAME ${area}.part${part} COMMAND ${area}_tests --part=${part}/${parts})
  endforeach()
endfunction()
