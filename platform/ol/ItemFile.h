// The item file (".msg"): the project's own text form of one item, which
// SaveAs writes and Import and CreateItemFromTemplate read. Named
// properties travel by (set, name or long ID) and are mapped into the
// target store; what belongs to the store (entry ID, parent, change number,
// both times) stays behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ol/ItemParts.h"
#include "platform/ol/ProfileStore.h"
#include "platform/ol/Props.h"

namespace tov::ol {

inline constexpr std::string_view kItemFileVersion = "TOVMSG 1";
// The only format SaveAs and Import take.
inline constexpr int32_t kItemFileFormat = 3;

namespace itemfile {

// Value texts.
std::string Quote(std::string_view text);
std::string FormatDate(Date d, bool utc);
std::string Base64(std::string_view bytes);

// The tokens of a record line: bare words, and quoted strings unquoted.
// nullopt when a quote is not closed or an escape is unknown.
struct Token {
  std::string text;
  bool quoted = false;
};
std::optional<std::vector<Token>> Tokenize(std::string_view line);
std::optional<Date> ParseDate(std::string_view text);
std::optional<std::string> FromBase64(std::string_view text);
std::optional<int32_t> ParseInt(std::string_view text);

// The prop lines of a bag in the store: plain tags ascending, then named
// properties by key. Internal and store-owned properties are left out.
std::vector<std::string> PropLines(ProfileStore& ps, int store, const PropertyBag& bag);
// A bag of the store from prop lines, creating named IDs as needed;
// 0x8004011B for a bad line.
PropertyBag BagFromLines(ProfileStore& ps, int store, const std::vector<std::string>& lines,
                         const std::string& member);

}  // namespace itemfile

// The whole file text of a live object.
std::string ItemFileText(LiveObject& live, const std::string& member);
// Writes it to the path (through the machine's resolver), by way of a
// ".part" file renamed into place; inside a group of files open on the
// machine's files, it joins the group (see os::FileGroup).
void SaveItemFile(LiveObject& live, std::string_view path, int32_t format,
                  const std::string& member);
// Replaces everything but identity and times with the file's content; the
// object is left dirty for the caller's save. 0x8004011B for a damaged file
// or another version; a link whose contact lies in another store keeps its
// name only.
void ImportItemFile(LiveObject& live, std::string_view path, int32_t format,
                    const std::string& member);
// Every property and part of one object onto another, as an item file
// would carry them; the target is left dirty for the caller's save. Without
// members a list target keeps its own members.
void CopyItemContent(LiveObject& from, LiveObject& to, const std::string& member,
                     bool with_members = true);

}  // namespace tov::ol
