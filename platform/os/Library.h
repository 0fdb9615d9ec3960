// A library that the system names by its original file name ("ciphlet.dll"),
// loaded on first use as "libciphlet.so" from an absolute folder, by default the program
// folder, and kept loaded for the rest of the process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tov::os {

class Library {
 public:
  explicit Library(std::string name);
  Library(std::string name, const std::filesystem::path& folder);

  const std::string& Name() const { return name_; }
  const std::filesystem::path& Path() const { return path_; }

  // The exported function `entry`, loading the library first when need be.
  // Raises 53 when the library is missing and 453 when it lacks the entry.
  template <typename Fn>
  Fn* Function(const std::string& entry) {
    return reinterpret_cast<Fn*>(Entry(entry));
  }
  void* Entry(const std::string& entry);

 private:
  struct Closer {
    void operator()(void* handle) const;
  };

  void Load();

  std::string name_;
  std::filesystem::path path_;
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace tov::os
