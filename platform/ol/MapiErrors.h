// The store's failures as the callers see them: MAPI codes kept as their
// signed 32-bit HRESULT, with the texts the error handler logs.
#pragma once

#include <cstdint>
#include <string>

namespace tov::ol {

namespace hr {
inline constexpr int32_t kNotFound = static_cast<int32_t>(0x8004010F);
inline constexpr int32_t kInvalidEntryId = static_cast<int32_t>(0x80040107);
inline constexpr int32_t kObjectDeleted = static_cast<int32_t>(0x8004010A);
inline constexpr int32_t kObjectChanged = static_cast<int32_t>(0x80040109);
inline constexpr int32_t kLogonFailed = static_cast<int32_t>(0x80040111);
// Another program (another engine) holds the profile.
inline constexpr int32_t kProfileInUse = static_cast<int32_t>(0x8004010B);
inline constexpr int32_t kCannotSave = static_cast<int32_t>(0x8004011F);
inline constexpr int32_t kNotEnoughDisk = static_cast<int32_t>(0x8004010D);
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);
inline constexpr int32_t kCorruptData = static_cast<int32_t>(0x8004011B);
inline constexpr int32_t kFolderExists = static_cast<int32_t>(0x80040604);
inline constexpr int32_t kFolderCycle = static_cast<int32_t>(0x8004060B);
inline constexpr int32_t kCallFailed = static_cast<int32_t>(0x80004005);
}  // namespace hr

// VB numbers the views raise for misuse.
namespace vb {
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kNoSuchMember = 438;
}  // namespace vb

// The description that goes with a MAPI code; empty for codes without one.
std::string MapiErrorText(int32_t code);

// Throws tov::Error with the code, "ol." and the member as source, and the
// code's description.
[[noreturn]] void RaiseMapi(int32_t code, const std::string& member);

}  // namespace tov::ol
