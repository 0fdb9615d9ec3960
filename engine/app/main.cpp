// The engine program. The engine itself cannot start yet: this build holds
// the platform core and the foundation services, so the program says so.
#include <cstdio>

int main() {
  std::puts(
      "Tovimer engine\n"
      "This build holds the platform core and the foundation services only.\n"
      "The engine cannot yet start, monitor folders or synchronise: nothing was changed.");
  return 0;
}
