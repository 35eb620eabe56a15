// Object Compare of two describes of 2,000 fields (about 6.7 MB each) on
// the real screen against two fake orgs: the loop's longest block from the
// click on Compare until the Summary and Details cards are on screen.
#include "ui_waits.h"

#include "event_wait.h"
#include "screens/compare/compare_screen.h"
#include "support/org_pair_fixture.h"
#include "widgets/connection_picker.h"

#include <QComboBox>
#include <QToolButton>

namespace {

using namespace tavrel;
using namespace tavrel::test;

// Each side has 2,000 fields: the first 1,950 share names across sides, and the last 50 are named
// per side so that they never match.
constexpr int kFields = 2000;
constexpr int kOwnFields = 50;  // of the 2,000, found on one side only
constexpr int kPicklistEntries = 20;

// A field as a real describe holds it, with a picklist.
Json describeField(const QString& name, int index, bool sideB) {
  // Each field gets 20 picklist entries, and each entry's value and label carry the field's name.
  Json picklist = Json::array();
  for (int i = 0; i < kPicklistEntries; ++i) {
    const std::string value = "Value " + std::to_string(i) + " of " + ss(name);
    // B lists the entries in the other order (no difference) and, for every
    // 25th field, one entry turns inactive.
    const bool active = !(sideB && index % 25 == 0 && i == 3);
    picklist.push_back({{"active", active}, {"defaultValue", i == 0}, {"label", value}, {"validFor", nullptr},
                        {"value", value}});
  }
  if (sideB) std::reverse(picklist.begin(), picklist.end());
  // On side B, every 10th index gets a changed label. Among the 1,950 shared fields that is 195,
  // for example Field_0020__c, and the inactive entry from above falls on 78 of them.
  const std::string label = ss(name) + (sideB && index % 10 == 0 ? " (renamed)" : "");
  // restrictedPicklist follows the index parity on both sides alike, so it is never a difference.
  return FakeQueryOrg::field(
      name, "picklist",
      {{"label", label},
       {"length", 255},
       {"byteLength", 765},
       {"precision", 0},
       {"scale", 0},
       {"digits", 0},
       {"aggregatable", true},
       {"autoNumber", false},
       {"calculated", false},
       {"calculatedFormula", nullptr},
       {"cascadeDelete", false},
       {"caseSensitive", false},
       {"controllerName", nullptr},
       {"custom", true},
       {"defaultValue", nullptr},
       {"defaultValueFormula", nullptr},
       {"defaultedOnCreate", false},
       {"dependentPicklist", false},
       {"deprecatedAndHidden", false},
       {"encrypted", false},
       {"filterable", true},
       {"groupable", true},
       {"htmlFormatted", false},
       {"idLookup", false},
       {"inlineHelpText", "Help for " + ss(name) + ": pick the value that describes the record best; ask the "
                          "administrator of the org when none of them fits."},
       {"nameField", false},
       {"permissionable", true},
       {"restrictedPicklist", index % 2 == 0},
       {"sortable", true},
       {"soapType", "xsd:string"},
       {"unique", false},
       {"picklistValues", std::move(picklist)}});
}

// Shared names are zero-padded to four digits, so index 7 gives Field_0007__c on both sides. Own
// fields restart their index at 0, so they also get labels renamed on B.
Json describeFields(bool sideB) {
  Json fields = Json::array();
  for (int i = 0; i < kFields - kOwnFields; ++i)
    fields.push_back(describeField(QStringLiteral("Field_%1__c").arg(i, 4, 10, QLatin1Char('0')), i, sideB));
  for (int i = 0; i < kOwnFields; ++i)
    fields.push_back(describeField(QStringLiteral("Only%1_%2__c").arg(sideB ? "B" : "A").arg(i), i, sideB));
  return fields;
}

// setCurrentIndex does not emit activated, so the signal is sent by hand to make the screen react
// as it would to a user's choice.
void pick(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  Q_EMIT combo->activated(index);
}

// findChild gives null until the cards exist, so the null checks come before isVisible.
bool cardsShown(const CompareScreen& screen) {
  const auto* summary = screen.findChild<QWidget*>(QStringLiteral("compareSummary"));
  const auto* details = screen.findChild<QWidget*>(QStringLiteral("compareDetails"));
  return screen.result() && summary && details && summary->isVisible() && details->isVisible();
}

std::vector<ui_waits::Span> compareTwoLargeDescribes() {
  // These are static so the two describes are built only on the first call, and building them
  // stays outside every measured span.
  static const Json fieldsA = describeFields(false);
  static const Json fieldsB = describeFields(true);
  OrgPairFixture<CompareScreen> f;
  f.orgA.setSObjects({{"Big__c", true}});
  f.orgA.setDescribeFields("Big__c", fieldsA);
  f.orgB.setDescribeFields("Big__c", fieldsB);
  CompareScreen& screen = f.show();
  pick(screen.pickers()->pickerA()->comboBox(), screen.pickers()->pickerA()->comboBox()->findData("A"));
  pick(screen.pickers()->pickerB()->comboBox(), screen.pickers()->pickerB()->comboBox()->findData("B"));
  f.find<QToolButton>("compareLoad")->click();
  // Picking item 0 needs the object list to have arrived, or the item picker would still be empty.
  waitUntil([&] { return !screen.loadingObjects() && !screen.sObjectNames().isEmpty(); });
  pick(f.find<QComboBox>("compareItemPicker"), 0);
  // Settling first keeps the setup's pending events out of the measured block.
  f.settle();

  std::vector<ui_waits::Span> spans;
  // The span runs from the Compare click until the result exists and both cards are visible.
  spans.push_back(ui_waits::measure(
      QStringLiteral("compare 2,000 fields"), [&] { f.find<QToolButton>("compareRun")->click(); },
      [&] { return cardsShown(screen); }));
  return spans;
}

const ui_waits::Register reg(QStringLiteral("compare"), compareTwoLargeDescribes);

}  // namespace
