/*
 * Runs clsUDFs against contacts in a test world, covering the mirror, the outgoing lines, the
 * import and the comparison. Most tests build a contact with Item, bind a new clsUDFs to it
 * through For, and then check the lines, the log or the mirror property. The expected texts spell
 * out the separators, so a change of format shows up here first.
 */
#include "engine/items/general/clsUDFs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "platform/core/Date.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UDFsTest : public testing::ItemWorldTest {
 protected:
  // A saved contact with these user fields (name, type, value).
  ol::mapi::Message Item(std::initializer_list<std::tuple<const char*, int32_t, Variant>> fields) {
    const ol::mapi::Message m = w_.NewItem(s_.contacts).Set("Subject", "Ann").Save();
    for (const auto& [name, type, value] : fields) {
      const ol::UserProperty up = m.UserProperties().Add(name, type);
      // An empty Variant leaves the field without an assigned value, which is how the tests make
      // an empty field.
      if (!value.IsEmpty()) up.Value(value);
    }
    m.Save();
    return m;
  }
  // Each call gives a fresh object. HasUDFsChanged appends to changed_ without emptying it, so a
  // second inspection through the same object would keep the names of the first.
  std::unique_ptr<clsUDFs> For(const ol::Object& item) {
    auto udfs = std::make_unique<clsUDFs>(g());
    udfs->ObjToMonitor(item);
    return udfs;
  }
  std::string Mirror(const ol::Object& item) { return Named(item, "kxUserProperties"); }
  static Variant ValueOf(const ol::Object& item, const char* name) {
    return ol::mapi::Message::From(item).UserProperties().Find(name).Value();
  }
  // Every "UDF" value of the data, as the reader hands it over.
  static std::vector<std::string> UdfValues(const std::string& data) {
    // The data lines start with a line break, so the split can give an empty first line; the test
    // on the key passes over whatever is not a "UDF" line.
    std::vector<std::string> out;
    for (const std::string& line : SplitAll(data, "\r\n")) {
      std::string key, value;
      ItemGeneral::ProcesLine(line, key, value);
      if (key == "UDF") out.push_back(value);
    }
    return out;
  }
};

TEST_F(UDFsTest, TheMirrorHoldsEveryValueAfterItsSeparator) {
  const auto item = Item({{"F1", 1, Variant("a")}, {"F2", 1, Variant("b")}});
  For(item)->SaveUDFsInNamedProps();
  EXPECT_EQ(Mirror(item), "#$a#$b");
  EXPECT_THAT(LogWith("SaveUDFsInNamedProps"),
              ElementsAre("clsUDFs.SaveUDFsInNamedProps: # userproperties saved = 2"));
}

TEST_F(UDFsTest, WithoutAMirrorEveryFieldIsSent) {
  const auto item = Item({{"F1", 1, Variant("a")}, {"F2", 1, Variant()}});
  auto udfs = For(ol::Item::From(item));
  // No mirror exists yet, so even F2, which is empty, counts as changed and goes out as "@DEL@".
  EXPECT_TRUE(udfs->HasUDFsChanged());
  EXPECT_THAT(udfs->ChangedNames(), ElementsAre("", "F1", "F2"));
  EXPECT_EQ(udfs->CreateUDFdata(), "\r\nUDF #$# F1#%1#%a\r\nUDF #$# F2#%1#%@DEL@");
  // The trailing "#$" is the place of the empty F2. It brings the count to two, so the inspection
  // below finds matching positions and no change.
  EXPECT_EQ(Mirror(item), "#$a#$");
  EXPECT_FALSE(For(item)->HasUDFsChanged());
}

TEST_F(UDFsTest, ACountChangeSendsAllFields) {
  const auto item = Item({{"F1", 1, Variant("a")}});
  For(item)->SaveUDFsInNamedProps();
  // The mirror "#$a" stands for one field while the item now has two, so F1 is reported as well
  // although its value is the same.
  item.UserProperties().Add("F2", 1).Value(Variant("b"));
  item.Save();
  auto udfs = For(item);
  EXPECT_TRUE(udfs->HasUDFsChanged());
  EXPECT_THAT(udfs->ChangedNames(), ElementsAre("", "F1", "F2"));
}

TEST_F(UDFsTest, CaseBlanksAndLineBreaksAreNoChange) {
  const auto item = Item({{"F1", 1, Variant("Abc")}, {"F2", 1, Variant("x")}});
  For(item)->SaveUDFsInNamedProps();
  // All four normalize to "abc", like the stored "Abc". The last one depends on the order of the
  // steps: trimming before the break is removed would leave "abc " and report a change.
  for (const char* v : {"ABC", "  abc ", "abc\r\n", "abc \r\n"}) {
    item.UserProperties().Find("F1").Value(Variant(v));
    EXPECT_FALSE(For(item)->HasUDFsChanged()) << v;
  }
  // F1 still holds "abc \r\n" from the loop, yet only F2 is reported and sent.
  item.UserProperties().Find("F2").Value(Variant("y"));
  auto udfs = For(item);
  EXPECT_TRUE(udfs->HasUDFsChanged());
  EXPECT_EQ(udfs->CreateUDFdata(), "\r\nUDF #$# F2#%1#%y");
  EXPECT_THAT(LogWith("HasUDFsChanged: Field:"),
              ElementsAre("clsUDFs.HasUDFsChanged: Field: F2 value: y OLD VALUE: x"));
}

TEST_F(UDFsTest, ZeroAndNoDateCountAsEmpty) {
  const auto item =
      Item({{"N", 3, Variant(0.0)}, {"D", 5, Variant(Date::NoDate())}, {"T", 1, Variant("t")}});
  auto all = For(item);
  // AllFields needs no inspection beforehand. The zero and the missing date read as empty and are
  // left out, so T alone is written.
  all->AllFields = true;
  EXPECT_EQ(all->CreateUDFdata(), "\r\nUDF #$# T#%1#%t");
  auto changed = For(item);
  // Without a mirror all three fields count as changed, and the same two empty values now go out
  // as deletions.
  EXPECT_TRUE(changed->HasUDFsChanged());
  EXPECT_EQ(changed->CreateUDFdata(),
            "\r\nUDF #$# N#%3#%@DEL@\r\nUDF #$# D#%5#%@DEL@\r\nUDF #$# T#%1#%t");
}

TEST_F(UDFsTest, ADeletionResetsByType) {
  const Date when = *os::date::ParseFixed("3/5/2024 9:05:00 AM");
  const auto item = Item({{"T", 1, Variant("t")},
                          {"N", 3, Variant(4.0)},
                          {"D", 5, Variant(when)},
                          {"Y", 6, Variant(true)},
                          {"C", 14, Variant(2.5)}});
  auto udfs = For(item);
  for (const char* line : {"T#%1#%@DEL@", "N#%3#%@DEL@", "D#%5#%@DEL@", "Y#%6#%@DEL@"})
    udfs->ImportUDFchanges(line);
  EXPECT_EQ(ValueOf(item, "T").ToString(), "");
  EXPECT_EQ(ValueOf(item, "N").ToDouble(), 0);
  EXPECT_EQ(ValueOf(item, "D").ToDate(), Date::NoDate());
  // Type 6 has no reset value, so the deletion leaves the field true.
  EXPECT_TRUE(ValueOf(item, "Y").ToBool());
}

TEST_F(UDFsTest, ReceivedLinesSetAndAddFields) {
  const auto item = Item({{"Y", 6, Variant(false)}, {"T", 1, Variant("t")}});
  auto udfs = For(item);
  udfs->ImportUDFchanges("Y#%6#%True");
  udfs->ImportUDFchanges("New#%1#%n");
  // Type 0 is refused, so no field of this name may exist afterwards.
  udfs->ImportUDFchanges("Ghost#%0#%g");
  udfs->ImportUDFchanges("T#%1#%a#%b");  // an older writer's value holding "#%"
  EXPECT_TRUE(ValueOf(item, "Y").ToBool());
  EXPECT_EQ(ValueOf(item, "New").ToString(), "n");
  EXPECT_TRUE(item.UserProperties().Find("Ghost").IsNothing());
  EXPECT_EQ(ValueOf(item, "T").ToString(), "a#%b");
}

TEST_F(UDFsTest, SeparatorsInValuesTravelAndAreNotSentAgain) {
  const auto sender = Item({{"P", 1, Variant("a#%b")}, {"Q", 1, Variant("c#$d")}});
  auto out = For(sender);
  ASSERT_TRUE(out->HasUDFsChanged());
  // Made after the inspection has already renewed the mirror; the names kept in the object are
  // enough.
  const std::string data = out->CreateUDFdata();
  EXPECT_FALSE(For(sender)->HasUDFsChanged());

  const auto receiver = Item({{"P", 1, Variant()}, {"Q", 1, Variant()}});
  auto in = For(receiver);
  for (const std::string& value : UdfValues(data)) in->ImportUDFchanges(value);
  receiver.Save();
  in->SaveUDFsInNamedProps();
  // The two separators fare differently. The blank put into "#%" stays in the received value,
  // while "#$" is whole again once the reader has taken the line apart.
  EXPECT_EQ(ValueOf(receiver, "P").ToString(), "a# %b");
  EXPECT_EQ(ValueOf(receiver, "Q").ToString(), "c#$d");
  // In the mirror "#$" inside a value is broken up as "# $", so the text still splits into two
  // values. The comparison makes the current value safe in the same way, and the next inspection
  // finds no change.
  EXPECT_EQ(Mirror(receiver), "#$a# %b#$c# $d");
  EXPECT_FALSE(For(receiver)->HasUDFsChanged());
}

TEST_F(UDFsTest, AddUDFData) {
  const auto one = Item({{"F", 1, Variant("v")}});
  std::shared_ptr<clsUDFs> udfs;
  std::string data = "Subject #$# Ann";
  // The helper is created for an item that has user fields, and its lines are appended to the data
  // already there.
  ItemGeneral::AddUDFData(g(), one, udfs, true, data);
  EXPECT_EQ(data, "Subject #$# Ann\r\nUDF #$# F#%1#%v");
  ASSERT_NE(udfs, nullptr);

  const auto none = Item({});
  std::shared_ptr<clsUDFs> unused;
  data.clear();
  // An item without user fields leaves the data empty and the pointer null.
  ItemGeneral::AddUDFData(g(), none, unused, true, data);
  EXPECT_EQ(data, "");
  EXPECT_EQ(unused, nullptr);
}

TEST_F(UDFsTest, CompareWithAnotherItem) {
  const auto mine = Item({{"F", 1, Variant("a")}, {"G", 1, Variant("x")}});
  const auto theirs = Item({{"F", 1, Variant("b")}});
  auto udfs = For(mine);
  Variant here, there;
  EXPECT_FALSE(udfs->Compare(mine.UserProperties().Find("F"), theirs, here, there));
  EXPECT_EQ(here.ToString(), "a");
  EXPECT_EQ(there.ToString(), "b");
  EXPECT_EQ(udfs->UDFtype, "UDF1");
  // The other item has no field G, which counts as no difference.
  EXPECT_TRUE(udfs->Compare(mine.UserProperties().Find("G"), theirs, here, there));
}

}  // namespace
}  // namespace tov
