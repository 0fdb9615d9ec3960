// Build step: turns the text-table files into the compiled-in tables.
//   texttable_gen <output.cpp> <Language>=<file> ...
// A file that does not exist gives an empty table; a malformed one fails the
// build with "file:line: reason".
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "lang/tools/TextTableParser.h"

namespace tov::texttable {
namespace {

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: texttable_gen <output.cpp> <Language>=<file> ...\n";
    return 2;
  }
  std::vector<NamedTable> tables;
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "texttable_gen: expected <Language>=<file>, got '" << arg << "'\n";
      return 2;
    }
    const std::string path = arg.substr(eq + 1);
    try {
      tables.push_back({arg.substr(0, eq), ReadTextTable(path)});
    } catch (const FormatError& e) {
      std::cerr << path << ":" << e.line() << ": " << e.what() << "\n";
      ok = false;
    } catch (const std::exception& e) {
      std::cerr << path << ": " << e.what() << "\n";
      ok = false;
    }
  }
  if (!ok) return 1;

  // Written aside and renamed, so a failed run never leaves a half table.
  const std::filesystem::path output = argv[1];
  std::filesystem::path partial = output;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << EmitTables(tables);
    out.close();
    if (!out) {
      std::cerr << "texttable_gen: cannot write " << partial.string() << "\n";
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, output, ec);
  if (ec) {
    std::cerr << "texttable_gen: cannot write " << output.string() << ": " << ec.message() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace tov::texttable

int main(int argc, char** argv) { return tov::texttable::Run(argc, argv); }
