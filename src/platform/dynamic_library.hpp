#pragma once
// Shared libraries opened at run time, for parts of the program that only some commands use:
// the loader then maps them (and everything they depend on) only when they are first needed.

#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::platform {

class DynamicLibrary {
 public:
  // Opens `soname` through the system's library search path (functions bound on first call).
  // On failure the error carries the loader's own text.
  static Result<DynamicLibrary> open(std::string_view soname);

  DynamicLibrary(DynamicLibrary&&) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&&) noexcept;
  ~DynamicLibrary();  // the library stays mapped: code taken from it may still be running

  // The address of an exported symbol, or an error naming it.
  Result<void*> symbol(std::string_view name) const;
  const std::string& soname() const { return soname_; }

 private:
  DynamicLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* handle_ = nullptr;
  std::string soname_;
};

}  // namespace zub::platform
