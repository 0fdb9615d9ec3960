/*
 * Reads or writes line-based text through one descriptor, with fd_ telling whether the object
 * still has a file. The constructor resolves the path to an open folder and a name, then opens the
 * target itself or, for Output, a part file beside it. Print writes straight to the descriptor,
 * while LineInput and Eof share a buffer that Fill extends and pos_ walks through. Close publishes
 * Output by a rename or hands it to a group, and leaves fd_ at -1 so that Release has nothing left
 * to drop.
 */
#include "platform/os/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileErrors.h"
#include "platform/os/FileFaults.h"
#include "platform/os/FileGroup.h"
#include "platform/os/PartFile.h"
#include "platform/os/Syncs.h"

namespace tov::os {
namespace fs = std::filesystem;
namespace {

constexpr size_t kChunk = 1 << 16;

bool IsExistingDirectory(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each line is judged whole and on its own, so one file may mix encodings: a line holding a bare
// \xE9 is converted, while the next one holding \xC3\xA9 is kept as it is.
std::string Decode(std::string line) {
  if (text::IsValidUtf8(line)) return line;
  return text::FromWindows1252(line);
}

}  // namespace

TextFile::TextFile(const FileSystem& files, std::string_view path, Mode mode, bool barrier)
    : mode_(mode),
      files_(&files),
      barrier_(barrier),
      target_(files.Locate(path, mode != Mode::Input, "Open")) {
  // Inside a guarded root a link was refused already; the entry is never followed.
  const int nofollow = target_.guarded() ? O_NOFOLLOW : 0;
  struct stat st;
  // A failed fstatat for whatever reason counts as not existing; the open below then reports the
  // cause.
  const bool exists =
      ::fstatat(target_.dir(), target_.name(), &st, nofollow ? AT_SYMLINK_NOFOLLOW : 0) == 0;
  if (exists && S_ISDIR(st.st_mode)) Raise(err::kPathFileAccess, "Open");
  // A rename needs no write permission on the file it replaces, so Output would not notice a
  // read-only target without this test.
  if (exists && mode != Mode::Input && !(st.st_mode & S_IWUSR)) Raise(err::kPathFileAccess, "Open");

  switch (mode) {
    case Mode::Input:
      fd_ = ::openat(target_.dir(), target_.name(), O_RDONLY | O_CLOEXEC | nofollow);
      break;
    case Mode::Output:
      if (barrier_) group_ = FileGroup::Open(files);
      fd_ = CreatePartFileAt(target_.dir(), target_.name(), &part_);
      break;
    case Mode::Append:
      if (barrier_) files.Barrier();
      // A log in a shared folder: a link planted under its name is not written through.
      fd_ = ::openat(target_.dir(), target_.name(),
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      break;
  }
  if (fd_ < 0) {
    // Saved first, because the stat inside IsExistingDirectory can overwrite errno.
    const int errnum = errno;
    RaiseFileError(errnum, "Open",
                   errnum == ENOENT && !IsExistingDirectory(target_.native.parent_path()));
  }
}

// The source's fd_ becomes -1, so its destructor neither closes the descriptor nor unlinks the
// part file that now belongs here.
TextFile::TextFile(TextFile&& other) noexcept
    : mode_(other.mode_),
      files_(other.files_),
      barrier_(other.barrier_),
      group_(other.group_),
      fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      part_(std::move(other.part_)),
      buffer_(std::move(other.buffer_)),
      pos_(other.pos_),
      at_end_(other.at_end_) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this == &other) return *this;
  // The file held so far goes first; if it was unclosed Output, its part file is dropped
  // unpublished.
  Release();
  mode_ = other.mode_;
  files_ = other.files_;
  barrier_ = other.barrier_;
  group_ = other.group_;
  fd_ = std::exchange(other.fd_, -1);
  target_ = std::move(other.target_);
  part_ = std::move(other.part_);
  buffer_ = std::move(other.buffer_);
  pos_ = other.pos_;
  at_end_ = other.at_end_;
  return *this;
}

TextFile::~TextFile() { Release(); }

void TextFile::Release() noexcept {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  if (mode_ == Mode::Output) ::unlinkat(target_.dir(), part_.c_str(), 0);
}

void TextFile::Require(Mode mode) const {
  if (fd_ < 0) Raise(err::kBadFileName, "TextFile");
  // Only reading against writing is compared, which is why Print can ask for Mode::Output and
  // still serve Append.
  const bool writing = mode_ != Mode::Input;
  if (writing != (mode != Mode::Input)) Raise(err::kBadFileMode, "TextFile");
}

void TextFile::Print(std::string_view text) {
  Require(Mode::Output);
  FileFaults::Check(FileOp::kWrite, target_.native.native(), "Print");
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  // One write per line, so appending writers interleave whole lines.
  for (size_t done = 0; done < line.size();) {
    const ssize_t put = ::write(fd_, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) RaiseFileError(errno, "Print");
    done += static_cast<size_t>(put);
  }
}

void TextFile::Sync() {
  Require(Mode::Output);
  if (group_) return;  // the group syncs it with its other files
  FileFaults::Check(FileOp::kSync, target_.native.native(), "Close");
  if (SyncFile(fd_) != 0) RaiseFileError(errno, "Close");
}

bool TextFile::Fill() {
  if (at_end_) return false;
  const size_t held = buffer_.size();
  buffer_.resize(held + kChunk);
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.data() + held, kChunk);
  } while (got < 0 && errno == EINTR);
  // Kept before resize, which may change errno.
  const int errnum = errno;
  buffer_.resize(held + static_cast<size_t>(got > 0 ? got : 0));
  if (got < 0) RaiseFileError(errnum, "Line Input");
  at_end_ = got == 0;
  return !at_end_;
}

std::string TextFile::LineInput() {
  Require(Mode::Input);
  // Returned text is cut off only after a full chunk of it has piled up, so the rest is not moved
  // for each line.
  if (pos_ >= kChunk) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  for (size_t scan = pos_;;) {
    const size_t cr = buffer_.find('\r', scan);
    if (cr != std::string::npos && (cr + 1 < buffer_.size() || at_end_)) {
      std::string line = buffer_.substr(pos_, cr - pos_);
      pos_ = cr + 1;
      if (pos_ < buffer_.size() && buffer_[pos_] == '\n') ++pos_;
      return Decode(std::move(line));
    }
    if (cr != std::string::npos) {  // a CR at the buffer's end: is an LF next?
      // Fill either adds bytes or sets at_end_, so the next round can settle this same CR.
      scan = cr;
      Fill();
      continue;
    }
    scan = buffer_.size();
    if (Fill()) continue;
    if (pos_ == buffer_.size()) Raise(err::kInputPastEnd, "Line Input");
    std::string line = buffer_.substr(pos_);
    pos_ = buffer_.size();
    return Decode(std::move(line));
  }
}

bool TextFile::Eof() {
  Require(Mode::Input);
  // Reads ahead once the buffer is used up, so that true means the next LineInput would raise 62.
  return pos_ == buffer_.size() && !Fill();
}

void TextFile::Close() {
  if (fd_ < 0) return;
  const bool output = mode_ == Mode::Output;
  if (output && group_) {
    group_->Take(target_, std::exchange(fd_, -1), part_);
    return;
  }
  if (::close(std::exchange(fd_, -1)) != 0) {
    const int errnum = errno;
    // Release skips an fd_ of -1, so from here on each failure in Close has to remove the part
    // file itself.
    if (output) ::unlinkat(target_.dir(), part_.c_str(), 0);
    RaiseFileError(errnum, "Close");
  }
  if (output && barrier_) {
    try {
      files_->Barrier();
    } catch (...) {
      ::unlinkat(target_.dir(), part_.c_str(), 0);
      throw;
    }
  }
  // A nonzero result from Hit lands in errno and skips the rename, so it takes the same path as a
  // real rename failure.
  if (output && ((errno = FileFaults::Hit(FileOp::kRename, target_.native.native())) != 0 ||
                 ::renameat(target_.dir(), part_.c_str(), target_.dir(), target_.name()) != 0)) {
    const int errnum = errno;
    ::unlinkat(target_.dir(), part_.c_str(), 0);
    RaiseFileError(errnum, "Close");
  }
}

}  // namespace tov::os
