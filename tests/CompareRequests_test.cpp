// A computer asks the partners of a folder for compare data: the ASKCMP
// line each partner finds, the folder's record of its requests, the
// scheduled compare, and the partner's queue of the requests of one
// reading pass, handed to the compare-data creator when the pass ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/computers/clsComputers.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

std::string Fixed(Date d) { return os::date::FormatFixed(d); }

class CompareRequestsTest : public ScenarioTest {
 protected:
  // PCA an hour ahead of GMT, so that the calendar's period starts in GMT.
  CompareRequestsTest() : ScenarioTest(Mode::kServer, false, {{"PCA", "Europe/Berlin"}}) {}
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
  }
  void TearDown() override { ExpectNoUnprovokedErrors(provoked_); }

  clsFolderMonitor& Mon(Computer& c) { return *c.g().gofldmon; }
  std::shared_ptr<clsFolder> Wrap(Computer& c, const ol::mapi::Folder& f) {
    return Mon(c).GetFldWrapper(f, true);
  }
  std::string Params(const ol::mapi::Folder& f) {
    return Wrap(A(), f)->GetHiddenMsgValue("CompareParams");
  }
  std::string Param(const ol::mapi::Folder& f, const char* key) {
    return kxGetKeyValue(A().g(), Params(f), key, "$");
  }
  void Ask(const ol::mapi::Folder& f) { Mon(A()).AskCompsForCompareData(f, nullptr); }
  // The first lines of the messages PCA wrote for a partner, in order.
  std::vector<std::string> Sent(Computer& to) {
    std::vector<std::string> lines;
    for (const std::string& name : MessagesWaiting(A(), to))
      lines.push_back(FirstLine(MessageFolder(A(), to) / name));
    return lines;
  }
  Date Now(Computer& c) { return c.machine().clock().Now(); }
  Date Today(Computer& c) { return Date::FromSerial(std::floor(Now(c).Serial())); }

  std::vector<std::string> provoked_;
};

// The request line for each kind of folder and choice of period: the
// calendar's from now in GMT ahead, any other folder's back up to now.
TEST_F(CompareRequestsTest, TheRequestLineNamesTheFolderItsPeriodAndItsExpiry) {
  SyncFolder(A(), {&B()}, Calendar);
  SyncFolder(A(), {&B()}, Tasks);
  const Date now = Now(A());
  const Date today = Today(A());
  const std::string gmt_now = Fixed(now.AddSeconds(-3600));
  const std::string expiry = Fixed(now.AddSeconds(24 * 3600));
  struct Row {
    const char* what;
    FolderPick pick;
    std::string params;
    std::string flag, from, until;
  } rows[] = {
      {"calendar, no period", Calendar, "", "false", gmt_now, Fixed(today.AddDays(91))},
      {"calendar, 2 weeks", Calendar, "rd=false$now=2", "false", gmt_now, Fixed(today.AddDays(14))},
      {"calendar, all", Calendar, "now=999$isf=x", "false", gmt_now, Fixed(today.AddDays(999 * 7))},
      {"tasks, no period", Tasks, "", "false", Fixed(today.AddDays(-28)), Fixed(now)},
      {"tasks, 1 week, isf", Tasks, "now=1$isf=true", "true", Fixed(today.AddDays(-7)), Fixed(now)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ol::mapi::Folder folder = row.pick(A().folders());
    Wrap(A(), folder)->SetHiddenMsgValue("CompareParams", row.params);
    const size_t before = Sent(B()).size();
    Ask(folder);
    const std::vector<std::string> sent = Sent(B());
    ASSERT_THAT(sent, SizeIs(before + 1));
    EXPECT_EQ(sent.back(), "ASKCMP#$" + Mon(A()).CreateFolderPathAndType(folder, false) + "#?" +
                               row.flag + "#?" + row.from + "#?" + row.until + "#?" + expiry);
    EXPECT_EQ(Param(folder, "fd"), row.from);
    EXPECT_EQ(Param(folder, "td"), row.until);
  }
  EXPECT_THAT(Sent(C()), IsEmpty()) << "PCC syncs neither folder";
}

// The record of the requests: the first and the second, the dialog's keys
// kept; a folder synced with nobody is recorded without a message.
TEST_F(CompareRequestsTest, EachRequestIsCountedAndDated) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  Wrap(A(), calendar)->SetHiddenMsgValue("CompareParams", "rd=false$now=4");
  const std::string first = Fixed(Now(A()));
  Ask(calendar);
  EXPECT_EQ(Param(calendar, "nrc"), "1");
  EXPECT_EQ(Param(calendar, "pcd"), "");
  EXPECT_EQ(Param(calendar, "ccd"), first);
  EXPECT_EQ(Param(calendar, "now"), "4");
  EXPECT_EQ(Param(calendar, "rd"), "false");
  EXPECT_THAT(Sent(B()), IsEmpty());

  lan_.Advance(3600 * 1000);
  Ask(calendar);
  EXPECT_EQ(Param(calendar, "nrc"), "2");
  EXPECT_EQ(Param(calendar, "pcd"), first);
  EXPECT_EQ(Param(calendar, "ccd"), Fixed(Now(A())));
  EXPECT_EQ(Param(calendar, "fd"), Fixed(Now(A()).AddSeconds(-3600)));
}

// A period that is no number sends nothing and leaves the record as it was.
TEST_F(CompareRequestsTest, APeriodThatIsNoNumberSendsNothing) {
  SyncFolder(A(), {&B()}, Calendar);
  const ol::mapi::Folder calendar = A().folders().calendar;
  Wrap(A(), calendar)->SetHiddenMsgValue("CompareParams", "now=many");
  A().user().AnswerMsgBox(1);  // the error's notice
  Ask(calendar);
  EXPECT_THAT(Sent(B()), IsEmpty());
  EXPECT_EQ(Params(calendar), "now=many");
  EXPECT_THAT(A().LogWith("clsFolderMonitor.AskCompsForCompareData"),
              Contains(HasSubstr("error#")));
  provoked_.push_back("clsFolderMonitor.AskCompsForCompareData");
}

// "rd": the folder's duplicates are removed before the request (what that
// removes is the duplicate removal's own matter).
TEST_F(CompareRequestsTest, RemovingDuplicatesComesFirstWhenAsked) {
  SyncFolder(A(), {&B()}, Calendar);
  const ol::mapi::Folder calendar = A().folders().calendar;
  const std::string removing =
      "clsFldMon.RemDuplicatesInFld: removing duplicate items from folder Calendar";
  for (const char* rd : {"false", "true"}) {
    SCOPED_TRACE(rd);
    Wrap(A(), calendar)->SetHiddenMsgValue("CompareParams", std::string("rd=") + rd);
    const size_t sent = Sent(B()).size();
    Ask(calendar);
    EXPECT_THAT(Sent(B()), SizeIs(sent + 1));
  }
  const std::vector<std::string> log = A().Log();
  const auto removed = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
    return line.find(removing) != std::string::npos;
  });
  ASSERT_NE(removed, log.end());
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(),
                    [&](const std::string& l) { return l.find(removing) != std::string::npos; }),
      1);
  // After the second request's start, before its message.
  const auto runs = std::find_if(log.rbegin(), log.rend(), [](const std::string& line) {
    return line.find("clsFolderMonitor.AskCompsForCompareData: runs for folder Calendar") !=
           std::string::npos;
  });
  EXPECT_LT(runs.base() - log.begin(), removed - log.begin() + 1);
}

// The scheduled compare asks only for the folders the person included, and
// dates itself also when compare data cannot be created.
TEST_F(CompareRequestsTest, TheScheduledCompareTakesTheIncludedFolders) {
  SyncFolder(A(), {&B()}, Calendar);
  SyncFolder(A(), {&B()}, Tasks);
  Wrap(A(), A().folders().calendar)->SetHiddenMsgValue("ScheduledCompare", "true");
  Wrap(A(), A().folders().tasks)->SetHiddenMsgValue("ScheduledCompare", "yes");
  A().g().gbHasSyncFlds = true;
  A().g().goComputers->DateCmpDataCreated("1/1/2024");

  Mon(A()).CreateScheduledCompareData();
  const std::vector<std::string> sent = Sent(B());
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_THAT(sent[0], HasSubstr(Mon(A()).CreateFolderPathAndType(A().folders().calendar, false)));
  EXPECT_EQ(A().g().goComputers->DateCmpDataCreated(), Fixed(Now(A())));

  lan_.Advance(60 * 1000);
  A().g().gbLocalModeLAN = true;
  Mon(A()).CreateScheduledCompareData();
  A().g().gbLocalModeLAN = false;
  EXPECT_THAT(Sent(B()), SizeIs(1));
  EXPECT_THAT(A().LogWith("clsFolderMonitor.CreateScheduledCompareData: compare data cannot be "
                          "created"),
              SizeIs(1));
  EXPECT_EQ(A().g().goComputers->DateCmpDataCreated(), Fixed(Now(A())));
}

// Two partners ask in one pass: both requests are queued with their
// senders, the computer named to the person is the later, and the creator starts once the
// pass has ended, with both.
TEST_F(CompareRequestsTest, ThePartnersRequestsOfAPassAreHandledWhenItEnds) {
  SyncFolder(B(), {&A(), &C()}, Calendar);
  for (Computer* asker : {&A(), &C()})
    asker->g().gofldmon->AskCompsForCompareData(asker->folders().calendar, nullptr);
  const std::string from_a = FirstLine(MessageFolder(A(), B()) / MessagesWaiting(A(), B())[0]);
  const std::string from_c = FirstLine(MessageFolder(C(), B()) / MessagesWaiting(C(), B())[0]);

  ReadMessages(B());

  const std::vector<std::string> log = B().Log();
  const auto at = [&](const std::string& text) {
    return std::find_if(log.begin(), log.end(),
                        [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
           log.begin();
  };
  const auto queued_a = at("clsFldMon.pmsgASKCMP: message received from PCA: " + from_a.substr(8));
  const auto queued_c = at("clsFldMon.pmsgASKCMP: message received from PCC: " + from_c.substr(8));
  const auto handed = at("clsManager.GetRemoteDataIsReady: comparedatastring has been set");
  const auto started = at("clsCreateCmpData.Start: CREATE COMPARE DATA PROCESS STARTS");
  ASSERT_LT(started, static_cast<long>(log.size()));
  EXPECT_LT(queued_a, handed);
  EXPECT_LT(queued_c, handed);
  EXPECT_LT(handed, started);
  EXPECT_LT(at("compare data will be created for folder Calendar from message " + from_a.substr(8) +
               "#?L001"),
            at("compare data will be created for folder Calendar from message " + from_c.substr(8) +
               "#?L003"));
  EXPECT_EQ(B().g().goManager->CreateCmpDataForComp(), "PCC");
  EXPECT_EQ(B().g().goManager->CreateCompareDataString(), "");
  EXPECT_EQ(B().g().goCreateCmpData, nullptr);
}

}  // namespace
}  // namespace tov::scenario
