/*
 * Checks the errno table entry by entry against literal numbers, and that raising passes on the
 * number, source and text.
 */
#include "platform/os/FileErrors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/core/Error.h"

namespace tov::os {
namespace {

TEST(FileErrorsTest, MapsErrnoToTheOriginalNumbers) {
  // The expected numbers are written out rather than taken from the err constants, so a changed
  // constant shows up here too. ENOENT appears twice because it alone depends on folder_part.
  // ELOOP and EXDEV have no case of their own and test the default.
  const struct {
    int errnum;
    bool folder_part;
    int32_t number;
  } cases[] = {
      {ENOENT, false, 53},       {ENOENT, true, 76},     {ENOTDIR, false, 76},
      {EACCES, false, 75},       {EPERM, false, 75},     {EROFS, false, 75},
      {EISDIR, false, 75},       {ENOTEMPTY, false, 75}, {EBUSY, false, 70},
      {ETXTBSY, false, 70},      {EWOULDBLOCK, false, 70}, {ENOLCK, false, 70},
      {ENOSPC, false, 61},       {EDQUOT, false, 61},    {EMFILE, false, 67},
      {ENFILE, false, 67},       {EIO, false, 57},       {ENAMETOOLONG, false, 52},
      {EILSEQ, false, 52},       {ETIMEDOUT, false, 52}, {EHOSTDOWN, false, 52},
      {EHOSTUNREACH, false, 52}, {ESTALE, false, 52},    {ELOOP, false, 75},
      {EXDEV, false, 75},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VbFileError(c.errnum, c.folder_part), c.number)
        << "errno " << c.errnum << (c.folder_part ? " (folder)" : "");
}

TEST(FileErrorsTest, RaisesWithTheStandardText) {
  try {
    RaiseFileError(ENOENT, "Kill");
    FAIL() << "no error raised";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 53);
    EXPECT_EQ(e.Source(), "Kill");
    EXPECT_EQ(e.Description(), "File not found");
  }
}

}  // namespace
}  // namespace tov::os
