#include "platform/os/Library.h"

#include <dlfcn.h>
#include <strings.h>

#include <system_error>
#include <utility>

#include "platform/core/Error.h"

namespace tov::os {
namespace {

constexpr int32_t kErrorLoadingDll = 48;

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// "ciphlet.dll" is "libciphlet.so".
std::string NativeFileName(const std::string& name) {
  constexpr size_t kDll = 4;
  const bool isDll =
      name.size() > kDll && strcasecmp(name.c_str() + name.size() - kDll, ".dll") == 0;
  return "lib" + (isDll ? name.substr(0, name.size() - kDll) : name) + ".so";
}

}  // namespace

Library::Library(std::string name) : Library(std::move(name), ProgramFolder()) {}

Library::Library(std::string name, const std::filesystem::path& folder)
    : name_(std::move(name)), path_(folder / NativeFileName(name_)) {}

void Library::Closer::operator()(void* handle) const { dlclose(handle); }

void Library::Load() {
  // Only an absolute path, so that nothing is looked up in the loader's
  // search path or the working folder.
  std::error_code ec;
  if (!path_.is_absolute() || !std::filesystem::is_regular_file(path_, ec)) {
    Raise(err::kFileNotFound, name_, "File not found: " + name_);
  }
  // NODELETE keeps it mapped after the handle closes, as the original kept a
  // declared library until the process ended.
  void* handle = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) Raise(kErrorLoadingDll, name_, "Error in loading DLL");
  handle_.reset(handle);
}

void* Library::Entry(const std::string& entry) {
  if (!handle_) Load();
  void* address = dlsym(handle_.get(), entry.c_str());
  if (address == nullptr) {
    Raise(err::kDllEntryPoint, name_, "Can't find DLL entry point " + entry + " in " + name_);
  }
  return address;
}

}  // namespace tov::os
