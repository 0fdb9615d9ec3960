// Writes the empty metadata database that the program folder ships.
#include <cstdio>

#include "platform/core/Error.h"
#include "platform/os/Database.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
    return 2;
  }
  try {
    tov::os::db::CreateTemplate(argv[1]);
  } catch (const tov::Error& e) {
    std::fprintf(stderr, "%s\n", e.Description().c_str());
    return 1;
  }
  return 0;
}
