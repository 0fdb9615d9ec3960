/*
 * Drives the difference window through scripted clicks and checks the stored answer and the
 * captions it showed. Each test queues its clicks in ui_ first, then calls Run, which fills a
 * window, shows it and pumps the loop until it is closed. Answers are read from the returned
 * object, texts from the record ui_ keeps of the shown window. The last test also builds a
 * recurring appointment in a simulated Outlook, so that the exception codes have a series to read.
 */
#include "engine/dialogs/frmAppDiffProp.h"

#include <gtest/gtest.h>

#include "engine/control/Control_testing.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/ItemParts.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

// The members build on each other in the order they are declared: the network needs the temporary
// folder, the machine the network, the scripted user and the globals the machine. Moving one above
// what it uses breaks the setup.
class AppDiffPropTest : public ::testing::Test {
 protected:
  AppDiffPropTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_) {
    // An exception that escapes an event handler would otherwise be easy to miss in a test that
    // looks at the answer alone.
    os::testing::FailOnUncaught(pc_.loop());
    g_.InitSharedGlobals(false, "");
  }
  // A difference in a subject; shown without waiting and polled, as the
  // compare does.
  std::shared_ptr<frmAppDiffProp> Run(const std::function<void(frmAppDiffProp&)>& fill = nullptr) {
    auto w = std::make_shared<frmAppDiffProp>(g_);
    w->CompName = "PC2";
    w->FolderName = "Calendar";
    w->Subject = "Team";
    w->PropName = "Subject";
    w->ExplDiff = "The following property is different:";
    w->PropThis = Variant("team");
    w->PropOther = Variant("party");
    // Runs after the defaults and before Show, so a test can override any field and Form_Load
    // still sees it.
    if (fill) fill(*w);
    w->Show();
    // Ends on either condition, so a window that fails to load does not hang the test.
    while (!w->UserClosedDialog && w->IsLoaded()) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(500);
    }
    return w;
  }
  // Takes the latest window of that name, since several tests show more than one; it needs at
  // least one to have been shown.
  forms::testing::ShownRecord Shown() { return ui_.ShownNamed("frmAppDiffProp").back(); }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  SrvGlobals g_{pc_, std::make_shared<testing::FakeServices>()};
};

TEST_F(AppDiffPropTest, TheChosenOptionAndTheRunChoice) {
  struct Case {
    const char* option;
    bool same_for_run;
    int16_t choice;
  };
  // The second case also marks "same for this run", which has to reach ChoiceDiffNow without
  // changing Choice.
  for (const Case& c :
       {Case{"optUpdThis", false, 0}, Case{"optUpdOther", true, 1}, Case{"optSkip", false, 2}}) {
    auto& script = ui_.On("frmAppDiffProp").Click(c.option);
    if (c.same_for_run) script.Click("optDiffNowSame");
    script.Click("cmdOK");
    const auto w = Run();
    EXPECT_EQ(w->Choice, c.choice) << c.option;
    EXPECT_EQ(w->ChoiceDiffNow, c.same_for_run ? 1 : 0) << c.option;
    EXPECT_EQ(w->ChoiceDiffAlways, 0);
  }
  // The texts from here on belong to the third window of the loop, with DisplayItem at its default
  // of 1, an appointment.
  EXPECT_EQ(Shown().Text("optUpdThis"), "The appointment from computer PC2. Update THIS computer");
  EXPECT_EQ(Shown().Text("lblPropValOther"), "party");
  EXPECT_EQ(Shown().Text("frmThis"), "appointment on THIS computer");
  EXPECT_EQ(Shown().Text("frmOther"), "appointment on computer PC2");
  EXPECT_EQ(Shown().Text("frmOtherDifNow"),
            "If Tovimer finds differences in another appointment during this compare process");
  EXPECT_EQ(Shown().Text("optDiffNowAsk"), "Ask me each time what action to take");
  EXPECT_EQ(Shown().Text("cmdOK"), "OK");
  EXPECT_EQ(Shown().Text("cmdCompareOptions"), "Compare Options...");
  // A result of 0 from rfind with start position 0 means the text begins with these words; what
  // follows them is left open.
  EXPECT_EQ(Shown()
                .Text("lblExplain")
                .rfind("Tovimer is comparing the folder Calendar from computer PC2", 0),
            0u);
}

TEST_F(AppDiffPropTest, AnImportShowsCloseAndNeitherCancelNorTheCompareOptions) {
  // No option is clicked, so the 0 expected below comes from optUpdThis being marked from the
  // start.
  ui_.On("frmAppDiffProp").Click("cmdOK");
  const auto w = Run([](frmAppDiffProp& d) { d.ImportMode = true; });
  EXPECT_EQ(w->Choice, 0);
  EXPECT_EQ(Shown().Text("cmdOK"), "Close");
  // The shown record gives nullptr for a control that was hidden.
  EXPECT_EQ(Shown().Control("cmdCancel"), nullptr);
  EXPECT_EQ(Shown().Control("cmdCompareOptions"), nullptr);
  EXPECT_EQ(Shown()
                .Text("lblExplain")
                .rfind("Tovimer is about to update the following appointment "
                       "because of a change made on computer PC2",
                       0),
            0u);
}

TEST_F(AppDiffPropTest, TheCompareOptionsButtonOpensTheOneOptionsWindowBesideIt) {
  // Queued before the difference window runs, because the options window opens in the middle of
  // its script and needs its own click to close.
  ui_.On("frmCompareOptions").Click("cmdCancel");
  ui_.On("frmAppDiffProp")
      .Click("cmdCompareOptions")
      .Do("still open", [](forms::Form& f) { return f.IsShown(); })
      .Click("optSkip")
      .Click("cmdOK");
  const auto w = Run();
  EXPECT_EQ(w->Choice, 2);
  EXPECT_EQ(ui_.ShownNamed("frmCompareOptions").size(), 1u);
  EXPECT_EQ(ui_.ShownNamed("frmCompareOptions").at(0).caption, "Tovimer Compare Options");
}

TEST_F(AppDiffPropTest, TheCloseBoxIsASkipWhateverIsMarked) {
  // Both marks differ from the expected result on purpose: they are read in the OK handler, which
  // the close box does not run.
  ui_.On("frmAppDiffProp").Click("optUpdThis").Click("optDiffNowSame").Close();
  const auto w = Run();
  EXPECT_TRUE(w->UserClosedDialog);
  EXPECT_EQ(w->Choice, 2);
  EXPECT_EQ(w->ChoiceDiffNow, 0);
}

TEST_F(AppDiffPropTest, CancelStopsOnlyAfterYes) {
  // Two clicks meet two questions in turn: the first is answered with Cancel and the window stays,
  // the second with OK and Choice becomes 9.
  ui_.On("frmAppDiffProp").Click("cmdCancel").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  const auto w = Run();
  EXPECT_EQ(w->Choice, 9);
  EXPECT_EQ(ui_.ShownNamed("frmMessage").size(), 2u);
  EXPECT_EQ(ui_.ShownNamed("frmMessage").front().Text("lblMessage"),
            "Are you sure you want Tovimer to stop comparing items with computer PC2?");
}

TEST_F(AppDiffPropTest, NoDatesShowAsNoneAndExceptionsShowTheSeries) {
  ui_.On("frmAppDiffProp").Click("cmdOK");
  // Two ways to no date: EndTime is text and goes through the task's short date, PropThis is a
  // Date variant and goes through Shown.
  Run([](frmAppDiffProp& w) {
    w.DisplayItem = 2;
    w.StartTime = "3/5/2024";
    w.EndTime = "1/1/4501";
    w.PropThis = Variant(Date::NoDate());
  });
  EXPECT_EQ(Shown().Text("lblEndVal"), "none");
  EXPECT_EQ(Shown().Text("lblPropValThis"), "none");
  EXPECT_EQ(Shown().Text("lblStart"), "Start date:");

  ol::testing::OutlookWorld world(pc_);
  const ol::testing::Standard s = world.StandardProfile();
  const ol::mapi::Message series = world.NewItem(s.calendar)
                                       .Set("Subject", "Standup")
                                       .Set("Start", *os::date::ParseFixed("3/5/2024 9:00:00 AM"))
                                       .Save();
  // Type 1 is weekly, which gives the "every week" wording expected below.
  series.GetRecurrencePattern().RecurrenceType(1);
  series.Save();
  ui_.On("frmAppDiffProp").Click("cmdOK");
  Run([&](frmAppDiffProp& w) {
    // Code 2 means this side has no exception, so PropThis is empty and its caption says so.
    w.ExceptionCode = 2;
    w.Master = series;
    w.PropThis = Variant();
    w.PropOther = Variant("Standup on 3/12/2024 from 10:00 AM to 10:30 AM");
  });
  // Run set Subject to "Team"; "Standup" proves that the subject is taken from Master.
  EXPECT_EQ(Shown().Text("lblSubVal"), "Standup");
  EXPECT_EQ(Shown().Text("lblProperty"), "Exception does not exist");
  EXPECT_EQ(Shown().Text("lblPropValOther"), "Standup on 3/12/2024 from 10:00 AM to 10:30 AM");
  EXPECT_EQ(Shown().Text("lblRecurs").rfind("Recurrance: Occurs every week effective 3/5/2024", 0),
            0u);
  EXPECT_EQ(Shown().Control("lblStartVal"), nullptr);

  // Type 4, which no phrase names (another program wrote the pattern): the
  // line starts with its date.
  {
    // The type is written into the stored parts directly, not through the pattern's setter used
    // above, and saved so that the window reads it back.
    ol::LiveObject& live = *series.live();
    ol::ItemParts parts = ol::ReadParts(live, "test");
    ASSERT_TRUE(parts.recurrence.has_value());
    parts.recurrence->recurrence_type = 4;
    ol::WriteParts(live, parts, "test");
    series.Save();
  }
  // Makes sure the type survived the save; otherwise the next check could pass or fail for another
  // reason.
  ASSERT_EQ(series.GetRecurrencePattern().RecurrenceType(), 4);
  ui_.On("frmAppDiffProp").Click("cmdOK");
  Run([&](frmAppDiffProp& w) {
    w.ExceptionCode = 2;
    w.Master = series;
  });
  EXPECT_EQ(Shown().Text("lblRecurs").rfind("effective 3/5/2024 ", 0), 0u)
      << Shown().Text("lblRecurs");

  ui_.On("frmAppDiffProp").Click("cmdOK");
  Run([&](frmAppDiffProp& w) {
    w.ExceptionCode = 4;
    w.Master = series;
  });
  // Code 4 puts the instance on this side and the deletion on the other; code 3 would swap the
  // captions.
  EXPECT_EQ(Shown().Text("lblProperty"), "Recurring appointment instance:");
  EXPECT_EQ(Shown().Text("lblPropOther"), "Deleted instance original date:");

  // A code outside 1 to 6 is a property: its values as they are, no series.
  ui_.On("frmAppDiffProp").Click("cmdOK");
  // Master stays empty, so reading the series would show up here. The value is text with another
  // month than the usual no-date, and still gives "none".
  Run([&](frmAppDiffProp& w) {
    w.ExceptionCode = 7;
    w.PropOther = Variant("2/1/4501");
  });
  EXPECT_EQ(Shown().Text("lblSubVal"), "Team");
  EXPECT_EQ(Shown().Text("lblProperty"), "Subject");
  EXPECT_EQ(Shown().Text("lblPropValOther"), "none");
  EXPECT_EQ(Shown().Control("lblRecurs"), nullptr);
}

}  // namespace
}  // namespace tov
