#include <dlfcn.h>

#include <utility>

#include "platform/dynamic_library.hpp"

namespace zub::platform {

namespace {

std::string loader_error(std::string_view fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

Result<DynamicLibrary> DynamicLibrary::open(std::string_view soname) {
  std::string name(soname);
  ::dlerror();  // clear a stale message
  // RTLD_LOCAL: the library's symbols serve only the lookups made through this handle, so it
  // cannot replace functions of other libraries already loaded. RTLD_LAZY: functions of the
  // library and its dependencies are bound when first called, as for linked libraries, instead
  // of all at once (a TLS stack has thousands of them and a request calls few).
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return fail_with(Error(loader_error("not found")), "load {}", name);
  return DynamicLibrary(handle, std::move(name));
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), soname_(std::move(other.soname_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  handle_ = std::exchange(other.handle_, nullptr);
  soname_ = std::move(other.soname_);
  return *this;
}

DynamicLibrary::~DynamicLibrary() = default;

Result<void*> DynamicLibrary::symbol(std::string_view name) const {
  if (handle_ == nullptr) return fail("symbol {} of {}: library not open", name, soname_);
  std::string text(name);
  ::dlerror();
  void* address = ::dlsym(handle_, text.c_str());
  if (address == nullptr)
    return fail_with(Error(loader_error("not exported")), "symbol {} of {}", text, soname_);
  return address;
}

}  // namespace zub::platform
