# Run after a test executable is linked (cmake -P): lists its cases and writes the ctest file that registers
# them. Each test suite is one ctest case, run in one process (`--gtest_filter=Suite.*`), since starting a test
# process (Qt, the libraries) costs more than most cases; the suites named in PER_CASE (their state outlives a
# case, or a case must start alone) get one ctest case and one process per case, named Suite.Case. With
# FOLIVO_TEST_EACH_CASE=1 in ctest's environment every case is a ctest case of its own, so that
# `ctest -R Suite.Case` runs just one case.
#   -D EXECUTABLE=<path> -D CTEST_FILE=<path> -D PER_CASE=<suite,suite...> -D TIMEOUT=<seconds per case>
#   -D SUITE_TIMEOUT=<seconds per suite> -D ENVIRONMENT=<NAME=value>

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
                TIMEOUT 60 OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${EXECUTABLE} failed (${result}):\n${listing}")
endif()

string(REPLACE "," ";" per_case "${PER_CASE}")

# A name or argument in brackets, so that no character of it means anything to ctest's script.
function(folivo_bracket out text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

set(suites "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)")
    list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

folivo_bracket(executable "${EXECUTABLE}")
folivo_bracket(environment "${ENVIRONMENT}")
set(each_case "")
set(by_suite "")
foreach(suite IN LISTS suites)
  string(REGEX REPLACE "^.*/" "" fixture "${suite}")
  set(alone FALSE)
  if(suite IN_LIST per_case OR fixture IN_LIST per_case)
    set(alone TRUE)
  endif()
  foreach(name IN LISTS cases_${suite})
    folivo_bracket(test "${suite}.${name}")
    folivo_bracket(filter "--gtest_filter=${suite}.${name}")
    set(lines "  add_test(${test} ${executable} ${filter})\n"
              "  set_tests_properties(${test} PROPERTIES ENVIRONMENT ${environment} TIMEOUT ${TIMEOUT})\n")
    # A disabled case is listed as a disabled ctest case (its suite's run skips it), so ctest's summary shows it.
    set(disabled FALSE)
    if(name MATCHES "^DISABLED_" OR fixture MATCHES "^DISABLED_")
      set(disabled TRUE)
      list(APPEND lines "  set_tests_properties(${test} PROPERTIES DISABLED TRUE)\n")
    endif()
    string(APPEND each_case ${lines})
    if(alone OR disabled)
      string(APPEND by_suite ${lines})
    endif()
  endforeach()
  if(NOT alone)
    folivo_bracket(test "${suite}")
    folivo_bracket(filter "--gtest_filter=${suite}.*")
    string(APPEND by_suite "  add_test(${test} ${executable} ${filter})\n"
                           "  set_tests_properties(${test} PROPERTIES ENVIRONMENT ${environment} TIMEOUT ${SUITE_TIMEOUT})\n")
  endif()
endforeach()

file(WRITE "${CTEST_FILE}.new" "if(\"\$ENV{FOLIVO_TEST_EACH_CASE}\" STREQUAL \"1\")\n${each_case}else()\n${by_suite}endif()\n")
file(RENAME "${CTEST_FILE}.new" "${CTEST_FILE}")
