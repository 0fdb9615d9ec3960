// The network a production machine sees: network.ini in its home folder
// names the hosts whose shares the system has mounted, and the drive
// letters that stand for folders.
//
//   [host SERVER]
//   share Data = /mnt/server/data
//   browse = no
//   comment = The office server
//   [drives]
//   M = /mnt/server/data
#pragma once

#include <filesystem>
#include <map>

#include "platform/os/Network.h"

namespace tov::os {

// Puts the file's hosts into the table and gives its drives. A missing file
// is a network without hosts; a line it cannot read raises 5 naming the
// line.
std::map<char, std::filesystem::path> ReadNetworkIni(const std::filesystem::path& file,
                                                     NetworkTable& table);

}  // namespace tov::os
