# Run by ctest before the tests (each test program's include file sets the
# variables below): lists the program's test suites, once for every build
# of the program, and adds one test for each suite that runs the suite's
# tests in one process.
#
#   KDB_SUITES_PROGRAM  the test program
#   KDB_SUITES_NAME     its target name, the first part of each test's name
#   KDB_SUITES_FILE     where the list of tests is kept between runs
#   KDB_SUITES_DIR      the folder the tests run in
#   KDB_SUITES_EACH     true: a test for each test instead (the old layout)
#
# A test is named program:Suite (`ctest -R ':CursorVerify$'`); one test of
# a suite is run by the program itself (`--gtest_filter=Suite.Test`).

if(NOT EXISTS "${KDB_SUITES_PROGRAM}")
  # Not built (a partial build): say so as a failing test, as the
  # GoogleTest module does.
  add_test("${KDB_SUITES_NAME}_NOT_BUILT" "${KDB_SUITES_NAME}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${KDB_SUITES_FILE}" OR "${KDB_SUITES_PROGRAM}" IS_NEWER_THAN "${KDB_SUITES_FILE}")
  # A program built with the sanitizers, on a busy machine, can take many
  # seconds to list its tests; nothing is waited for but the listing.
  # The form programs list their tests offscreen; the setting is for the
  # listing alone, not for the tests ctest runs after it.
  set(platform_was_set FALSE)
  if(DEFINED ENV{QT_QPA_PLATFORM})
    set(platform_was_set TRUE)
    set(platform_was "$ENV{QT_QPA_PLATFORM}")
  endif()
  set(ENV{QT_QPA_PLATFORM} offscreen)
  execute_process(COMMAND "${KDB_SUITES_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${KDB_SUITES_DIR}"
                  TIMEOUT 600
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE listing_errors
                  RESULT_VARIABLE listed)
  if(platform_was_set)
    set(ENV{QT_QPA_PLATFORM} "${platform_was}")
  else()
    unset(ENV{QT_QPA_PLATFORM})
  endif()
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "${KDB_SUITES_PROGRAM} could not list its tests (${listed}):\n${listing}${listing_errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  set(suite "")
  foreach(line IN LISTS lines)
    # A suite's line is its name and a dot, a parameterised one followed by
    # a comment; the tests under it are indented, also with a comment.
    set(name "")
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT KDB_SUITES_EACH)
        set(name "${KDB_SUITES_NAME}:${suite}")
        set(filter "${suite}.*")
      endif()
    elseif(KDB_SUITES_EACH AND suite AND line MATCHES "^  ([^ ]+)")
      set(name "${suite}.${CMAKE_MATCH_1}")
      set(filter "${name}")
    endif()
    if(name)
      string(APPEND script
        "add_test([==[${name}]==] [==[${KDB_SUITES_PROGRAM}]==] "
        "[==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
        "set_tests_properties([==[${name}]==] PROPERTIES "
        "WORKING_DIRECTORY [==[${KDB_SUITES_DIR}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    endif()
  endforeach()
  file(WRITE "${KDB_SUITES_FILE}" "${script}")
endif()
include("${KDB_SUITES_FILE}")
