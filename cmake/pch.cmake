# Shared precompiled headers (cmake/pch). The standard library, JSON and fmt headers (and, for tests,
# GoogleTest and cpp-httplib) take several seconds to parse in every translation unit; two precompiled headers,
# one for the module libraries and one for the tests, are built once and reused by every target
# compiled with the same flags. A compiler only accepts a precompiled header built with the same
# definitions and optimisation level, so targets with compile definitions of their own compile
# without it. Only with clang: g++ 12 loses the system-header status of what it reads back from a
# precompiled header and then reports its own false warnings inside the standard library.

# The definitions every test target gets from zub_test (and its link dependencies).
function(zub_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    ZUB_TEST_VECTORS_DIR="${PROJECT_SOURCE_DIR}/tests/vectors"
    ZUB_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZUB_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# Called once every target exists.
function(zub_use_shared_pch)
  if(NOT ZUB_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_library(zub_pch_modules STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/pch_owner.cpp)
  target_compile_options(zub_pch_modules PRIVATE ${ZUB_WARNINGS} ${ZUB_COVERAGE_OPTIONS})
  target_link_libraries(zub_pch_modules PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
  target_precompile_headers(zub_pch_modules PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/modules.hpp)
  set_target_properties(zub_pch_modules PROPERTIES UNITY_BUILD OFF)

  get_property(modules GLOBAL PROPERTY ZUB_MODULES)
  foreach(t ${modules})
    get_target_property(type ${t} TYPE)
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT defs)
      target_precompile_headers(${t} REUSE_FROM zub_pch_modules)
    endif()
  endforeach()

  if(NOT TARGET zub_test_support)
    return()
  endif()
  add_library(zub_pch_tests STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/pch_owner.cpp)
  target_compile_options(zub_pch_tests PRIVATE ${ZUB_WARNINGS} ${ZUB_TEST_CODE_OPTIONS})
  target_link_libraries(zub_pch_tests PRIVATE zub_test_support GTest::gtest)
  zub_test_definitions(zub_pch_tests)
  target_precompile_headers(zub_pch_tests PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/tests.hpp)
  set_target_properties(zub_pch_tests PROPERTIES UNITY_BUILD OFF)
  get_target_property(standard_defs zub_pch_tests COMPILE_DEFINITIONS)

  get_property(tests GLOBAL PROPERTY ZUB_TEST_TARGETS)
  foreach(t ${tests} zub_test_support)
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    if("${defs}" STREQUAL "${standard_defs}")
      target_precompile_headers(${t} REUSE_FROM zub_pch_tests)
    endif()
  endforeach()
endfunction()
