# Test helpers: every test target is a GoogleTest binary registered with CTest.
find_package(GTest REQUIRED)
include(GoogleTest)

# Test binaries live apart from the shipped programs.
set(CLIENTPICK_TEST_BIN_DIR ${PROJECT_BINARY_DIR}/tests)

# clientpick_add_test(NAME SOURCES ... LIBRARIES ... [OWN_MAIN] [RUNS_FIREBIRD] [TIMEOUT s]
#                     [RESOURCE_LOCK name])
# OWN_MAIN: the sources bring their own main(); RESOURCE_LOCK: tests that share that name never run
# side by side; RUNS_FIREBIRD: the test, or a program it starts, runs the embedded Firebird engine
# (see the sanitizer options below).
# Builds one test binary and registers every test in it. Widget tests run on Qt's offscreen
# platform, so no test needs a display.
#
# In a sanitizer build (CLIENTPICK_SANITIZE) every test runs with these options, which win over any
# the caller exports (the Makefile's serve the test discovery): a report stops the test, and
# LeakSanitizer checks at exit, with the suppressions of tests/sanitize/ for third-party code.
# The engine leaves stale entries in the thread's dynamic TLS table when it unloads its plugins, and
# LeakSanitizer's tracer crashes on them while it scans TLS for pointers; where the engine runs, TLS
# is therefore not scanned (use_tls=0), and what third-party libraries keep only in TLS is
# suppressed. The programs a test starts inherit its options.
function(clientpick_sanitizer_environment out runsFirebird)
  set(lsan "suppressions=${PROJECT_SOURCE_DIR}/tests/sanitize/lsan.supp:print_suppressions=0")
  if(runsFirebird)
    string(APPEND lsan ":use_tls=0")
  endif()
  set(${out}
    "ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0:abort_on_error=1"
    "LSAN_OPTIONS=${lsan}"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/tests/sanitize/ubsan.supp"
    PARENT_SCOPE)
endfunction()

function(clientpick_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN;RUNS_FIREBIRD" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ClientPick::SourceRoot ${ARG_LIBRARIES} GTest::gtest GTest::gmock)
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
  if(CLIENTPICK_SANITIZE)
    # The discovered tests get their whole environment from a file that CTest reads after the
    # discovery's own, since the discovery cannot pass a property of several values.
    clientpick_sanitizer_environment(sanitizer ${ARG_RUNS_FIREBIRD})
    set(environment "QT_QPA_PLATFORM=offscreen" ${sanitizer})
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
    file(WRITE ${file}
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${environment}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()
