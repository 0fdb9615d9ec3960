// The password-protected archives of the FTP transfer's zip mode, made and
// opened in process: every entry AES-256 in a standard zip, which common zip
// tools open too. Nothing is shown or logged here; the password never leaves
// these calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/FileSystem.h"

namespace tov::os::zip {

// The archive cannot be used: wrong password, an entry not AES-256, a
// damaged entry or directory, or past the limits below.
inline constexpr int32_t kArchiveRefused = 31037;
inline constexpr int32_t kMaxEntries = 10000;
inline constexpr int64_t kMaxUnpackedBytes = int64_t{1} << 30;

// Puts each plain, non-hidden file of folder into a new archive zip, each
// an AES-256 entry under its bare name, and then deletes them. The archive
// is written under a hidden temporary name beside zip and renamed when it is
// whole, so a stop leaves either no archive or a whole one, and the files
// until it is. Returns the number of files; none gives no archive. An empty
// password gives 5, an existing zip 58, a failed write 75 (the files stay).
int32_t ZipAndRemove(FileSystem& fs, std::string_view folder, std::string_view zip,
                     std::string_view password);

struct Unpacked {
  std::vector<std::string> names;    // written into the folder, in archive order
  std::vector<std::string> skipped;  // entry names refused as file names
};

// Unpacks zip into folder (made when missing). Every entry must be AES-256
// and read to its end, through hidden temporary files; only when the whole
// archive has checked out do they get their names. An entry whose name is
// not a plain file name or is hidden (starts with ".", a ".part" name among
// them) is skipped; two entries whose names are equal without regard to case
// make the archive damaged. Any failure removes what the call wrote:
// kArchiveRefused, 58 when a name exists in folder already, 75 for a failed
// write; an empty password gives 5.
Unpacked Unzip(FileSystem& fs, std::string_view zip, std::string_view folder,
               std::string_view password);

// The log texts of the two calls, in the shape of the zip tools' command
// lines, with the password masked.
std::string DescribeZip(std::string_view zip, std::string_view folder);
std::string DescribeUnzip(std::string_view zip, std::string_view folder);

}  // namespace tov::os::zip
