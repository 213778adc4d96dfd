# Shared compile settings for every target of the project.
function(fw_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
    -Wnon-virtual-dtor -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(FW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(FW_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

set(_fw_cmake_dir ${CMAKE_CURRENT_LIST_DIR})

# Settings every test executable shares. They must be identical across test executables,
# because all of them reuse one precompiled header (fw_test_pch below).
function(_fw_test_settings target)
  # Flags that dependencies bring (-pthread from RE2, FMT_SHARED from fmt) must be the same in
  # every test executable as in the shared header.
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads fmt::fmt)
  target_compile_options(${target} PRIVATE -pthread)
  # The shared header includes the project's JSON header, which includes its neighbours.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/common/src)
  target_compile_definitions(${target} PRIVATE
    FW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FW_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
    # The committed reference documents, for tests that check them against other components.
    FW_DATA_DIR="${PROJECT_SOURCE_DIR}/data-source/data")
  fw_target_settings(${target})
  if(FW_CCACHE)
    # ccache caches compilations that use a precompiled header only with this sloppiness.
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
      ${FW_ENV} CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros ${FW_CCACHE})
  endif()
endfunction()

# The precompiled header of every test executable: GoogleTest, the JSON library and the
# standard headers the tests share. Built once by a tiny executable (so that its flags match
# the test executables exactly) and reused by every test executable.
if(FW_BUILD_TESTS AND NOT TARGET fw_test_pch)
  find_program(FW_ENV env)
  set(_pch_main ${CMAKE_BINARY_DIR}/fw_test_pch_main.cpp)
  file(CONFIGURE OUTPUT ${_pch_main} CONTENT "int main() { return 0; }\n")
  add_executable(fw_test_pch EXCLUDE_FROM_ALL ${_pch_main})
  _fw_test_settings(fw_test_pch)
  if(FW_TEST_PCH)
    target_precompile_headers(fw_test_pch PRIVATE
      <gtest/gtest.h> "${PROJECT_SOURCE_DIR}/common/src/formwork/common/json.hpp"
      <algorithm> <cstdint> <filesystem> <functional> <map> <memory> <optional> <set>
      <sstream> <string> <string_view> <thread> <unordered_map> <utility> <variant> <vector>)
  endif()
endif()

# Adds one test executable built from the given test sources plus the component's shared
# test support objects, and registers one CTest entry per test suite it contains. The suites
# are listed after each link (--gtest_list_tests), so new tests need no CMake edit.
function(_fw_test_executable name component label support sources)
  add_executable(${name} ${sources})
  if(support)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${support}>)
  endif()
  target_link_libraries(${name} PRIVATE ${component} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  _fw_test_settings(${name})
  if(FW_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM fw_test_pch)
  endif()
  # Test sources are batched like the libraries' (each batch still includes the precompiled
  # header first). Most of a test source's time goes to code for the inline functions it uses,
  # which a batch emits once.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${FW_UNITY_BUILD}
    UNITY_BUILD_BATCH_SIZE ${FW_UNITY_TEST_BATCH_SIZE})
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  string(REGEX REPLACE "_tests$" "" _prefix ${name})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D OUT=${_list}
      -D LABELS=${label} -D PREFIX=${_prefix}
      -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR}
      -P ${_fw_cmake_dir}/FwListSuites.cmake
    VERBATIM)
  # CTest reads the list when it starts; an executable not built yet shows as one failing entry.
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake CONTENT
"if(EXISTS \"${_list}\")
  include(\"${_list}\")
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
endfunction()

# fw_component(NAME <target> DIR <dir> DEPS <libs...> TEST_NAME <exe> LABEL <label>
#              [TEST_DEPS <libs...>] [SPLIT_TESTS_BY_PREFIX])
# One static library from every .cpp under src/ (headers beside sources). By default every .cpp
# under tests/ goes into one test executable <TEST_NAME>. With SPLIT_TESTS_BY_PREFIX the test
# files (tests/**/*_test.cpp) are grouped by file-name prefix (the text before the first "_",
# e.g. reader_, resolver_) and each group forms its own executable
# <TEST_NAME minus _tests>_<prefix>_tests, so subsystems build, link and run in parallel; the
# other .cpp files under tests/ are support code linked into every one of them. CTest labels: <LABEL>, and also <LABEL>_<prefix> when split.
function(fw_component)
  cmake_parse_arguments(C "SPLIT_TESTS_BY_PREFIX" "NAME;TEST_NAME;LABEL" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(_srcs)
    add_library(${C_NAME} STATIC ${_srcs})
    target_include_directories(${C_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS})
    fw_target_settings(${C_NAME})
    # Most of a source's compile time is spent in the headers it includes, which a batch of
    # sources parses once. Sources that cannot share a batch set SKIP_UNITY_BUILD_INCLUSION.
    set_target_properties(${C_NAME} PROPERTIES UNITY_BUILD ${FW_UNITY_BUILD}
      UNITY_BUILD_BATCH_SIZE ${FW_UNITY_BATCH_SIZE})
  else()
    add_library(${C_NAME} INTERFACE)
    target_include_directories(${C_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${C_NAME} INTERFACE ${C_DEPS})
  endif()
  if(NOT (FW_BUILD_TESTS AND C_TEST_NAME))
    return()
  endif()
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT _all)
    return()
  endif()
  list(SORT _all)
  if(NOT C_SPLIT_TESTS_BY_PREFIX)
    _fw_test_executable(${C_TEST_NAME} ${C_NAME} ${C_LABEL} "" "${_all}" ${C_TEST_DEPS})
    return()
  endif()
  set(_tests ${_all})
  list(FILTER _tests INCLUDE REGEX "_test\\.cpp$")
  set(_support ${_all})
  list(FILTER _support EXCLUDE REGEX "_test\\.cpp$")
  set(_support_target "")
  if(_support)
    # Support code (allocation counting, fixtures) is compiled once per component.
    set(_support_target ${C_TEST_NAME}_support)
    add_library(${_support_target} OBJECT ${_support})
    target_link_libraries(${_support_target} PRIVATE ${C_NAME} ${C_TEST_DEPS})
    target_include_directories(${_support_target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    _fw_test_settings(${_support_target})
  endif()
  set(_groups "")
  foreach(_t IN LISTS _tests)
    get_filename_component(_file ${_t} NAME)
    string(REGEX REPLACE "_.*$" "" _g ${_file})
    list(APPEND _groups ${_g})
    list(APPEND _files_${_g} ${_t})
  endforeach()
  list(REMOVE_DUPLICATES _groups)
  string(REGEX REPLACE "_tests$" "" _stem ${C_TEST_NAME})
  foreach(_g IN LISTS _groups)
    _fw_test_executable(${_stem}_${_g}_tests ${C_NAME} "${C_LABEL},${C_LABEL}_${_g}"
      "${_support_target}" "${_files_${_g}}" ${C_TEST_DEPS})
  endforeach()
endfunction()

# fw_test_include_directories(<stem> <dir>): adds <dir> to the include path of every test
# executable of the current component named <stem>_..._tests, and of its test support objects.
function(fw_test_include_directories stem dir)
  get_property(_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t IN LISTS _targets)
    if(_t MATCHES "^${stem}_.*tests(_support)?$")
      target_include_directories(${_t} PRIVATE ${dir})
    endif()
  endforeach()
endfunction()
