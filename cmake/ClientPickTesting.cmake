# Test helpers: every test target is a GoogleTest binary registered with CTest.
find_package(GTest REQUIRED)
include(GoogleTest)

# Test binaries live apart from the shipped programs.
set(CLIENTPICK_TEST_BIN_DIR ${PROJECT_BINARY_DIR}/tests)

# clientpick_add_test(NAME SOURCES ... LIBRARIES ... [OWN_MAIN] [TIMEOUT s] [RESOURCE_LOCK name])
# OWN_MAIN: the sources bring their own main(); RESOURCE_LOCK: tests that share that name never run
# side by side.
# Builds one test binary and registers every test in it. Widget tests run on Qt's offscreen
# platform, so no test needs a display.
function(clientpick_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN AND NOT "ClientPick::QtTestMain" IN_LIST ARG_LIBRARIES)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CLIENTPICK_TEST_BIN_DIR})
  target_compile_definitions(${name} PRIVATE
    CLIENTPICK_BINARY_DIR="${PROJECT_BINARY_DIR}"
    CLIENTPICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(lock)
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      # One value per property: the test discovery writes a list-valued property out as separate
      # words, which would pair every later property with the wrong value (and drop the lock).
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "CLIENTPICK_BINARY_DIR=set:${PROJECT_BINARY_DIR}"
      TIMEOUT ${ARG_TIMEOUT}
      ${lock})
endfunction()
