/*
 * Turns a MAPI result code into the exception that callers of the views see. RaiseMapi asks
 * MapiErrorText for the wording and falls back to a generic text, so the thrown Error has a
 * description in either case while its number stays as it came.
 */
#include "platform/ol/MapiErrors.h"

#include "platform/core/Error.h"

namespace tov::ol {

std::string MapiErrorText(int32_t code) {
  switch (code) {
    case hr::kNotFound:
      return "The operation failed. An object could not be found.";
    case hr::kProfileInUse:
      return "The profile is in use by another program.";
    case hr::kInvalidEntryId:
      return "The entry ID is not valid.";
    case hr::kObjectDeleted:
      return "The item has been moved or deleted.";
    case hr::kObjectChanged:
      return "The item has been changed by another program.";
    case hr::kLogonFailed:
      return "The logon to the message store failed.";
    case hr::kCannotSave:
      return "The item cannot be saved.";
    case hr::kNotEnoughDisk:
      return "There is not enough disk space to complete the operation.";
    case hr::kAccessDenied:
      return "You do not have sufficient permission to perform this operation on this object.";
    case hr::kCorruptData:
      return "The item file is damaged or of an unknown version.";
    case hr::kFolderExists:
      return "A folder with this name already exists.";
    case hr::kFolderCycle:
      return "A folder cannot be moved or copied into one of its own sub-folders.";
    case hr::kCallFailed:
      return "The message interface has returned an unknown error.";
    default:
      return {};
  }
}

void RaiseMapi(int32_t code, const std::string& member) {
  std::string text = MapiErrorText(code);
  // An empty text marks a code outside the table, such as 5, which would otherwise be thrown
  // without a description.
  if (text.empty()) text = "Automation error";
  // The prefix is added here, so callers pass the bare member name: Save becomes ol.Save.
  throw Error(code, "ol." + member, std::move(text));
}

}  // namespace tov::ol
