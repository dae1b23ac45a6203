# Imported targets of the system libraries (all Debian packages, see scripts/deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
# fmt: its compiled part is built here from the installed headers (a static library), so no
# program loads libfmt.so and, through it, the shared C++ runtime. The rest of the build uses the
# usual target name.
find_path(ZUB_FMT_INCLUDE_DIR fmt/format-inl.h REQUIRED)
add_library(zub_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_library/fmt_library.cpp)
target_include_directories(zub_fmt SYSTEM PUBLIC ${ZUB_FMT_INCLUDE_DIR})
set_target_properties(zub_fmt PROPERTIES UNITY_BUILD OFF)
add_library(fmt::fmt ALIAS zub_fmt)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)

# The crypto libraries. A program whose ZUB_STATIC_LIBS property is on (the client itself, in
# builds without sanitizers) links libsodium and libsecp256k1 from their static archives: fewer
# shared objects to map and bind at start-up. Tests and tools link the shared ones (quicker to
# link). OpenSSL's libcrypto stays shared: linked in, it saves the loader's symbol binding but
# makes the executable half again as large, and the release self-check hashes the whole
# executable on every guarded run, which cost more than the binding saved. libargon2 stays shared
# too: its static archive defines the same internal names as libsodium's. A module that speaks TLS
# links zub_tls_libs.
find_library(ZUB_SODIUM_STATIC libsodium.a)
find_library(ZUB_SECP256K1_STATIC libsecp256k1.a)
add_library(zub_crypto_libs INTERFACE)
set(zub_static_wanted "$<BOOL:$<TARGET_PROPERTY:ZUB_STATIC_LIBS>>")
foreach(pair "PkgConfig::SODIUM|ZUB_SODIUM_STATIC" "PkgConfig::SECP256K1|ZUB_SECP256K1_STATIC")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 shared_target)
  list(GET pair 1 archive_var)
  if(${archive_var})
    target_link_libraries(zub_crypto_libs INTERFACE
      "$<IF:${zub_static_wanted},${${archive_var}},${shared_target}>")
  else()
    target_link_libraries(zub_crypto_libs INTERFACE ${shared_target})
  endif()
endforeach()
target_link_libraries(zub_crypto_libs INTERFACE OpenSSL::Crypto PkgConfig::ARGON2 Threads::Threads ${CMAKE_DL_LIBS})
add_library(zub_tls_libs INTERFACE)
target_link_libraries(zub_tls_libs INTERFACE OpenSSL::SSL zub_crypto_libs)
if(ZUB_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(ZUB_BENCH AND NOT ZUB_FUZZ AND NOT ZUB_SANITIZE)
  find_package(benchmark REQUIRED)
endif()
