/*
 * Turns a failed file call's errno into the run-time error number and raises it. VbFileError only
 * chooses the number, RaiseFileError raises it, and a link on a path has its own number and text.
 */
#include "platform/os/FileErrors.h"

#include <cerrno>
#include <utility>

#include "platform/core/Error.h"

namespace tov::os {

int32_t VbFileError(int errnum, bool folder_part) {
  switch (errnum) {
    case ENOENT:
      return folder_part ? err::kPathNotFound : err::kFileNotFound;
    case ENOTDIR:
      return err::kPathNotFound;
    case EBUSY:
    case ETXTBSY:
    // EWOULDBLOCK is the same value as EAGAIN on Linux, so it also lands here; a case of its own
    // would not compile.
    case EAGAIN:
    case EDEADLK:
    case ENOLCK:
      return err::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return err::kDiskFull;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    case EIO:
      return err::kDeviceIo;
    case ENAMETOOLONG:
    case EILSEQ:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
      return err::kBadFileName;
    default:  // EACCES, EPERM, EROFS, EISDIR, ENOTEMPTY and the rest
      return err::kPathFileAccess;
  }
}

void RaiseFileError(int errnum, std::string source, bool folder_part) {
  Raise(VbFileError(errnum, folder_part), std::move(source));
}

std::string LinkOnPathText(std::string_view path) {
  return "A link is not followed: " + std::string(path);
}

void RaiseLinkOnPath(std::string_view path, std::string source) {
  Raise(kLinkOnPath, std::move(source), LinkOnPathText(path));
}

}  // namespace tov::os
