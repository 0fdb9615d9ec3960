// What the partner collection's files share: the registry it keeps its
// settings in, its failure reports, and the lines of a partner list file
// (CnfComputers.txt), their IDs, names and fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/computers/CurrentFailure.h"
#include "platform/core/Collection.h"
#include "platform/os/Registry.h"

namespace tov {

class SrvGlobals;
class apiRegistry;

namespace os {
class FileSystem;
}

namespace computers_internal {

constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
constexpr const char* kListName = "CnfComputers.txt";
constexpr int32_t kMissing = -1;
// An ID carries its number in three digits.
constexpr int32_t kHighestNumber = 999;

apiRegistry& Reg(SrvGlobals& g);
void Handle(SrvGlobals& g, const std::string& proc, int16_t step = 0);
std::string Text(const SrvGlobals& g, int16_t nr, const std::string& s1 = "",
                 const std::string& s2 = "", const std::string& s3 = "");
// " err#: " & number & " " & description of the error being handled.
std::string FailureText();

bool IsDigits(std::string_view s);
// The IDs a partner can have: L001 on the LAN server, P001 peer-to-peer and
// 1R001 on the FTP server. Anything else would name a wrong registry key.
bool IsPartnerID(std::string_view id);
bool IsPeerKey(std::string_view key);
// A name that can stand as one folder below another.
bool IsPlainName(std::string_view name);
// The number of the last three characters, or 0 when they are no number.
int32_t NumberOf(std::string_view id);
// kind and the number in at least three digits, zero-padded.
std::string Numbered(const std::string& kind, int32_t number);
// The text from the 1-based character position on, as Mid(s, first).
std::string From(const std::string& s, int32_t first);
// A field's value: after its first "=" up to the next "=" or the end.
std::string FieldValue(const std::string& field);
// The text after a field's first "=".
std::string AfterEquals(const std::string& field);
// The folder of a path: up to its last backslash.
std::string FolderOf(const std::string& path);

// One line of a partner list, split into its fields.
struct ListLine {
  std::string text;
  std::vector<std::string> fields;
  std::string id;    // field 0 before its "="
  std::string name;  // field 0's value, as written

  std::string Value(size_t field) const {
    return field < fields.size() ? FieldValue(fields[field]) : "";
  }
};

ListLine ParseLine(SrvGlobals& g, const std::string& text);
std::string LineText(const std::string& id, const std::string& name, const std::string& friendly,
                     const std::string& prefix);
// The sync log's line once a partner list file is written.
std::string ListReadyText(const std::string& proc, size_t computers);
// Logs and refuses a line whose ID or name would make a wrong key or folder.
bool IsUsable(SrvGlobals& g, const ListLine& line, const std::string& proc);
// Whether a line appended to the file starts a line of its own: the file is
// empty or ends with CR or CR LF. A list saved without its last line break
// would take the appended line into its last line.
bool EndsWithLineBreak(const os::FileSystem& files, const std::string& path);

// Whether no folder is named by a registry key of the layout before
// conversion: a key of a computer whose ConnectMode pbOldMode picks.
bool KeysConverted(SrvGlobals& g, const Collection<std::string>& keys,
                   const std::vector<std::string>& folders, bool (*pbOldMode)(int32_t));

void SetCompIDthis(SrvGlobals& g, const std::string& id);
void SetRemCompIDthis(SrvGlobals& g, const std::string& id);

}  // namespace computers_internal
}  // namespace tov
