// The distribution-list processor: one object for the engine's run, made by
// the start-up when contact folders are monitored and released at shutdown.
// It sends a list through a fresh wrapper and holds the member operations
// both the sending and the receiving side use: the members array, the
// member string a list keeps of what was last sent or received ("RecipsOld"
// with "Cnv576"), the fax test, the split of a received member, and adding
// and removing members. Received list messages wait: the import raises 999
// until it is built.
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

  // --- Received lists wait for the list importer: both raise 999. The
  // dispatch passes 889, 890, 900 and the import errors on.
  virtual void pmsgImportDL(const std::string& psMsg, const std::string& psFile,
                            clsComputer& poComp);
  virtual ol::mapi::Message FindDLonLogicalID(const ol::mapi::Folder& poFld,
                                              const std::string& psDLName);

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
  // The first contact of the folder with the address as one of its three
  // e-mail addresses; nothing when none.
  ol::mapi::Message GetCntForEmail(const ol::mapi::Folder& poFld, const std::string& psAddress);
  void ReportError(const std::string& psProc, int16_t piStep);
};

}  // namespace tov
