// A machine's registry file as it is found at start: any bytes, or none. The
// registry opens it or refuses it; a refused file is kept aside and the
// backup of the last good one comes back in its place; whatever opens reads
// every value it holds as a value or as damaged, never as another value,
// and takes a write that reads back. The input's first byte chooses whether
// a backup is there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/os/Registry.h"

namespace {

namespace fs = std::filesystem;
using namespace tov::os;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: check failed: %s\n", what);
  std::abort();
}

void Write(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct World {
  World() {
    std::string pattern = (fs::temp_directory_path() / "registry-fuzz-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr, "a folder of its own");
    folder = pattern;
    file = folder / "registry.sqlite";
    // A good file and its backup, made once.
    {
      Registry reg(file);
      Set(reg, "Known", "value");
    }
    { Registry reg(file); }
    fs::copy_file(file.string() + ".bak", folder / "good.bak");
  }

  static HKEY Key(Registry& reg) {
    HKEY key = 0;
    reg.RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tovimer", 0, "", REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, &key, nullptr);
    return key;
  }
  static LSTATUS Set(Registry& reg, const std::string& name, const std::string& value) {
    return reg.RegSetValueExA(Key(reg), name, 0, REG_SZ, value);
  }

  void Run(std::string_view input) {
    const bool backup = !input.empty() && (input[0] & 1) != 0;
    const std::string_view bytes = input.empty() ? input : input.substr(1);
    for (const char* suffix :
         {"", "-wal", "-shm", ".bak", ".refused", ".refused-wal", ".refused-shm"})
      fs::remove(file.string() + suffix);
    if (backup) fs::copy_file(folder / "good.bak", file.string() + ".bak");
    Write(file, bytes);

    Registry reg(file);
    HKEY key = 0;
    const LSTATUS opened =
        reg.RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tovimer", 0, KEY_READ, &key);
    if (!reg.Refused().empty() && backup) {
      Require(fs::exists(file.string() + ".refused"), "a refused file is kept aside");
      if (opened == ERROR_SUCCESS) {
        std::string data(64, '\0');
        uint32_t type = 0, size = static_cast<uint32_t>(data.size());
        const LSTATUS got = reg.RegQueryValueExA(key, "Known", nullptr, &type, &data, &size);
        Require(got == ERROR_SUCCESS && data.substr(0, 5) == "value",
                "the restored backup reads as it was written");
      }
    }
    if (opened == ERROR_SUCCESS) {
      for (uint32_t i = 0; i < 16; ++i) {
        std::string name(64, '\0');
        uint32_t name_size = static_cast<uint32_t>(name.size());
        if (reg.RegEnumKeyExA(key, i, &name, &name_size, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
          break;
      }
      std::string data(256, '\0');
      uint32_t type = 0, size = static_cast<uint32_t>(data.size());
      const LSTATUS got = reg.RegQueryValueExA(key, "Known", nullptr, &type, &data, &size);
      Require(got == ERROR_SUCCESS || got == ERROR_FILE_NOT_FOUND ||
                  got == ERROR_REGISTRY_CORRUPT || got == ERROR_MORE_DATA ||
                  got == ERROR_REGISTRY_IO_FAILED,
              "a value reads, is missing or is damaged");
      reg.RegCloseKey(key);
    }
    if (Set(reg, "Written", "new") == ERROR_SUCCESS) {
      const HKEY again = Key(reg);
      std::string data(16, '\0');
      uint32_t type = 0, size = static_cast<uint32_t>(data.size());
      const LSTATUS got = reg.RegQueryValueExA(again, "Written", nullptr, &type, &data, &size);
      Require(got == ERROR_SUCCESS && data.substr(0, 3) == "new", "a write reads back");
    }
  }

  fs::path folder;
  fs::path file;
};

// Never destroyed: at exit the libraries' own statics may be gone first.
World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new World;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(world->folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  world->Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
