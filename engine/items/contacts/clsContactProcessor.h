// The contact processor: one object for the engine's run, made by the
// start-up when contact folders are monitored and released at shutdown. It
// sends a contact for the folder monitor, answers a partner's request for a
// whole contact, finds contacts by their logical ID (names, company, first
// e-mail address), makes the next contact ID, gives custom-form contacts
// their form back, and holds what the contact wrapper needs of it: the
// mirrors of a contact as sent or received, the attachment signature, and
// the calendar entries of birthdays and anniversaries. A received contact
// message is applied by one contact importer (clsContactImp) made for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class MirrorWriter;
namespace forms {
class Form;
}

class clsContactProcessor {
 public:
  explicit clsContactProcessor(SrvGlobals& g) : g_(g) {}
  virtual ~clsContactProcessor();
  clsContactProcessor(const clsContactProcessor&) = delete;
  clsContactProcessor& operator=(const clsContactProcessor&) = delete;

  // Reads the message file itself; passes the import errors on.
  virtual void pmsgImportContact(const std::string& psMsgCode, const std::string& psFile,
                                 clsComputer& poComp);
  // Passes 887 and 888 on.
  virtual void pmsgStopContactSharing(const std::string& psMsgData, clsComputer& poComp);
  // The contact of that item ID in the first monitored contacts folder
  // that has it (the folders as they were at the first search of the
  // run); Nothing when none has. Raises what it meets.
  virtual ol::mapi::Message SearchContactInOtherFlds(const std::string& psItemID);
  // A partner asks for a whole contact: "<item ID>", or "<item ID>#%<folder
  // path-and-type>". It is answered with a "CNTNEW" for that partner alone,
  // only from a contacts folder synced with it. Failures go to the error
  // handler: the request counts as processed.
  virtual void pmsgCNTASK(clsComputer& poComp, const std::string& psMsg);
  // Gives the contacts of every monitored contacts folder whose recorded
  // class (kxOrgMsgcls) is "IPM.Contact." and the form name, in any case,
  // that class back, showing each folder on the window's lblResBusy2. The
  // first failure ends the run and goes to the error handler.
  virtual void RestoreOneoffsContacts(std::shared_ptr<forms::Form>& pfrmAO,
                                      const std::string& psFrmName);

  // --- A contact of the compared folder that the partner's compare data
  // did not hold: sent to the partners as new (always when it has no ID),
  // deleted here, skipped, or the compare stopped (pbCancel). Errors go to
  // the caller.
  virtual void CompareCntFound(ol::mapi::Message& poCnt, const std::string& psID,
                               clsComputer& poComp, bool& pbCancel);

  // --- Data messages of a contact, one per target, through a fresh wrapper
  // (peEventSource: 1 new, 2 changed, 6 merged, 9 copied by a compare);
  // pcolComps null: every partner the folder is synced with. Errors go to
  // the caller.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateCntDataFiles(const ol::Object& poItem, bool pbCreateDuplicate,
                                  int32_t peEventSource, const ol::mapi::Folder& poFld,
                                  const PartnerComps* pcolComps);

  // --- The next contact ID: this computer's prefix, "_" and the next value
  // of the counter "LastContactID", whatever IDs the folders hold. Raises
  // what the counter meets.
  virtual std::string CreateNextContactID();

  // --- Display texts of three contact values for the difference dialogs;
  // "" for a value outside their lists.
  std::string GetSensitivity(int32_t peValue) const;
  std::string GetSelectedMailingAdrs(int32_t peValue) const;
  std::string GetFlagStatus(int32_t peValue) const;

  // --- Logical-ID search: first name, last name, company and first e-mail
  // address. One contents-table restriction on the parts that are not empty
  // (as given, blanks kept); each row that passes is opened and checked on
  // all four parts, trimmed and in upper case, an empty part matching only
  // a blank field. Items marked "duplicateID" never match, and neither do
  // items without any kxSCid (a restriction never holds on an absent
  // property); pbNoKxSCid asks for those whose ID is "". pbDuplicates is
  // only ever set. A failure goes to the error handler and gives what was
  // found before it: the first match, or no collection.
  struct FoundContacts {
    // The first match, without pbRestrict.
    ol::mapi::Message item;
    // Every match, with pbRestrict (possibly none); nullopt where no
    // collection is made.
    std::optional<std::vector<ol::mapi::Message>> items;
  };
  virtual FoundContacts FindCntOnLogicalID(const ol::mapi::Folder& poFld,
                                           const std::string& psFirstName,
                                           const std::string& psLastName,
                                           const std::string& psCompany, const std::string& psEmail,
                                           bool& pbDuplicates, bool pbNoKxSCid, bool pbRestrict);
  // The logical ID as lines for a question; the e-mail line always, last
  // and without a line break.
  virtual std::string GetLogicalIDString(const std::string& psFirstName,
                                         const std::string& psLastName,
                                         const std::string& psCompanyName,
                                         const std::string& psEmail);

  // --- Mirrors: each synchronised field's value as sent or received, the
  // baseline of the next change test. Written unsaved, through poWriter
  // when given, for the caller's one save. A field without a value leaves
  // its mirror as it is. The first failure stops the run, is logged and
  // raised again; the mirrors written before it stay assigned.
  virtual void SetPropsInNamedProps(const ol::Object& poCnt, MirrorWriter* poWriter = nullptr);
  // Name, ";", size, ";" of each attachment but the contact picture, the
  // last one first. Raises what it meets.
  static std::string GetAttachmentStr(const ol::mapi::SafeContactItem& poSafeCnt);
  // Links, moves or deletes the calendar entry of the birthday (or the
  // anniversary) from the date before (text, "" for none) and the date now.
  // Failures go to the error handler.
  virtual void ProcessBdOrAnnChanges(bool pbIsBirthday, const ol::Object& poCnt,
                                     const std::string& psOldDate);

  // The folders (entry IDs) whose invalid folder ID the person was told of
  // in this run.
  std::set<std::string> InvalidFldIDsShown;

 protected:
  void Log(const std::string& line) const;
  // The store's IDs of the e-mail 1 address and of kxSCid, as the search
  // names them (0: unknown to the store). Under Outlook 2000 they are read
  // through the folder's first contact; false when it has none.
  virtual bool LookUpLogicalIDTags(const ol::mapi::Folder& poFld, const ol::mapi::Items& poItems,
                                   int32_t& plEmailID, int32_t& plSCidID);
  SrvGlobals& g_;

 private:
  bool MatchesLogicalID(const ol::mapi::Message& poItem, const std::string& psEmail,
                        const std::string& psFirstName, const std::string& psLastName,
                        const std::string& psCompany) const;

  // Named-property IDs are per store, so the tags are kept for one folder,
  // told by its store and its name; 0 while not known.
  struct Tags {
    bool has_folder = false;
    std::string store_id, name;
    uint32_t email = 0, scid = 0;
  };
  Tags tags_;
};

}  // namespace tov
