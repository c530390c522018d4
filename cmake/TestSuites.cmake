# Run as a script (cmake -P) after a test executable is linked: lists its
# tests and writes one CTest entry per GoogleTest suite, "<exe>.<Suite>",
# that runs the suite's tests in one process. A process per test would pay
# the start-up (the sanitizer runtimes, the leak check at exit, a GL device)
# once for every test, more than most tests cost themselves.
#
#   EXE      the test executable
#   OUT      the CTest file to write
#   NAME     the executable's name, the entries' prefix
#   LABELS   the entries' labels, separated by ','
#   FILTER   optional gtest filter: only the tests it selects are registered,
#            each entry naming its suite's selected tests one by one
#   WORKDIR  the entries' working folder
#   WHOLE    ON: instead, one entry "<exe>.shuffled" that runs every test of
#            the executable in one process, in an order shuffled with
#            GoogleTest's seed (GTEST_RANDOM_SEED, else a seed of the time
#            that the output names): a test that leans on what another suite
#            left behind, or fails after it, shows there
#   COST     optional, with WHOLE: the entry's cost instead of its number of
#            tests
#
# Without the costs of an earlier run (a fresh clone), CTest starts the
# entries of higher COST first: a suite costs its number of tests, so that
# the long suites do not start last and keep one core busy at the end.
#
# Disabled tests are left out (they run as children of other tests). A test
# that skips fails its entry: a missing precondition must not pass.
cmake_minimum_required(VERSION 3.25)

set(args --gtest_list_tests)
if(FILTER)
  list(APPEND args "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND "${EXE}" ${args}
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc
                TIMEOUT 120)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${errors}\n${listing}")
endif()

# Lines: "Suite." (a parameterised one may carry "  # TypeParam = ..."),
# then "  Test" (or "  Test/0  # GetParam() = ..."). Semicolons would split
# CMake's list.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "(^|/)DISABLED_")
      set(suite "")
    endif()
  elseif(suite AND line MATCHES "^  ([^ #]+)")
    set(test "${CMAKE_MATCH_1}")
    if(test MATCHES "^DISABLED_")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(NOT DEFINED tests_${key})
      list(APPEND suites "${suite}")
      set(tests_${key} "")
    endif()
    list(APPEND tests_${key} "${suite}.${test}")
  endif()
endforeach()

string(REPLACE "," ";" labels "${LABELS}")
set(script "")
if(WHOLE)
  set(count 0)
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(LENGTH tests_${key} n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  set(selected "")
  if(FILTER)
    set(selected " [==[--gtest_filter=${FILTER}]==]")
  endif()
  if(COST)
    set(count ${COST})
  endif()
  set(entry "${NAME}.shuffled")
  string(APPEND script
    "add_test([=[${entry}]=] [==[${EXE}]==] [==[--gtest_shuffle]==]${selected})\n"
    "set_tests_properties([=[${entry}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " LABELS [==[${labels}]==] FAIL_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] COST ${count})\n")
  set(suites "")
endif()
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  if(FILTER)
    list(JOIN tests_${key} ":" selected)
  else()
    set(selected "${suite}.*")
  endif()
  set(entry "${NAME}.${suite}")
  list(LENGTH tests_${key} count)
  string(APPEND script
    "add_test([=[${entry}]=] [==[${EXE}]==] [==[--gtest_filter=${selected}]==])\n"
    "set_tests_properties([=[${entry}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " LABELS [==[${labels}]==] FAIL_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] COST ${count})\n")
endforeach()
if(NOT script)
  message(FATAL_ERROR "${EXE} lists no tests")
endif()
file(WRITE "${OUT}" "${script}")
