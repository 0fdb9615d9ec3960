/*
 * Checks how reported failures come out in three places: HandleError's return value, the lines in
 * the log file, and the message boxes the test context records. The fixture joins a handler, a log
 * and a language table to one machine of a test LAN, and Fail raises a numbered error and reports
 * it from inside the catch. The handler keeps state between reports, such as messages switched off
 * or an item type, so the steps within a test depend on their order.
 */
#include "engine/foundation/clsErrHandler.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsLogging.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/os/FileErrors.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadLines;

class ErrHandlerTest : public ::testing::Test {
 protected:
  ErrHandlerTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ctx_(pc_) {
    pc_.files().MkDir("C:\\Logs");
    // Started without appending and without a first line, the log is empty, so Logged() holds just
    // what the test itself reports.
    log_.LogFile("C:\\Logs", "PC1_Tovimer.log", "", false);
    ctx_.mainLog = &log_;
    lang_.InitLang(1033);
    ctx_.lang = &lang_;
    ctx_.errHandler = &handler_;
    handler_.UseLanguages(true);
  }

  // Runs HandleError from inside a handler of the given failure.
  bool Fail(int32_t number, const std::string& proc = "clsX.Proc", int16_t line = 0,
            std::string action = "") {
    // HandleError reads the active exception, so the call has to stay inside the catch. Number 5
    // is raised without a description, which lets the tests see the built-in text for it; other
    // numbers carry "failure N".
    try {
      Raise(number, "test", number == 5 ? "" : "failure " + std::to_string(number));
    } catch (const Error&) {
      return handler_.HandleError(proc, action, line);
    }
    return true;
  }
  // The expected lines below have no time stamp, although WriteToLog puts one before each entry.
  std::vector<std::string> Logged() { return ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true); }

  // Members are built in this order: the LAN needs the folder, the context needs the machine, and
  // log and handler need the context.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  testing::TestContext ctx_;
  clsLogging log_{ctx_};
  clsAddinLang lang_;
  clsErrHandler handler_{ctx_};
};

TEST_F(ErrHandlerTest, LogsAndShowsAnOrdinaryFailure) {
  EXPECT_FALSE(Fail(5, "clsX.Proc", 12));
  EXPECT_THAT(Logged(), ElementsAre("error# 5 in proc: clsX.Proc. Invalid procedure call or "
                                    "argument  LineNumber: 12"));
  ASSERT_EQ(ctx_.boxes.size(), 1u);
  EXPECT_EQ(ctx_.boxes[0].prompt,
            lang_.GetStr(7) + "\r\nInvalid procedure call or argument\r\n\r\n" + lang_.GetStr(8) +
                "5\r\nProcedure: clsX.Proc\r\n\r\n" + lang_.GetStr(9) + "\r\n" + lang_.GetStr(10));
  EXPECT_EQ(ctx_.boxes[0].buttons, vbInformation);

  // The step number is used once.
  Fail(5);
  EXPECT_EQ(Logged().back(), "error# 5 in proc: clsX.Proc. Invalid procedure call or argument ");
}

// A catch that translates what it caught tells its own number; the next
// report is the caught failure's again.
TEST_F(ErrHandlerTest, TheNumberSetInsideTheCatchIsTheOneTold) {
  try {
    Raise(890, "test", "kept");
  } catch (const Error&) {
    // The raw code is 0x80040000 plus 283, that is -2147221504 + 283 = -2147221221, hence the
    // short number 283 in the log. The description was not preset, so "kept" still comes from the
    // caught error.
    handler_.ErrorNumber(-2147221221);
    handler_.HandleError("clsX.Import");
  }
  EXPECT_THAT(Logged().back(), HasSubstr("error# 283 in proc: clsX.Import. kept"));
  EXPECT_THAT(Logged().back(), HasSubstr("object errorcode: -2147221221"));
  Fail(5);
  EXPECT_THAT(Logged().back(), HasSubstr("error# 5 in proc: clsX.Proc."));
}

// A link refused in a share: the file system logged it for its folder, so
// the handler adds no line; the person is told once of each link.
TEST_F(ErrHandlerTest, ARefusedLinkIsToldOnceAndLeftToTheFileSystemsLog) {
  const auto refuse = [&](const std::string& path) {
    try {
      os::RaiseLinkOnPath(path, "Open");
    } catch (const Error&) {
      std::string action;
      return handler_.HandleError("clsX.Read", action, 0);
    }
    return true;
  };
  // Six reports of two links must give two boxes. Both paths end in PCB, so a link has to be
  // remembered by more than its last name.
  for (int reading = 0; reading < 3; ++reading) {
    EXPECT_FALSE(refuse("\\\\SERVER\\ToviServer\\PCA\\PCB"));
    EXPECT_FALSE(refuse("\\\\SERVER\\ToviServer\\PCC\\PCB"));
  }
  EXPECT_TRUE(Logged().empty());
  ASSERT_EQ(ctx_.boxes.size(), 2u);
  EXPECT_NE(ctx_.boxes[0].prompt.find("A link is not followed: \\\\SERVER\\ToviServer\\PCA\\PCB"),
            std::string::npos);
}

TEST_F(ErrHandlerTest, ObjectErrorsShowTheirShortNumberAndRawCode) {
  // -2147221504 + 900 = -2147220604: the log shows 900 as the number and the raw value as the
  // object errorcode.
  EXPECT_FALSE(Fail(static_cast<int32_t>(0x80040000u + 900)));
  EXPECT_THAT(Logged(), ElementsAre("error# 900 in proc: clsX.Proc. failure -2147220604  object "
                                    "errorcode: -2147220604"));
  EXPECT_TRUE(ctx_.boxes.empty());  // 900 is silent
}

TEST_F(ErrHandlerTest, KnownErrors) {
  // True means the caller may carry on. The second log line is the known-error step's own note,
  // after the ordinary report.
  EXPECT_TRUE(Fail(266));
  EXPECT_EQ(Logged().size(), 2u);
  EXPECT_EQ(Logged()[1],
            "clsErrHandler.HandleGeneralTovimerErr: error# (NS) 266: The item has been moved or "
            "deleted. Continuing.");
  EXPECT_TRUE(ctx_.boxes.empty());

  EXPECT_TRUE(Fail(273));
  EXPECT_EQ(ctx_.logins, 1);
  // With the login failing, the same number 273 changes from a silent repair to a refusal with a
  // box.
  ctx_.login_ok = false;
  EXPECT_FALSE(Fail(273));
  EXPECT_EQ(Logged().back(),
            "clsErrHandler.HandleGeneralTovimerErr: new RDOsessionLogin was UNSUCCESFUL");
  ASSERT_EQ(ctx_.boxes.size(), 1u);

  EXPECT_FALSE(Fail(61));
  EXPECT_THAT(ctx_.boxes.back().prompt,
              ::testing::EndsWith("deleting some old data.\r\n\r\n" + lang_.GetStr(20) + "\r\n" +
                                  lang_.GetStr(10)));
}

TEST_F(ErrHandlerTest, ReadErrorsStartLocalModeAndSilenceLaterMessages) {
  ctx_.geConnectMode = 0;
  EXPECT_FALSE(Fail(53));
  EXPECT_EQ(ctx_.local_mode_calls, 1);
  // A second read error still returns false but must not start local mode again.
  EXPECT_FALSE(Fail(76));  // already in local mode
  EXPECT_EQ(ctx_.local_mode_calls, 1);
  EXPECT_FALSE(Fail(5));
  EXPECT_TRUE(ctx_.boxes.empty());
  // Local mode left the messages off, so error 5 above showed nothing; switching them on by hand
  // brings the box back.
  handler_.DisplayErrMsg(true);
  Fail(5);
  EXPECT_EQ(ctx_.boxes.size(), 1u);

  ctx_.geConnectMode = 1;
  // Clearing the flag leaves the connect mode as the reason why the count stays at 1, not a local
  // mode already running.
  ctx_.gbLocalModeLAN = false;
  Fail(52);
  EXPECT_EQ(ctx_.local_mode_calls, 1);  // FTP mode has no LAN to lose
}

// The add-in's build: the MAPI helper library's failures are repaired by
// registering it again and never shown; there is no local mode to start.
TEST_F(ErrHandlerTest, TheAddinRepairsLibraryFailuresAndHasNoLocalMode) {
  ctx_.isAddin = true;
  ctx_.geConnectMode = 0;
  EXPECT_TRUE(Fail(265));
  // No exception is active here; the preset number and description alone make up the report.
  handler_.ErrorNumber(-2147417848);
  handler_.ErrorDescription(lang_.GetStr(634) + "The object invoked has disconnected");
  EXPECT_TRUE(handler_.HandleError("clsX.Proc"));
  const auto logged = Logged();
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "clsErrHandler.HandleGeneralTovimerErr: reregistering kxMoreUtils dll, "
                       "error not shown"),
            2);
  EXPECT_TRUE(ctx_.boxes.empty());

  // For the add-in a read error is an ordinary failure: it returns false and shows a box.
  EXPECT_FALSE(Fail(53));
  EXPECT_EQ(ctx_.local_mode_calls, 0);
  EXPECT_EQ(ctx_.boxes.size(), 1u);

  // Once the clean-up has begun nothing is logged or shown.
  ctx_.gbTerminating = true;
  const size_t lines = Logged().size();
  // Error 265 was repaired and returned true above; during termination the repair is skipped as
  // well, so the answer is false.
  EXPECT_FALSE(Fail(265));
  EXPECT_EQ(Logged().size(), lines);
}

TEST_F(ErrHandlerTest, PresetErrorsItemsAndOwnActions) {
  handler_.ErrorNumber(889);
  handler_.ErrorDescription("files kept");
  std::string none;
  EXPECT_FALSE(handler_.HandleError("clsP.Read", none, 0));
  EXPECT_EQ(Logged().back(), "error# 889 in proc: clsP.Read. files kept ");
  EXPECT_TRUE(ctx_.boxes.empty());

  // A type without a subject is not enough for the item line, so the prompt still ends with the
  // general text. Once the subject is set, the item line takes the end.
  handler_.ItemType("appointment");
  Fail(5);
  EXPECT_THAT(ctx_.boxes.back().prompt, ::testing::EndsWith(lang_.GetStr(10)));
  handler_.ItemSubject("Dentist");
  Fail(5);
  EXPECT_THAT(ctx_.boxes.back().prompt,
              ::testing::EndsWith("\r\n\r\n" + lang_.GetStr(248) + "appointment Dentist"));

  // The subject "Dentist" is still set; clearing the type is enough to drop the item line. Error
  // 266 returned true in KnownErrors, but an action passed by the caller turns it into a shown
  // failure.
  handler_.ItemType("");
  EXPECT_FALSE(Fail(266, "clsX.Proc", 0, "Check the folder."));  // no known-error step
  EXPECT_THAT(ctx_.boxes.back().prompt, ::testing::EndsWith("\r\n\r\nCheck the folder."));
}

TEST_F(ErrHandlerTest, BuiltInTextsAndShutdown) {
  // The language table stays attached to the context, so the English text here is due to this
  // switch alone.
  handler_.UseLanguages(false);
  Fail(5);
  EXPECT_EQ(ctx_.boxes.back().prompt,
            "The following error occurred: \r\nInvalid procedure call or argument\r\n\r\n"
            "Error number: 5\r\nProcedure: clsX.Proc\r\n\r\nFor more information see the "
            "technical support page (https://www.tovimer.example/support).\r\n");

  ctx_.gbTerminating = true;
  size_t lines = Logged().size();
  EXPECT_FALSE(Fail(266));
  EXPECT_EQ(Logged().size(), lines);
  EXPECT_EQ(ctx_.boxes.size(), 1u);
}

}  // namespace
}  // namespace tov
