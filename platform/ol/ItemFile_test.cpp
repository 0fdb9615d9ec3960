/*
 * Items are built in a simulated world with two stores, written out as item files, read back or
 * copied, and compared, so the text form is judged by what survives the trip. Series supplies the
 * richest item, and the fixture's Read and Write reach the files as raw bytes in the real
 * directory behind drive C. Import and CopyTo leave the target unsaved, so the round-trip tests
 * save it before they write it out again. The last test leaves files aside and checks the order in
 * which encoded exceptions come back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/ItemFile.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/FileErrors.h"
#include "platform/os/FileGroup.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using testing::Raised;

Date FileAt(int y, int mo, int d, int h = 0, int mi = 0) { return Date::FromParts(y, mo, d, h, mi); }

// Runs on Berlin time, so local times differ from the stored UTC ones: 09:00 on 5 March is 08:00
// UTC. A conversion left out on either side would show as a shifted hour.
class ItemFileTest : public testing::WorldTest {
 public:
  ItemFileTest() : WorldTest("Europe/Berlin") {
    dir_ = machine().files().Resolve("C:\\");
    std::filesystem::create_directories(dir_);
    // Nine bytes, the last two of them no plain text, so an attachment that went through a text
    // conversion on its way would come back changed.
    std::ofstream(dir_ / "agenda.txt", std::ios::binary) << "Agenda\n\x01\xFF";
  }

  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
  }
  // Binary mode keeps line ends as given; the damaged and CR LF cases depend on the exact bytes.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  // A recurring appointment with two exceptions, three user properties, two
  // recipients, an attachment and program properties.
  mapi::Message Series() {
    // The subject holds quotes and a line break on purpose: both would end a quoted string or a
    // record line early if they were written unescaped.
    auto app = w.NewItem(s.calendar, 1)
                   .Set("Subject", "Board \"Q1\"\r\nreview")
                   .Set("Location", "Room 1")
                   .Set("Start", FileAt(2024, 3, 5, 9))
                   .Set("End", FileAt(2024, 3, 5, 10, 30))
                   .Set("Categories", "Work; Board")
                   .Named(kProgramSet, "kxSCid", "OFFICEPC_000042")
                   .Named(kProgramSet, "kxToviLMT", 3.25)
                   .Save();
    const Item om = Item::From(app);
    const RecurrencePattern p = om.GetRecurrencePattern();
    // Eight weekly Tuesdays run from 5 March to 23 April, across the change to summer time on 31
    // March.
    p.Occurrences(8);
    om.UserProperties().Add("Budget", olCurrency).Value(1200.5);
    om.UserProperties().Add("Owner", olText).Value("Ann");
    om.UserProperties().Add("Signed", olYesNo).Value(true);
    om.Set("RequiredAttendees", "ann@example.org");
    om.Set("OptionalAttendees", "Bob");
    om.Attachments().Add("C:\\agenda.txt", 1, 0, "The agenda");
    // 12 March is the second planned date and 19 March the third. The first becomes an exception
    // with its own lines, the second a deleted one without lines, so both forms get into the file.
    w.ChangeOccurrence(app, FileAt(2024, 3, 12, 9), {{"Location", "Room 2"}});
    w.DeleteOccurrence(app, FileAt(2024, 3, 19, 9));
    app.Save();
    return app;
  }

  std::filesystem::path dir_;
};

// Byte equality after a trip through the other store proves two things at once: nothing is lost,
// and nothing that belongs to one store, such as its local property IDs, gets into the text.
TEST_F(ItemFileTest, ImportedIntoAnotherStoreAndSavedAgainGivesTheSameBytes) {
  const auto app = Series();
  app.SaveAs("C:\\series.msg", 3);
  const std::string first = Read("series.msg");
  EXPECT_THAT(first, HasSubstr("\nprop {5ECA989B-DF75-4842-8338-2B5D75887F35}\"kxSCid\" 0x001E "
                               "\"OFFICEPC_000042\"\n"));
  // The closing 1 marks the occurrence as deleted; it has no property lines between begin and end.
  EXPECT_THAT(first, HasSubstr("\nbegin exception 2024-03-19T09:00:00 1\nend exception\n"));
  EXPECT_THAT(first, Not(HasSubstr("0x3007"))) << "times stay with the store";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "series.msg.part"));

  // An hour passes so that the copy's creation time can be told from the original's; the check
  // further down expects exactly these 3600 seconds.
  Advance(3600 * 1000);
  const auto copy = s.archiveCalendar.Items().Add(int32_t{1});
  copy.Import("C:\\series.msg", 3);
  EXPECT_TRUE(copy.live()->dirty()) << "left for the caller's save";
  copy.Save();
  copy.SaveAs("C:\\again.msg", 3);
  EXPECT_EQ(Read("again.msg"), first);

  // Archive's own tags and times.
  const auto u = w.Utils();
  // The lookup gives a tag without its type, so the type is joined to it by the | below. The two
  // stores must give the same name different tags here, or the mapping would not be tested at all.
  const int32_t here = u.GetIDsFromNames(s.archiveCalendar, kProgramSet, "kxSCid", false);
  const int32_t there = u.GetIDsFromNames(s.calendar, kProgramSet, "kxSCid", false);
  EXPECT_NE(here, there);
  EXPECT_EQ(u.GetOneProp(copy, static_cast<uint32_t>(here) | pt::kString8),
            Variant("OFFICEPC_000042"));
  EXPECT_EQ(copy.CreationTime(), app.CreationTime().AddSeconds(3600));
  EXPECT_NE(copy.EntryID(), app.EntryID());

  const Item om = Item::From(copy);
  EXPECT_EQ(om.GetRecurrencePattern().Exceptions().Count(), 2);
  // Exception 1 is the moved 12 March. The deleted one at index 2 would raise instead of giving an
  // appointment.
  EXPECT_EQ(om.GetRecurrencePattern().Exceptions().Item(1).AppointmentItem().Get("Location"),
            Variant("Room 2"));
  EXPECT_EQ(om.UserProperties().Item(Variant("Budget")).Value(), Variant(1200.5));
  EXPECT_EQ(om.Attachments().Item(1).DisplayName(), "The agenda");
  EXPECT_EQ(om.Get("Start").ToDate(), FileAt(2024, 3, 5, 9));
  // The list was set with a semicolon and reads back with a comma, so the expected text differs
  // from the one given to Series.
  EXPECT_EQ(om.Categories(), "Work, Board");
  EXPECT_TRUE(om.Get("IsRecurring").ToBool());
}

TEST_F(ItemFileTest, CopyToPutsEveryPropertyOntoAnotherItemAndKeepsItsIdentity) {
  const auto mail = w.NewItem(s.inbox, 0)
                        .Set("Subject", "Offer")
                        .Set("Body", "the figures")
                        .Named(kProgramSet, "kxSCid", "PC2_000005")
                        .Save();
  Item::From(mail).Attachments().Add("C:\\agenda.txt", 1, 0, "The agenda");
  mail.UnRead(true);
  mail.Subject("Offer 2");  // unsaved: the copy takes the item as it stands
  Advance(60 * 1000);

  // Into the other store: the program's property under that store's tag.
  const auto copy = s.archiveCalendar.Items().Add(int32_t{0});
  // Saving first gives the target an entry ID of its own, which the copy must then leave alone.
  copy.Save();
  const std::string copy_id = copy.EntryID();
  mail.CopyTo(copy);
  EXPECT_TRUE(copy.live()->dirty()) << "left for the caller's save";
  copy.Save();
  EXPECT_EQ(copy.EntryID(), copy_id);
  // The minute added above keeps the two creation times apart; without it they could be equal by
  // chance of the clock.
  EXPECT_NE(copy.CreationTime(), mail.CreationTime());
  EXPECT_EQ(copy.Subject(), "Offer 2");
  EXPECT_TRUE(copy.UnRead());
  EXPECT_EQ(copy.Body(), "the figures");
  EXPECT_EQ(Item::From(copy).Attachments().Item(1).DisplayName(), "The agenda");
  const auto u = w.Utils();
  const int32_t tag = u.GetIDsFromNames(s.archiveCalendar, kProgramSet, "kxSCid", false);
  EXPECT_EQ(u.GetOneProp(copy, static_cast<uint32_t>(tag) | pt::kString8), Variant("PC2_000005"));

  // A failed copy leaves the target as it was.
  const auto target = w.NewItem(s.inbox, 0).Set("Subject", "Keep").Save();
  // The failure is tied to the source's entry ID, so it strikes the copy itself and not the
  // reading of the target afterwards.
  w.Faults().Fail(Op::Copy, static_cast<int32_t>(hr::kCallFailed), 1, mail.EntryID());
  EXPECT_EQ(Raised([&] { mail.CopyTo(target); }), static_cast<int32_t>(hr::kCallFailed));
  EXPECT_EQ(target.Subject(), "Keep");
  EXPECT_FALSE(target.live()->dirty());
  EXPECT_EQ(Raised([&] { mail.CopyTo(mapi::Message()); }), err::kObjectRequired);
}

TEST_F(ItemFileTest, FilesOnASharedFolderNeverWriteThroughPlantedLinks) {
  const std::filesystem::path share = tmp_.path() / "srv";
  std::filesystem::create_directories(share);
  // The UNC path \\SERVER\Data now leads to the local directory, where the test can place links
  // and look at the results directly.
  lan_.table().AddHost("SERVER").Share("Data", share);
  Write("secret.txt", "mine");
  auto app = Series();
  const std::string victim = (dir_ / "secret.txt").string();
  // Links under the names a writer would use: the file, its old part name.
  for (const char* name : {"000001.msg", "000001.msg.part", "copy.txt", "copy.txt.part"})
    std::filesystem::create_symlink(victim, share / name);
  // A link in place of the file is refused; a planted part name is never used.
  EXPECT_EQ(Raised([&] { app.SaveAs("\\\\SERVER\\Data\\000001.msg", 3); }), os::kLinkOnPath);
  // Saving an attachment takes a different route from SaveAs, through WriteBytes, so the refusal
  // is checked for both.
  EXPECT_EQ(Raised([&] {
              Item::From(app).Attachments().Item(1).SaveAsFile("\\\\SERVER\\Data\\copy.txt");
            }),
            os::kLinkOnPath);
  // A name with no link on it is written as usual, which shows that the refusals above come from
  // the links and not from the share.
  app.SaveAs("\\\\SERVER\\Data\\000002.msg", 3);
  Item::From(app).Attachments().Item(1).SaveAsFile("\\\\SERVER\\Data\\copy2.txt");
  EXPECT_EQ(Read("secret.txt"), "mine");
  // The refused link is still a link: it was neither followed nor replaced by a file.
  EXPECT_TRUE(std::filesystem::is_symlink(share / "000001.msg"));
  const auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
  };
  EXPECT_THAT(read(share / "000002.msg"), HasSubstr("Board"));
  EXPECT_EQ(read(share / "copy2.txt"), "Agenda\n\x01\xFF");
  // Removed so that its absence after the read-only attempt means something.
  std::filesystem::remove(share / "000002.msg");

  // A read-only share takes neither.
  lan_.table().AddHost("SERVER").ReadOnly("Data");
  // 70 is Visual Basic's "Permission denied".
  EXPECT_EQ(Raised([&] { app.SaveAs("\\\\SERVER\\Data\\000002.msg", 3); }), 70);
  EXPECT_EQ(
      Raised([&] { Item::From(app).Attachments().Item(1).SaveAsFile("\\\\SERVER\\Data\\b.txt"); }),
      70);
  EXPECT_FALSE(std::filesystem::exists(share / "000002.msg"));
  EXPECT_FALSE(std::filesystem::exists(share / "b.txt"));
}

// The item file of a message waits, hidden, for the message's other files
// and appears with them, the same bytes as when written on its own.
TEST_F(ItemFileTest, InAGroupOfFilesTheItemFileAppearsWhenTheGroupPublishes) {
  auto app = Series();
  // The reference bytes, written with no group open.
  app.SaveAs("C:\\alone.msg", 3);
  // Any name with ".msg" somewhere in it counts, so a file still waiting under a temporary name is
  // seen as well as a finished one.
  const auto shown = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.path().filename().string().find(".msg") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  };
  {
    // The inner braces matter: the group is destroyed there without Publish, before the next group
    // opens.
    os::FileGroup dropped(machine().files());
    app.SaveAs("C:\\dropped.msg", 3);
  }
  EXPECT_THAT(shown(), ::testing::ElementsAre("alone.msg"))
      << "an unpublished group leaves nothing";
  os::FileGroup message(machine().files());
  app.SaveAs("C:\\000001.msg", 3);
  // One name is alone.msg and the other the waiting file, which does not yet bear its final name,
  // as the next check shows.
  EXPECT_EQ(shown().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "000001.msg"));
  message.Publish();
  EXPECT_EQ(Read("000001.msg"), Read("alone.msg"));
}

// An item that never had notes carries an empty binary body; it travels on
// as a file and back again, also from a file of an earlier writer.
TEST_F(ItemFileTest, AnEmptyBinaryReadsBackAsEmpty) {
  const auto app = Series();
  // Setting an empty body stores the property with no bytes, which is not the same as having no
  // property; the file must keep that difference.
  app.RTFBody("");
  app.Save();
  app.SaveAs("C:\\plain.msg", 3);
  const std::string first = Read("plain.msg");
  // Asserted rather than expected, because the replace below needs the line to be found: a failed
  // find would make it throw.
  ASSERT_THAT(first, HasSubstr("\nprop 0x1009 0x0102\n"));
  // The second text has a blank after the type, 19 being the length of the replaced line with its
  // line end. Both must import alike and be written back in the first form.
  for (const std::string& text :
       {first, std::string(first).replace(first.find("prop 0x1009 0x0102\n"), 19,
                                          "prop 0x1009 0x0102 \n")}) {
    Write("in.msg", text);
    const auto copy = s.archiveCalendar.Items().Add(int32_t{1});
    copy.Import("C:\\in.msg", 3);
    copy.Save();
    EXPECT_EQ(copy.Subject(), app.Subject());
    EXPECT_EQ(copy.Body(), "");
    copy.SaveAs("C:\\again.msg", 3);
    EXPECT_EQ(Read("again.msg"), first);
  }
}

TEST_F(ItemFileTest, DamagedFilesRaiseAndChangeNothing) {
  const auto app = Series();
  app.SaveAs("C:\\good.msg", 3);
  const std::string good = Read("good.msg");
  // Every case is damaged in one way only. "no value" stands against the empty binary of the test
  // before: a text property must have its value, even an empty one, while a binary may go without.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"first line", "TOVMSG 2" + good.substr(good.find('\n'))},
      {"no version", good.substr(good.find('\n') + 1)},
      {"unknown record", good.substr(0, good.size() - 4) + "mystery 1\nend\n"},
      {"bad value", "TOVMSG 1\nclass \"IPM.Note\"\nprop 0x0037 0x0003 \"x\"\nend\n"},
      {"no value", "TOVMSG 1\nclass \"IPM.Note\"\nprop 0x0037 0x001E\nend\n"},
      {"open exception",
       "TOVMSG 1\nclass \"IPM.Note\"\nbegin exception 2024-03-05T09:00:00 0\n"
       "end\n"},
      {"no end", "TOVMSG 1\nclass \"IPM.Note\"\n"},
      {"bad base64", "TOVMSG 1\nclass \"IPM.Note\"\nattach 1 1 0 \"a\" \"a\" 0 @@@@\nend\n"},
  };
  // A fresh saved target for each case keeps one failed import from hiding what the next one does.
  for (const auto& c : cases) {
    Write("bad.msg", c.text);
    const auto target = w.NewItem(s.inbox, 0).Set("Subject", "Keep").Save();
    EXPECT_EQ(Raised([&] { target.Import("C:\\bad.msg", 3); }), hr::kCorruptData) << c.what;
    EXPECT_EQ(target.Subject(), "Keep") << c.what;
    EXPECT_FALSE(target.live()->dirty()) << c.what;
  }
  // CR LF line ends read alike.
  std::string crlf;
  // The subject's own line break must still come back as a single CR LF, so it cannot stand in the
  // file as a bare line end, which this loop would have doubled.
  for (const char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  Write("crlf.msg", crlf);
  const auto target = s.archiveCalendar.Items().Add(int32_t{1});
  target.Import("C:\\crlf.msg", 3);
  EXPECT_EQ(target.Subject(), "Board \"Q1\"\r\nreview");

  EXPECT_EQ(Raised([&] { app.SaveAs("C:\\x.msg", 1); }), err::kInvalidCall);
  // 53 is Visual Basic's "File not found".
  EXPECT_EQ(Raised([&] { target.Import("C:\\missing.msg", 3); }), 53);
  // Any error number will do here; what counts is that a missing folder is not passed over in
  // silence.
  EXPECT_NE(Raised([&] { app.SaveAs("C:\\no\\such\\folder.msg", 3); }), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.msg.part"));
}

// An item's parts are read member by member; every change shows at the next
// read, on that item only, whatever was read before.
TEST_F(ItemFileTest, PartsReadAfterEachChangeShowIt) {
  const auto a = w.NewItem(s.inbox, 0).Set("Subject", "A").Save();
  const auto b = w.NewItem(s.inbox, 0).Set("Subject", "B").Save();
  // This one handle is kept through all the changes, so a list remembered from an earlier read
  // would show up as a wrong count or position.
  const ol::Attachments on_a = a.Attachments();
  on_a.Add("C:\\agenda.txt", 1, 0, "One");
  EXPECT_EQ(on_a.Count(), 1);
  EXPECT_EQ(b.Attachments().Count(), 0);
  on_a.Add("C:\\agenda.txt", 1, 0, "Two");
  ASSERT_EQ(on_a.Count(), 2);
  EXPECT_EQ(on_a.Item(2).DisplayName(), "Two");
  on_a.Item(1).Position(5);
  EXPECT_EQ(on_a.Item(1).Position(), 5);
  // The save makes position 5 the state that Discard returns to below.
  a.Save();
  // The same parts on another item read alike; a's unsaved change is dropped.
  b.Attachments().Add("C:\\agenda.txt", 1, 0, "One");
  b.Attachments().Add("C:\\agenda.txt", 1, 0, "Two");
  b.Attachments().Item(1).Position(5);
  EXPECT_EQ(b.Attachments().Item(1).Size(), a.Attachments().Item(1).Size());
  // Position 7 stays unsaved, so dropping it must bring back 5 and leave both attachments in
  // place.
  on_a.Item(1).Position(7);
  a.live()->Discard();
  EXPECT_EQ(on_a.Item(1).Position(), 5);
  EXPECT_EQ(on_a.Count(), 2);
}

TEST_F(ItemFileTest, TemplatesAreFiledByTheirClassAndLinksLeaveTheirStore) {
  const auto contact = w.NewItem(s.contacts, 2).Set("Subject", "Ann Smith").Save();
  const auto task = w.NewItem(s.tasks, 3).Set("Subject", "Plan").Save();
  Item::From(task).Links().Add(contact);
  task.Save();
  task.SaveAs("C:\\task.msg", 3);
  // The contact was given a subject only, and the link's name was taken from it when the link was
  // added. The entry ID follows so that the link can be opened again in the same store.
  EXPECT_THAT(Read("task.msg"), HasSubstr("link \"Ann Smith\" " + contact.EntryID() + "\n"));

  const Application app = Application::Open(machine());
  const Item made = app.CreateItemFromTemplate("C:\\task.msg");
  // A template gives an unsaved item, which has no entry ID; the save then files it by its class.
  EXPECT_EQ(made.EntryID(), "");
  made.Save();
  EXPECT_EQ(made.Parent().Name(), "Tasks");
  EXPECT_EQ(made.Links().Item(1).Item().EntryID(), contact.EntryID()) << "same store";

  // A task put in the other store's contacts folder: the link keeps its name, but its contact lies
  // elsewhere, so opening it raises.
  const auto archived = s.archiveContacts.Items().Add(int32_t{3});
  archived.Import("C:\\task.msg", 3);
  EXPECT_EQ(archived.Links().Item(1).Name(), "Ann Smith");
  EXPECT_EQ(Raised([&] { archived.Links().Item(1).Item(); }), hr::kObjectDeleted);
}

// The last part of the schema name is a tag in hex: 81050040 is ID 0x8105 with type 0x0040, a
// date. The same property is then read under its member name to show that both ways meet.
TEST_F(ItemFileTest, FieldsBySchemaNameReachNamedProperties) {
  const auto mail = w.NewItem(s.inbox, 0).Set("Subject", "Flagged").Save();
  const std::string due =
      "http://schemas.microsoft.com/mapi/id/{00062003-0000-0000-C000-000000000046}/81050040";
  mail.Fields(due, FileAt(2024, 3, 9, 12));
  mail.Save();
  EXPECT_EQ(mail.Fields(due).ToDate(), FileAt(2024, 3, 9, 12));
  EXPECT_EQ(mail.Get("TaskDueDate").ToDate(), FileAt(2024, 3, 9, 12)) << "the same property";
  // A well-formed name of a property the item lacks reads as Empty; a name of no known form, as
  // below, raises.
  EXPECT_TRUE(mail.Fields("http://schemas.microsoft.com/mapi/id/"
                          "{00062003-0000-0000-C000-000000000046}/81040040")
                  .IsEmpty());
  EXPECT_EQ(Raised([&] { mail.Fields("urn:bogus"); }), err::kInvalidCall);
}

}  // namespace
}  // namespace tov::ol

namespace tov::ol {
namespace {

// The later date is given first, and .375 of a day is 09:00. Reading back must put day 45390
// before day 45400, since exceptions are reached by index.
TEST(ItemPartsTest, ExceptionsReadBackByPlannedDate) {
  ItemParts parts;
  parts.recurrence.emplace();
  parts.exceptions = {{Date(45400.375), true, {}}, {Date(45390.375), true, {}}};
  const ItemParts read = DecodeParts(EncodeParts(parts), "test");
  ASSERT_EQ(read.exceptions.size(), 2u);
  EXPECT_EQ(read.exceptions[0].original_date, Date(45390.375));
  EXPECT_EQ(read.exceptions[1].original_date, Date(45400.375));
}

}  // namespace
}  // namespace tov::ol
