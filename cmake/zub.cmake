# Project-wide compile flags and the two helpers every module uses.

set(ZUB_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(ZUB_WERROR)
  list(APPEND ZUB_WARNINGS -Werror)
endif()

# The sanitizer build: AddressSanitizer and UndefinedBehaviorSanitizer. With ZUB_FUZZ (clang) the
# same objects also carry libFuzzer's coverage instrumentation, so one build serves both the tests
# under the sanitizers and the fuzz targets.
if(ZUB_SANITIZE OR ZUB_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# libFuzzer's coverage instrumentation goes into the module libraries and the fuzz targets only:
# test code gains nothing from it, and it made test objects half again as large and slower to
# compile and to start.
set(ZUB_COVERAGE_OPTIONS "")
if(ZUB_FUZZ)
  set(ZUB_COVERAGE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# Test code does little work of its own (the code under test is in the libraries, built at the
# build's level): compile it without optimisation, which saves a third of its compile time.
set(ZUB_TEST_CODE_OPTIONS $<$<CONFIG:Release>:-O0> $<$<CONFIG:Sanitize>:-O0>)

# Files whose work is waiting on a network, and whose compile time is that of the Boost.Beast
# templates they instantiate: compiled on their own, and at -O1 in the optimised build (half the
# time of -O2). The sanitizer build keeps its -O1 (at -O0 the instrumented object grows tenfold)
# and AddressSanitizer, but leaves out UndefinedBehaviorSanitizer and the fuzzer's coverage: no
# fuzz target reaches these files, and the two took half of the 140 s this one file cost.
function(zub_network_io_source src)
  set(sanitize_options "")
  if(ZUB_SANITIZE OR ZUB_FUZZ)
    set(sanitize_options -fno-sanitize=undefined)
    if(ZUB_FUZZ)
      list(APPEND sanitize_options -fno-sanitize=fuzzer-no-link)
    endif()
  endif()
  set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON
    COMPILE_OPTIONS "$<$<CONFIG:Release>:-O1>;${sanitize_options}")
endfunction()

# Adds every sub-folder of DIR that has its own CMakeLists.txt.
function(zub_add_children dir)
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zub_module(NAME [DEPS lib...] [SOURCES file...] [EXCLUDE file...]) builds every .cpp file of the
# calling folder into the static library zub_NAME (an interface library while the folder has
# headers only). Headers are included as "module/file.hpp" relative to src/. SOURCES names the
# files instead (a part of the folder that another program also needs on its own); EXCLUDE leaves
# files out (such a part, linked through DEPS).
function(zub_module name)
  cmake_parse_arguments(M "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  if(M_SOURCES)
    list(TRANSFORM M_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  foreach(excluded ${M_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(srcs)
    # Kernels for one instruction set (blake3_avx2.cpp, …) carry per-function target attributes:
    # batched with their siblings, functions of the same name would turn into multiversioned ones.
    foreach(src ${srcs})
      if(src MATCHES "_(sse[0-9]*|avx[0-9]*|neon)[^/]*\\.c(pp)?$")
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    add_library(zub_${name} STATIC ${srcs})
    target_include_directories(zub_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(zub_${name} PRIVATE ${ZUB_WARNINGS} ${ZUB_COVERAGE_OPTIONS})
    target_link_libraries(zub_${name} PUBLIC ${M_DEPS})
  else()
    add_library(zub_${name} INTERFACE)
    target_include_directories(zub_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(zub_${name} INTERFACE ${M_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZUB_MODULES zub_${name})
endfunction()

# zub_all: every module library, for the benchmark and fuzz binaries.
function(zub_define_all)
  get_property(mods GLOBAL PROPERTY ZUB_MODULES)
  add_library(zub_all INTERFACE)
  target_link_libraries(zub_all INTERFACE ${mods})
endfunction()

# zub_test(NAME [EXTRA_CASES n] [DEPS lib...]) builds every .cpp file of the calling folder into
# the GoogleTest binary test_NAME and registers its cases with CTest. EXTRA_CASES counts the cases
# its TEST lines do not show (each value of a parameterised test beyond the first).
function(zub_test name)
  cmake_parse_arguments(T "" "EXTRA_CASES" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_compile_options(test_${name} PRIVATE ${ZUB_WARNINGS} ${ZUB_TEST_CODE_OPTIONS})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} zub_test_support GTest::gtest GTest::gmock zub_test_main)
  zub_test_definitions(test_${name})
  set_property(GLOBAL APPEND PROPERTY ZUB_TEST_TARGETS test_${name})
  if(ZUB_TEST_SHARDS)
    zub_register_test_shards(test_${name} "${srcs}" "${T_EXTRA_CASES}")
  else()
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ZUB_CLI_NO_ERROR_PAUSE=1")
  endif()
endfunction()

# With ZUB_TEST_SHARDS, a test program is registered as a few CTest entries, each running every
# n-th of its cases in one process (GoogleTest's sharding), about six cases to an entry. Starting a
# test program once per case costs more than most cases themselves under the sanitizers (half a
# second of loading, initialisation and the leak check), and cases of one process share the
# remembered key derivations. Cases must therefore not depend on running in a fresh process.
#
# The cases that drive a program in a terminal (those that begin with REQUIRE_TMUX()) are entries
# of their own, test_NAME/tmux/i, labelled `tmux`: they mostly wait on the terminal, and the
# sanitizer build leaves them out (ctest -LE tmux), since they see of the program only its screen,
# which the normal build checks the same. The other cases of the program are test_NAME/i.
function(zub_register_test_shards target srcs extra_cases)
  set(cases 0)
  set(tmux_cases 0)
  set(tmux_filter "")
  foreach(src ${srcs})
    file(STRINGS ${src} lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(|REQUIRE_TMUX\\(\\)")
    set(pattern "")
    foreach(line ${lines})
      if(line MATCHES "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\( *([A-Za-z0-9_]+) *, *([A-Za-z0-9_]+)")
        math(EXPR cases "${cases} + 1")
        # The case's GoogleTest name: an instance's prefix and parameter, or a type's index,
        # around the suite and the case.
        if(CMAKE_MATCH_1 STREQUAL "TEST_P")
          set(pattern "*/${CMAKE_MATCH_2}.${CMAKE_MATCH_3}/*")
        elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST")
          set(pattern "${CMAKE_MATCH_2}/*.${CMAKE_MATCH_3}")
        else()
          set(pattern "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
        endif()
      elseif(pattern)
        # REQUIRE_TMUX() in the case last begun.
        math(EXPR tmux_cases "${tmux_cases} + 1")
        list(APPEND tmux_filter "${pattern}")
        set(pattern "")
      endif()
    endforeach()
  endforeach()
  # The cases the TEST lines do not show are instances of parameterised cases: counted with the
  # terminal ones when any of those is parameterised.
  set(extra_tmux 0)
  if(extra_cases)
    foreach(pattern ${tmux_filter})
      if(pattern MATCHES "^\\*/")
        set(extra_tmux ${extra_cases})
      endif()
    endforeach()
    math(EXPR cases "${cases} + ${extra_cases}")
  endif()
  math(EXPR tmux_cases "${tmux_cases} + ${extra_tmux}")
  math(EXPR other_cases "${cases} - ${tmux_cases}")
  list(JOIN tmux_filter ":" tmux_filter)
  if(tmux_cases EQUAL 0)
    _zub_add_test_shards(${target} ${target} "${other_cases}" "" "")
  else()
    _zub_add_test_shards(${target}/tmux ${target} "${tmux_cases}" "--gtest_filter=${tmux_filter}" tmux)
    if(other_cases GREATER 0)
      _zub_add_test_shards(${target} ${target} "${other_cases}" "--gtest_filter=-${tmux_filter}" "")
    endif()
  endif()
endfunction()

# Registers `cases` cases of `target` (those `filter` picks) as entries PREFIX/0, PREFIX/1, …
function(_zub_add_test_shards prefix target cases filter labels)
  math(EXPR shards "(${cases} + 5) / 6")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${prefix}/${i} COMMAND ${target} ${filter} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${prefix}/${i} PROPERTIES ENVIRONMENT
      "ZUB_CLI_NO_ERROR_PAUSE=1;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
    if(labels)
      set_tests_properties(${prefix}/${i} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endfunction()
