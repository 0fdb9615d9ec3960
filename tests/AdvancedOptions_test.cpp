// What the person does in the advanced options reaching, or not reaching,
// the partners: the (SY) mark on a synced folder stays on this computer,
// and removing the prefixes here sends nothing: the subject that travels
// is the one without them, which the partner already holds.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dialogs/frmAdvancedOptions.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

ol::mapi::Message Create(Computer& on, const ol::mapi::Folder& folder, const std::string& subject) {
  return on.world()
      .NewItem(folder)
      .Set("Subject", Variant(subject))
      .Set("Start", Variant(Date::FromParts(2024, 5, 6, 10, 0)))
      .Set("End", Variant(Date::FromParts(2024, 5, 6, 11, 0)))
      .Save();
}

std::vector<std::string> Subjects(const ol::mapi::Folder& folder) {
  std::vector<std::string> out;
  for (const ol::mapi::Message& item : ScenarioTest::Items(folder)) out.push_back(item.Subject());
  std::sort(out.begin(), out.end());
  return out;
}

class AdvancedOptionsTest : public ScenarioTest,
                            public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  AdvancedOptionsTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    // Received appointments keep their subjects as sent.
    for (Computer* c : {&A(), &B()}) {
      c->g().settings.PrefixAppNew = false;
      c->g().settings.PrefixAppUpd = false;
    }
  }
  void Show(Computer& on) {
    auto f = std::make_shared<frmAdvancedOptions>(on.g());
    on.g().ShowToviWindow(*f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    EXPECT_TRUE(f->UserClosedDialog);
  }
};

TEST_P(AdvancedOptionsTest, TheSuffixStaysHereAndSubjectsFreedOfPrefixesSendNothing) {
  SyncFolder(A(), {&B()}, Calendar);
  RunUntilIdle();
  Create(A(), A().folders().calendar, "[AB] [CD] Review");
  Create(A(), A().folders().calendar, "Lunch [x]");
  Create(A(), A().folders().calendar, "  Dinner");
  RunUntilIdle();
  ReadMessages(B());
  // The partner's import takes the prefixes and the outer blanks off what
  // it receives: what travels is the subject without them.
  ASSERT_THAT(Subjects(B().folders().calendar), ElementsAre("Dinner", "Lunch [x]", "Review"));

  A().user()
      .On("frmAdvancedOptions")
      .Do("suffix",
          [](forms::Form& f) {
            static_cast<frmAdvancedOptions&>(f).chkShowSY.Value(forms::vbChecked);
            return true;
          })
      .Click("cmdOK");
  Show(A());
  EXPECT_EQ(A().folders().calendar.Name(), "Calendar (SY)");
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());  // no rename travels
  ReadMessages(B());
  EXPECT_EQ(B().folders().calendar.Name(), "Calendar");

  A().user()
      .On("frmAdvancedOptions")
      .Tab("tabAO", 1)
      .Tab("tabItems", 2)
      .Click("cmdRemPrefixes", 0)
      .Click("cmdCancel");
  A().user().On("frmMessage").Click("cmdOk");
  Show(A());
  EXPECT_THAT(Subjects(A().folders().calendar), ElementsAre("Dinner", "Lunch [x]", "Review"));
  RunUntilIdle();
  // Each saved item went through the change detection, which found the
  // subject that travels unchanged: nothing is sent, and the partner
  // already holds what this computer now shows.
  for (const char* subject : {" Review isnew: False", " Dinner isnew: False"})
    EXPECT_THAT(A().LogWith(subject), Not(IsEmpty())) << subject;
  EXPECT_THAT(A().LogWith("App/Task has NOT changed; NO data is created"), SizeIs(2));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  ReadMessages(B());
  EXPECT_THAT(Subjects(B().folders().calendar), ElementsAre("Dinner", "Lunch [x]", "Review"));
  EXPECT_EQ(B().folders().calendar.Name(), "Calendar");
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, AdvancedOptionsTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
