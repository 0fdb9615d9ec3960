// The stateless helpers the whole engine calls: computer name, version
// texts, split and list helpers, dates, folders, the browser, programs,
// checksums and folder deletion. The ones that log write to the main log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/FoundationContext.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"

namespace tov {

// The last index of a split list; an empty list raises 9.
template <typename T>
int32_t UBound(const std::vector<T>& list) {
  if (list.empty()) Raise(err::kSubscript, "UBound");
  return static_cast<int32_t>(list.size()) - 1;
}

std::string kxGetThisComputerName(FoundationContext& ctx);
std::vector<std::string> kxSplit(FoundationContext& ctx, std::string_view text,
                                 std::string_view separator);
void kxGetOSVersion(FoundationContext& ctx, int32_t& platform_id, std::string& version_name,
                    std::string& build_text);
std::string kxStripNull(std::string_view text);
int32_t kxOpenInBrowser(FoundationContext& ctx, const std::string& address);
std::string kxRemoveFromList(FoundationContext& ctx, std::string_view list, std::string_view entry,
                             std::string_view separator);
int32_t kxCountFiles(FoundationContext& ctx, const std::string& folder);
Date kxCDate(FoundationContext& ctx, std::string& date_text);
std::string kxGetTempDir(FoundationContext& ctx);
bool kxShellAndWait(FoundationContext& ctx, const std::string& command_line);
int32_t kxStrChecksum(std::string_view text);
bool kxDelFolder(FoundationContext& ctx, const std::string& psFld);
std::string kxGetCommonAppDataDir(FoundationContext& ctx);
bool kxIsTextChanged(std::string_view new_text, std::string_view old_text);
bool IsValidDateTime(FoundationContext& ctx, const Variant& value);
std::string kxSetKeyValue(FoundationContext& ctx, std::string_view list, std::string_view key,
                          std::string_view value, std::string_view separator);
std::string kxGetKeyValue(FoundationContext& ctx, std::string_view list, std::string_view key,
                          std::string_view separator);

// A command line split into its program and arguments: blanks separate,
// double quotes group. No shell ever reads it.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

}  // namespace tov
