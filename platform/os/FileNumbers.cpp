/*
 * Keeps a program's open text files in a map under their numbers. A number is checked against the
 * range, then looked up, and reads, writes and end-of-file tests share one lookup that raises when
 * nothing is open there. Closing takes the entry out of the map first and closes the file after.
 */
#include "platform/os/FileNumbers.h"

#include "platform/core/Error.h"

namespace tov::os {
namespace {

constexpr int32_t kHighestNumber = 511;
constexpr int32_t kHighestFree = 255;

void CheckRange(int32_t number, const char* source) {
  if (number < 1 || number > kHighestNumber) Raise(err::kBadFileName, source);
}

}  // namespace

int32_t FileNumbers::FreeFile() const {
  for (int32_t n = 1; n <= kHighestFree; ++n)
    if (!open_.count(n)) return n;
  // Numbers 256 to 511 may still be free here; a caller can open one by naming it.
  Raise(err::kTooManyFiles, "FreeFile");
}

void FileNumbers::Open(int32_t number, std::string_view path, TextFile::Mode mode) {
  CheckRange(number, "Open");
  if (open_.count(number)) Raise(err::kFileAlreadyOpen, "Open");
  // The TextFile is built before the map is touched, so an open that raises adds no entry.
  open_.emplace(number, TextFile(files_, path, mode));
}

TextFile& FileNumbers::Get(int32_t number, const char* source) {
  CheckRange(number, source);
  const auto it = open_.find(number);
  if (it == open_.end()) Raise(err::kBadFileName, source);
  return it->second;
}

std::string FileNumbers::LineInput(int32_t number) { return Get(number, "Line Input").LineInput(); }

void FileNumbers::Print(int32_t number, std::string_view text) { Get(number, "Print").Print(text); }

bool FileNumbers::Eof(int32_t number) { return Get(number, "EOF").Eof(); }

void FileNumbers::Close(int32_t number) {
  CheckRange(number, "Close");
  const auto it = open_.find(number);
  if (it == open_.end()) return;
  // The number is free again even when the close fails.
  TextFile file = std::move(it->second);
  open_.erase(it);
  file.Close();
}

void FileNumbers::CloseAll() noexcept {
  std::map<int32_t, TextFile> open = std::move(open_);
  // A moved-from map has no promised content, so it is emptied outright.
  open_.clear();
  for (auto& [number, file] : open) {
    try {
      file.Close();
    } catch (...) {
      // Closing is the last thing done with the file; a failure leaves the
      // target as it was.
    }
  }
}

}  // namespace tov::os
