# Shared settings for every target of the project, and the helpers that make libraries and tests.

add_library(folivo_options INTERFACE)
target_compile_options(folivo_options INTERFACE -Wall -Wextra)
target_compile_definitions(folivo_options INTERFACE QT_NO_KEYWORDS)
# Debug information stays in a compressed .dwo file beside each object instead of being copied into every
# executable, and what an executable keeps of it (lines, addresses, the name index) is compressed: each test
# and bench links most of the project, and the build tree had grown to several gigabytes.
target_compile_options(folivo_options INTERFACE -gsplit-dwarf -gz)
target_link_options(folivo_options INTERFACE -Wl,--compress-debug-sections=zlib)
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

# folivo_add_tests(LINKS ... [SOURCES ...]): one test executable per *_test.cpp in the calling folder,
# each linked against the real libraries and built with the folder's support/*.cpp and the SOURCES given
# (shared fakes), every case discovered as a ctest case.
function(folivo_add_tests)
  cmake_parse_arguments(ARG "" "" "LINKS;SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(source ${test_sources})
    get_filename_component(stem ${source} NAME_WE)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" folder "${folder}")
    set(target "test_${folder}_${stem}")
    add_executable(${target} ${source} ${support_sources} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} folivo_testsupport GTest::gtest GTest::gmock)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  endforeach()
endfunction()
