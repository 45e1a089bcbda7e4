# Shared settings for every target of the project, and the helpers that make libraries and tests.

add_library(folivo_options INTERFACE)
target_compile_options(folivo_options INTERFACE -Wall -Wextra)
target_compile_definitions(folivo_options INTERFACE QT_NO_KEYWORDS)
# Debug information stays in a compressed .dwo file beside each object instead of being copied into every
# executable, and what an executable keeps of it (lines, addresses, the name index) is compressed: each test
# and bench links most of the project, and the build tree had grown to several gigabytes.
target_compile_options(folivo_options INTERFACE -gsplit-dwarf -gz)
target_link_options(folivo_options INTERFACE -Wl,--compress-debug-sections=zlib)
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

# folivo_add_library(<name> ALIAS <Folivo::Name> SOURCES ... LINKS ...)
# One static library per source folder; headers are included as "<folder>/<file>.h" from the top.
function(folivo_add_library name)
  cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC folivo_options ${ARG_LINKS})
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${name})
  endif()
endfunction()

# folivo_add_tests(LINKS ... [SOURCES ...] [BACKEND_PROCESS]): one test executable for the calling folder,
# named after it (tests/app/state gives test_app_state), built from every *_test.cpp there, the folder's
# support/*.cpp and the SOURCES given (shared fakes), linked against the real libraries; every case is
# discovered as a ctest case of its own, run in a process of its own. BACKEND_PROCESS: some cases start the
# standalone server, which is then built first.
function(folivo_add_tests)
  cmake_parse_arguments(ARG "BACKEND_PROCESS" "" "LINKS;SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  set(target "test_${folder}")
  add_executable(${target} ${test_sources} ${support_sources} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} folivo_testsupport GTest::gtest GTest::gmock)
  # Test code is compiled without optimisation, which halves its compile time; the libraries it tests keep
  # the build type's optimisation.
  target_compile_options(${target} PRIVATE -O0)
  if(ARG_BACKEND_PROCESS)
    add_dependencies(${target} folivo-backend)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
