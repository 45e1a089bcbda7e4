# Shared settings for every target of the project, and the helpers that make libraries and tests.

add_library(folivo_options INTERFACE)
target_compile_options(folivo_options INTERFACE -Wall -Wextra)
target_compile_definitions(folivo_options INTERFACE QT_NO_KEYWORDS)
# Debug information stays in a .dwo file beside each object instead of being copied into every executable, and
# what an executable keeps of it (lines, addresses, the name index) is compressed: each test and bench links most
# of the project, and the build tree had grown to several gigabytes. The .dwo files are not compressed: that
# cost a sixth of every compile.
target_compile_options(folivo_options INTERFACE -gsplit-dwarf)
target_link_options(folivo_options INTERFACE -Wl,--compress-debug-sections=zlib)
# Libraries keep line tables only (-g1): backtraces, profiles and failures name function, file and line, the
# debugger shows no variables (at -O2 mostly "optimized out" anyway); it takes a third off a library's compile.
# -DFOLIVO_FULL_DEBUG_INFO=ON gives the libraries full debug information for a debugging session.
option(FOLIVO_FULL_DEBUG_INFO "Full debug information in the libraries, not only line tables" OFF)
# Debug information names the source folder as "." so that objects are the same whichever folder built them
# (the compiler cache hands them from one clone to another); gdb finds the sources from the top folder.
target_compile_options(folivo_options INTERFACE -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
# mold links the many test executables several times faster than the default linker.
find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
  target_link_options(folivo_options INTERFACE -fuse-ld=mold)
endif()
if(FOLIVO_SANITIZE)
  target_compile_options(folivo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(folivo_options INTERFACE -fsanitize=address,undefined)
endif()
if(FOLIVO_SANITIZE_THREAD)
  if(FOLIVO_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  target_compile_options(folivo_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(folivo_options INTERFACE -fsanitize=thread)
endif()

# folivo_add_library(<name> ALIAS <Folivo::Name> SOURCES ... LINKS ...)
# One static library per source folder; headers are included as "<folder>/<file>.h" from the top. Its .cpp
# files are compiled a few at a time (folivo_batch_sources, below), as the tests are.
function(folivo_add_library name)
  cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;LINKS" ${ARGN})
  set(compiled ${ARG_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  set(headers ${ARG_SOURCES})
  list(FILTER headers EXCLUDE REGEX "\\.cpp$")
  add_library(${name} STATIC ${headers})
  cmake_language(EVAL CODE
                 "cmake_language(DEFER CALL folivo_add_library_groups [[${name}]] [[${compiled}]] [[${headers}]])")
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC folivo_options ${ARG_LINKS})
  if(NOT FOLIVO_FULL_DEBUG_INFO)
    target_compile_options(${name} PRIVATE -g1)
  endif()
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${name})
  endif()
endfunction()

# folivo_stays_alone(<out-var> <source>): whether the source is compiled on its own, not in a group: it has compile
# definitions of its own, or is marked SKIP_UNITY_BUILD_INCLUSION.
function(folivo_stays_alone out source)
  get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
  get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
  if(definitions OR skip)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# folivo_moc_units(<target> <sources> <headers>): where the moc output of a library's headers is compiled. AUTOMOC
# would compile all of it as one unit of its own, which parses every header again after the groups have, and
# depends on every header one of them names for moc. Instead:
# - A header whose moc names a service of the application (Q_MOC_INCLUDE of a header below app/: the backend
#   gateway's, the context engine's) has its moc output compiled in a unit of its own, so that nothing else
#   depends on those services through it. Names of the data model (Models/) stay: most headers include them anyway.
# - Another header beside a grouped source of the same name (Foo.h beside Foo.cpp) has its moc output included
#   after that source in its group (folivo_batch_sources reads FOLIVO_MOC_AFTER), which has parsed the header
#   already and is compiled again for it anyway.
# - The rest stays with AUTOMOC.
# The moc output is made by qt_wrap_cpp: the same code as AUTOMOC's but for the path of the header's include. A
# header's lines are read when CMake runs; one that later gains a class for moc is left to AUTOMOC until the next run.
function(folivo_moc_units target sources headers)
  set(apart "")
  set(taken "")
  foreach(header IN LISTS headers)
    file(STRINGS ${header} moc_includes REGEX "^[ \t]*Q_MOC_INCLUDE\\(\"app/")
    if(moc_includes)
      list(APPEND apart ${header})
      continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" source ${header})
    if(NOT source IN_LIST sources)
      continue()
    endif()
    folivo_stays_alone(alone ${source})
    file(STRINGS ${header} classes REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
    if(classes AND NOT alone)
      set(moc "") # qt_wrap_cpp appends to its output variable
      qt_wrap_cpp(moc ${header} TARGET ${target})
      set_source_files_properties(${moc} PROPERTIES HEADER_FILE_ONLY ON)
      set_source_files_properties(${source} PROPERTIES FOLIVO_MOC_AFTER ${moc})
      target_sources(${target} PRIVATE ${moc})
      list(APPEND taken ${header})
    endif()
  endforeach()
  set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_mocs_apart.cpp")
  set(content "")
  if(apart)
    qt_wrap_cpp(mocs ${apart} TARGET ${target})
    foreach(moc IN LISTS mocs)
      file(RELATIVE_PATH file ${CMAKE_CURRENT_BINARY_DIR} ${moc})
      string(APPEND content "#include \"${file}\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
    # The unit includes the moc output, which is generated before the library's sources are compiled; AUTOMOC
    # leaves it alone (it would take its moc_*.cpp includes for its own).
    set_source_files_properties(${mocs} PROPERTIES HEADER_FILE_ONLY ON)
    set_source_files_properties(${unit} PROPERTIES SKIP_AUTOGEN ON)
    target_sources(${target} PRIVATE ${mocs} ${unit})
  else()
    file(REMOVE ${unit})
  endif()
  list(APPEND taken ${apart})
  if(taken)
    set_source_files_properties(${taken} PROPERTIES SKIP_AUTOMOC ON)
  endif()
  # AUTOMOC runs again only when a header it read changes, not when one moves out of its unit: in a build folder
  # made before, its unit would still hold the moved header's output. Its stamp goes, so it runs again.
  set(record "${CMAKE_CURRENT_BINARY_DIR}/${target}_mocs_taken.txt")
  set(before "")
  if(EXISTS ${record})
    file(READ ${record} before)
  endif()
  if(NOT taken STREQUAL before)
    file(WRITE ${record} "${taken}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# folivo_top_level_names(<out-var> <source>): the names a source defines outside any function or class (the lines
# that start in the first column: types, aliases, functions, variables; PrintTo by the type it prints), which
# must not meet the same name from another file in one translation unit. Names it finds by mistake only put
# files in separate groups.
function(folivo_top_level_names out source)
  file(READ ${source} text)
  string(REGEX REPLACE "[][;\\]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_|MATCHER|using namespace|[#/ \t{}])"
       OR line STREQUAL "")
      continue()
    elseif(line MATCHES "PrintTo\\(const ([A-Za-z0-9_:<>]+)")
      list(APPEND names "PrintTo(${CMAKE_MATCH_1})")
    elseif(line MATCHES "operator")
      string(MAKE_C_IDENTIFIER "${line}" name)
      list(APPEND names ${name})
    elseif(line MATCHES "^(struct|class|enum class|enum|union|using) +([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_2})
    elseif(line MATCHES "^([^(={]*[^A-Za-z0-9_:])([A-Za-z_][A-Za-z0-9_]*) *[({=]")
      list(APPEND names ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# folivo_local_header_names(<out-var> <source>): the top-level names of the test headers the source includes
# (found beside it or below tests/).
function(folivo_local_header_names out source)
  file(STRINGS ${source} includes REGEX "^#include \"")
  get_filename_component(folder ${source} DIRECTORY)
  set(names "")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${include}")
    foreach(candidate ${folder}/${header} ${PROJECT_SOURCE_DIR}/tests/${header})
      if(EXISTS ${candidate})
        folivo_top_level_names(found ${candidate})
        list(APPEND names ${found})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# folivo_reach(<out-var> <file>): the project headers a file includes, directly or through other headers (an
# include "..." is looked for beside the including file, below the top folder, below tests/ and below bench/);
# each file is read once per CMake run.
function(folivo_reach out file)
  get_property(known GLOBAL PROPERTY "FOLIVO_REACH ${file}" SET)
  if(NOT known)
    # An include cycle (guarded by #pragma once) ends here.
    set_property(GLOBAL PROPERTY "FOLIVO_REACH ${file}" "")
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(folder ${file} DIRECTORY)
    set(reach "")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" header "${include}")
      foreach(candidate ${folder}/${header} ${PROJECT_SOURCE_DIR}/${header} ${PROJECT_SOURCE_DIR}/tests/${header}
                        ${PROJECT_SOURCE_DIR}/bench/${header})
        if(EXISTS ${candidate})
          get_filename_component(candidate ${candidate} ABSOLUTE)
          folivo_reach(further ${candidate})
          list(APPEND reach ${candidate} ${further})
          break()
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES reach)
    set_property(GLOBAL PROPERTY "FOLIVO_REACH ${file}" "${reach}")
  endif()
  get_property(reach GLOBAL PROPERTY "FOLIVO_REACH ${file}")
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# folivo_fits(<out-var> <candidate> <group>): whether the candidate source (by its index) meets none of the
# group's names, nor the group any of its test headers' names.
macro(folivo_fits out candidate group)
  set(${out} TRUE)
  foreach(name IN LISTS names_${candidate})
    if(name IN_LIST group_names_${group} OR name IN_LIST group_header_names_${group})
      set(${out} FALSE)
      break()
    endif()
  endforeach()
  foreach(name IN LISTS header_names_${candidate})
    if(name IN_LIST group_names_${group})
      set(${out} FALSE)
      break()
    endif()
  endforeach()
endmacro()

# folivo_batch_sources(<out-var> <prefix> <source>...): gives the sources to compile in their place, a few at a time:
# each group is one translation unit, a file in the build folder that includes its sources by their paths below the top
# folder. The files of a folder spend most of their compile time on the same headers (Qt, QCoro, GoogleTest, the
# folder's own), which a group parses once: a group of four test files compiles in about a third of the time of its
# files one by one, and groups of up to eight take a tenth less than groups of four. The paths stay relative, so a clone
# in another folder reuses the compiler cache and failure messages name the files as they are in the source tree. A
# group starts with the file left that reaches most project headers (folivo_reach) and takes the files that reach most
# of the same, so that a change to a header recompiles few groups: the files that use the application's state, say, end
# up together, and a file that needs few of a large group's headers (fewer than half of them, once the group reaches
# more than FOLIVO_BATCH_WIDE) does not join it, so that it is not compiled again for headers it never includes. Files
# of one group share one anonymous namespace, so a file joins no group whose names (its files' and their test headers')
# it meets; a source with compile definitions of its own, or marked SKIP_UNITY_BUILD_INCLUSION, stays alone. A source's
# FOLIVO_MOC_AFTER (a moc output file) is included right after it. The sources are configure dependencies, so a name
# added to a file regroups the folder; the headers are not (an include added to a header moves groups at the next CMake
# run: it changes what is compiled together, never what is compiled).
set(FOLIVO_BATCH_SIZE 8 CACHE STRING "How many source files are compiled as one translation unit at most")
set(FOLIVO_BATCH_WIDE 50 CACHE STRING "How many project headers a group reaches before a file must share half of them")
function(folivo_batch_sources out prefix)
  set(alone "")
  set(left "")
  set(sources ${ARGN})
  list(SORT sources)
  set(index 999)
  foreach(source IN LISTS sources)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    folivo_stays_alone(stays ${source})
    if(stays)
      list(APPEND alone ${source})
      continue()
    endif()
    math(EXPR index "${index} + 1")
    set(source_${index} ${source})
    folivo_top_level_names(names_${index} ${source})
    folivo_local_header_names(header_names_${index} ${source})
    folivo_reach(reach_${index} ${source})
    list(LENGTH reach_${index} size)
    math(EXPR rank "9999 - ${size}")
    list(APPEND left "${rank}:${index}")
  endforeach()
  # The widest first (then by name).
  list(SORT left)
  list(TRANSFORM left REPLACE "^.*:" "")
  set(groups 0)
  while(left)
    list(POP_FRONT left first)
    set(group ${groups})
    math(EXPR groups "${groups} + 1")
    set(members_${group} ${source_${first}})
    set(group_names_${group} ${names_${first}})
    set(group_header_names_${group} ${header_names_${first}})
    set(group_reach ${reach_${first}})
    list(LENGTH members_${group} count)
    while(count LESS FOLIVO_BATCH_SIZE AND left)
      # The files left, most shared headers first (then by name): "<9999 - shared>:<index>".
      set(ranked "")
      foreach(candidate IN LISTS left)
        set(unshared ${reach_${candidate}})
        if(group_reach)
          list(REMOVE_ITEM unshared ${group_reach})
        endif()
        list(LENGTH reach_${candidate} size)
        list(LENGTH unshared size_unshared)
        math(EXPR rank "9999 - ${size} + ${size_unshared}")
        list(APPEND ranked "${rank}:${candidate}")
      endforeach()
      list(SORT ranked)
      list(LENGTH group_reach group_size)
      math(EXPR half "${group_size} / 2")
      set(chosen "")
      foreach(entry IN LISTS ranked)
        string(REGEX MATCH "^[0-9]+" rank "${entry}")
        string(REGEX REPLACE "^.*:" "" candidate "${entry}")
        math(EXPR shared "9999 - ${rank}")
        if(group_size GREATER FOLIVO_BATCH_WIDE AND shared LESS half)
          break()
        endif()
        folivo_fits(fits ${candidate} ${group})
        if(fits)
          set(chosen ${candidate})
          break()
        endif()
      endforeach()
      if(NOT chosen)
        break()
      endif()
      list(REMOVE_ITEM left ${chosen})
      list(APPEND members_${group} ${source_${chosen}})
      list(APPEND group_names_${group} ${names_${chosen}})
      list(APPEND group_header_names_${group} ${header_names_${chosen}})
      list(APPEND group_reach ${reach_${chosen}})
      list(REMOVE_DUPLICATES group_reach)
      math(EXPR count "${count} + 1")
    endwhile()
  endwhile()
  set(batches "")
  foreach(group RANGE ${groups})
    if(group EQUAL groups)
      break()
    endif()
    set(content "")
    foreach(member IN LISTS members_${group})
      file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${member})
      string(APPEND content "#include \"${path}\"\n")
      get_source_file_property(moc ${member} FOLIVO_MOC_AFTER)
      if(moc)
        file(RELATIVE_PATH path ${CMAKE_CURRENT_BINARY_DIR} ${moc})
        string(APPEND content "#include \"${path}\"\n")
      endif()
    endforeach()
    set(batch "${CMAKE_CURRENT_BINARY_DIR}/${prefix}_batch${group}.cpp")
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}")
    list(APPEND batches ${batch})
  endforeach()
  set(${out} ${batches} ${alone} PARENT_SCOPE)
endfunction()

# folivo_add_test_groups(<target> <source>...): adds the grouped sources to the test executable.
function(folivo_add_test_groups target)
  folivo_batch_sources(batches ${target} ${ARGN})
  target_sources(${target} PRIVATE ${batches})
endfunction()

# folivo_add_library_groups(<target> <sources> <headers>): adds the grouped sources to the library and places the
# moc output of its headers (folivo_moc_units). A source with a top-level macro or using-directive (std literals
# aside) would hand it to the files after it, so it stays alone.
function(folivo_add_library_groups target sources headers)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} leaks REGEX "^(#define|using namespace)")
    list(FILTER leaks EXCLUDE REGEX "^using namespace std::[a-z_]*literals;")
    if(leaks)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  folivo_moc_units(${target} "${sources}" "${headers}")
  folivo_batch_sources(batches ${target} ${sources})
  target_sources(${target} PRIVATE ${batches})
  # The groups hold no class for moc; the moc output they include is qt_wrap_cpp's, not AUTOMOC's.
  set_source_files_properties(${batches} PROPERTIES SKIP_AUTOMOC ON)
  # A grouped file is an included file to the compiler (see folivo_add_tests).
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# folivo_add_tests(LINKS ... [SOURCES ...] [BACKEND_PROCESS]): one test executable for the calling folder,
# named after it (tests/app/state gives test_app_state), built from every *_test.cpp there, the folder's
# support/*.cpp (but those a library of the folder given in LINKS compiles) and the SOURCES given (shared fakes),
# linked against the real libraries. Its cases are listed when it is linked and each test suite becomes a ctest
# case run in one process (cmake/FolivoListTests.cmake); suites named by folivo_tests_process_per_case run each
# case in a process of its own. BACKEND_PROCESS: some cases start the standalone server, which is then built first.
function(folivo_add_tests)
  cmake_parse_arguments(ARG "BACKEND_PROCESS" "" "LINKS;SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  set(target "test_${folder}")
  # A support file that a library given in LINKS compiles (one the tests of other folders share) is linked from
  # there, not compiled a second time.
  foreach(link IN LISTS ARG_LINKS)
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      if(NOT imported)
        get_target_property(link_folder ${link} SOURCE_DIR)
        get_target_property(link_sources ${link} SOURCES)
        list(TRANSFORM link_sources PREPEND ${link_folder}/ REGEX "^[^/]")
        list(REMOVE_ITEM support_sources ${link_sources})
      endif()
    endif()
  endforeach()
  add_executable(${target} ${support_sources} ${ARG_SOURCES})
  # The test files are grouped when the folder's CMakeLists.txt has been read, so that properties it sets on
  # them after this call (compile definitions) are seen.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL folivo_add_test_groups [[${target}]] [[${test_sources}]])")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} folivo_testsupport GTest::gtest GTest::gmock)
  # Test code is compiled without optimisation, which halves its compile time, and with line tables only
  # (-g1: failures and crashes still name file and line; no variables in the debugger), a third less; the
  # libraries it tests keep the build type's optimisation and full debug information.
  target_compile_options(${target} PRIVATE -O0 -g1)
  # A grouped test file is an included file to the compiler, which then warns of its classes that use its own
  # anonymous namespace as if they were in a header.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(ARG_BACKEND_PROCESS)
    add_dependencies(${target} folivo-backend)
  endif()
  folivo_list_tests(${target})
endfunction()

# folivo_list_tests(<target>): lists the executable's cases after each link into a ctest file that ctest reads.
# Starting a test process costs about as much as the average case, so the cases of a suite share one.
function(folivo_list_tests target)
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake")
  set(per_case "$<JOIN:$<TARGET_PROPERTY:${target},FOLIVO_PROCESS_PER_CASE>,$<COMMA>>")
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${target}> -DCTEST_FILE=${ctest_file}
                             -DPER_CASE=${per_case} -DTIMEOUT=120 -DSUITE_TIMEOUT=300
                             -DENVIRONMENT=QT_QPA_PLATFORM=offscreen
                             -P ${FOLIVO_LIST_TESTS_SCRIPT}
                     BYPRODUCTS ${ctest_file} VERBATIM)
  # A change to the listing script relinks, and so lists again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${FOLIVO_LIST_TESTS_SCRIPT})
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE ${include_file}
       "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\n"
       "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
set(FOLIVO_LIST_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/FolivoListTests.cmake)

# folivo_tests_process_per_case(<suite>...): after folivo_add_tests, the calling folder's suites whose cases
# each need a fresh process (state that outlives a case in the process, or a case that must be the process's
# first), named as GoogleTest lists them (a parameterized suite without its prefix is enough).
function(folivo_tests_process_per_case)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  set_property(TARGET test_${folder} APPEND PROPERTY FOLIVO_PROCESS_PER_CASE ${ARGN})
endfunction()
