# One static library per area folder: every .cpp below src/<area>.
# halvorine_area(NAME DEPS <areas and libraries>)
function(halvorine_area name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    # An area with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# One GoogleTest program per area: every .cpp below tests/<area>.
# Tests run headless: SDL's offscreen driver and OpenAL Soft's null output.
function(halvorine_tests area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${area}_tests ${sources})
  target_include_directories(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${area}_tests PRIVATE ${area} ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${area}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ALSOFT_DRIVERS=null;HALVORINE_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
    TEST_PREFIX "${area}.")
endfunction()
