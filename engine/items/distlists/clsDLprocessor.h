// The distribution-list processor: one object for the engine's run, made by
// the start-up when contact folders are monitored and released at shutdown.
// It sends a list through a fresh wrapper and holds the member operations
// both the sending and the receiving side use: the members array, the
// member string a list keeps of what was last sent or received ("RecipsOld"
// with "Cnv576"), the fax test, the split of a received member, and adding
// and removing members. It applies a received list (new, changed, merged or
// sync data) and answers a partner's request for a whole list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class MirrorWriter;

// One column of the members array: a member's display name and e-mail
// address. Both empty for a member that could not be read.
struct DLMember {
  std::string name, address;
  friend bool operator==(const DLMember&, const DLMember&) = default;
};
// Column 0 is never used; columns 1 to n are the list's members in its own
// order, so column i stands for the list's i-th member.
using MembersArray = std::vector<DLMember>;

class clsDLprocessor {
 public:
  explicit clsDLprocessor(SrvGlobals& g) : g_(g) {}
  virtual ~clsDLprocessor();
  clsDLprocessor(const clsDLprocessor&) = delete;
  clsDLprocessor& operator=(const clsDLprocessor&) = delete;

  // --- Data messages of a list, one per target, through a fresh wrapper
  // (peEventSource: 1 new, 2 changed, 6 merged); pcolComps null: every
  // partner the folder is synced with. The wrapper reports its failures.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateDLDataFiles(const ol::Object& poDL, bool pbCreateDuplicate,
                                 int32_t peEventSource, const ol::mapi::Folder& poFld,
                                 const PartnerComps* pcolComps);

  // --- A received list, read from its message file (psMsg is not used).
  // Ends normally when the files are to go, else with the number the
  // dispatch keeps or deletes them by: 889 open in a window, 890 kept for a
  // later reading, 891 the store refuses, 875 the reading ends, 900 bad data
  // (deleted), and the folder errors as they come.
  virtual void pmsgImportDL(const std::string& psMsg, const std::string& psFile,
                            clsComputer& poComp);
  // The first list of the folder whose name, made safe for a header field,
  // is psDLName character for character; nothing when none.
  virtual ol::mapi::Message FindDLonLogicalID(const ol::mapi::Folder& poFld,
                                              const std::string& psDLName);
  // A partner lacks a list it got an update of: the list of that item ID in
  // a monitored contacts folder synced with it goes to it whole. Anything
  // else is logged and dropped.
  virtual void pmsgDLIASK(clsComputer& poComp, const std::string& psMsg);

  // --- Members of a received list. Lines shorter than three characters are
  // passed over; a member the array already holds (same address, name
  // containing the display name) is not added to a list that is not new.
  // The contact behind the address, searched in the monitored contact
  // folders shown as address books, becomes the member with the address
  // type that matches; else a one-off "SMTP" or "FAX" member. The list is
  // not saved. Failures go to the error handler.
  virtual void AddMemberToDL(const ol::mapi::Message& poDL, const std::string& psMember,
                             bool pbIsFax, bool pbIsNew, MembersArray& parrMembers);
  // Removes the first member of that address (letter case counting) from
  // the list and the array; one not there is logged and nothing changes.
  virtual void RemoveMemberFromDL(const ol::mapi::Message& poDL, const std::string& psAddress,
                                  MembersArray& parrMembers);
  // A received member text: "name*$address", a fax's "name*$address*$contact
  // address", or the older "name (address)". Outputs no rule sets keep what
  // the caller passed.
  static void SplitMemberString(const std::string& psMember, bool pbIsFax, std::string& psAddress,
                                std::string& psDisplayName, std::string& psContactAddress);

  // --- The member string and the mirrors. Written unsaved, through poWriter
  // when given, for the caller's one save. Failures are logged and raised
  // again.
  virtual void SetPropsInNamedProps(const ol::Object& poDL,
                                    const MembersArray* parrMembers = nullptr,
                                    MirrorWriter* poWriter = nullptr);
  // The word of text 277 in the user's language after a blank and before
  // ")" in the name, or before "@" in the address.
  bool IsFax(const std::string& psDisplayName, const std::string& psAddress) const;
  // ";" and each address (a fax's with "F*" in front) and ";"; "" when no
  // member has an address.
  std::string GetMembersForMbString(const MembersArray& parrMembers) const;
  // The list's members, read through the safe list; a member it cannot give
  // is read from the list's member collection, and one neither gives keeps
  // an empty column. Any other failure is logged and raised again.
  MembersArray FillArrMembers(const ol::Object& poDL);
  void SetNewMemberString(const ol::Object& poDL, const MembersArray* parrMembers = nullptr,
                          MirrorWriter* poWriter = nullptr);
  static void AddMbToArr(MembersArray& parrMembers, const std::string& psName,
                         const std::string& psAddress);
  // The array without the first column of that address.
  static MembersArray RemoveMbFromArr(const MembersArray& parrMembers,
                                      const std::string& psAddress);

 protected:
  void Log(const std::string& line) const;
  SrvGlobals& g_;

 private:
  // What one received message carries and what its import has made so far.
  struct Import;
  void FindList(Import& im);
  ol::mapi::Message ListWithID(const std::string& psID, const ol::mapi::Folder& poFld);
  void ImportDLDataFromTxt(Import& im);
  void UpdateProperty(Import& im, const std::string& psKey, std::string psValue);
  void ReportDLIDInUse(const ol::mapi::Folder& poFld, const std::string& psID,
                       const std::string& psDLName, const std::string& psExisting);
  int32_t AskIfCreateNewDL(const std::string& psDLName, const ol::mapi::Folder& poFld);
  void ReplaceByCopy(Import& im);
  void AddEntryToCopy(const ol::mapi::Message& poCopy, const ol::ListMember& poEntry);
  std::string Lang(int16_t piNr, const std::string& a = "", const std::string& b = "",
                   const std::string& c = "") const;

  // The first contact of the folder with the address as one of its three
  // e-mail addresses; nothing when none.
  ol::mapi::Message GetCntForEmail(const ol::mapi::Folder& poFld, const std::string& psAddress);
  void ReportError(const std::string& psProc, int16_t piStep);
};

}  // namespace tov
