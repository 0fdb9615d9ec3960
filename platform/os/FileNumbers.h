// The numbered files of one program, as the Open #n statements kept them:
// files left open across calls, and the "close all" after a handler that
// may have left some open. Numbers run from 1 to 511; FreeFile hands out
// 1 to 255.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/os/TextFile.h"

namespace tov::os {

class FileNumbers {
 public:
  explicit FileNumbers(const FileSystem& files) : files_(files) {}
  FileNumbers(const FileNumbers&) = delete;
  FileNumbers& operator=(const FileNumbers&) = delete;

  // The lowest number not in use; 67 when all are.
  int32_t FreeFile() const;
  // A number outside 1 to 511 gives 52, one in use 55; the open itself
  // raises as TextFile does, and the number stays free then.
  void Open(int32_t number, std::string_view path, TextFile::Mode mode);
  // A number not open gives 52.
  std::string LineInput(int32_t number);
  void Print(int32_t number, std::string_view text);
  bool Eof(int32_t number);
  // Closing a number that is not open does nothing; a bad number gives 52.
  void Close(int32_t number);
  // Closes every open number; what fails to close is dropped, never raised.
  void CloseAll() noexcept;
  bool IsOpen(int32_t number) const { return open_.count(number) != 0; }
  size_t OpenCount() const { return open_.size(); }

 private:
  TextFile& Get(int32_t number, const char* source);

  const FileSystem& files_;
  std::map<int32_t, TextFile> open_;
};

}  // namespace tov::os
