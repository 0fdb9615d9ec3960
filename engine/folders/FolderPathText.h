// A folder path as the partners write it: its levels joined by "#$", each
// ending in its item-type digit, the folder ID after "#*". A separator in a
// folder's name is escaped with a space after its "#".
#pragma once

#include <string>

namespace tov::folderpath {

// A folder name as the user gave it, from its escaped form in a path.
std::string Unescaped(std::string name);
// Whether the text reads as a path: every level ends in its item type. A
// separator left unescaped in a name cuts the path short.
bool IsReadable(const std::string& path);

}  // namespace tov::folderpath
