// The support settings dialog under a locale that writes decimals with a comma and groups
// thousands with a point: its numbers keep the settings file's "." both ways, OK refuses a bad
// value with a message and stays open, and saves what it takes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "CLocaleScope.h"
#include "SupportSettingsDialog.h"
#include "SupportSettingsFile.h"
#include "controls/Forms.h"

namespace {

// Runs a real dialog against a settings file in a temporary folder, with the German locale set as
// Qt's default and in the global format settings. SetUp builds and shows the dialog with default
// settings and collects message boxes and accepted settings through callbacks. The tests then
// drive it as a user would, typing into fields found by object name and clicking OK. They compare
// the messages, the accepted copy and the file on disk. The locale, format settings and message
// hook are process-wide, so TearDown must replace them before another test runs.
class SupportSettingsDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(german_);
    saved_ = FormatSettings;
    FormatSettings = LocaleFormatSettings(german_);
    previous_ = SetMessageHook([this](const QString& text) { messages_ << text; });
    path_ = dir_.filePath(QStringLiteral("supports.ini")).toStdString();
    dialog_ = std::make_unique<TSupportSettingsDialog>(nullptr, tSupportSettings{}, path_,
                                                       [this](const tSupportSettings& s) {
                                                         accepted_ = s;
                                                         ++acceptedCount_;
                                                       });
    dialog_->show();
  }
  void TearDown() override {
    // Destroyed first, while the message hook and the format settings it was built under are still
    // in place.
    dialog_.reset();
    SetMessageHook(std::move(previous_));
    FormatSettings = saved_;
    QLocale::setDefault(QLocale::c());
  }
  QLineEdit* Field(const char* name) { return dialog_->findChild<QLineEdit*>(name); }
  void Type(const char* name, const QString& text) {
    // keyClicks inserts into the existing text, so the field is emptied first; an empty text
    // leaves it blank.
    Field(name)->clear();
    QTest::keyClicks(Field(name), text);
  }
  void Ok() {
    // Drops earlier messages, so a test sees just those of this click.
    messages_.clear();
    dialog_->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  }

  const CLocaleScope cLocale_{"de_DE.UTF-8"};
  const QLocale german_{QLocale::German, QLocale::Germany};
  TFormatSettings saved_;
  TMessageHook previous_;
  QTemporaryDir dir_;
  std::string path_;
  std::unique_ptr<TSupportSettingsDialog> dialog_;
  QStringList messages_;
  tSupportSettings accepted_;
  int acceptedCount_ = 0;
};

TEST_F(SupportSettingsDialogTest, ShowsAndReadsNumbersWithAPointInEveryLocale) {
  EXPECT_EQ(Field("density")->text(), QStringLiteral("1"));
  EXPECT_EQ(Field("tip_diameter")->text(), QStringLiteral("0.4"));
  EXPECT_EQ(Field("elevation")->text(), QStringLiteral("5"));
  EXPECT_EQ(Field("pad_thickness")->text(), QStringLiteral("1"));
  EXPECT_TRUE(dialog_->PadBox->isChecked());
  // Read the German way the point would group thousands, making this 1500; the test expects 1.5.
  Type("density", QStringLiteral("1.500"));
  Type("tip_diameter", QStringLiteral("0.350"));
  Type("elevation", QStringLiteral("2.5"));
  Type("pad_thickness", QStringLiteral("0.250"));
  dialog_->PadBox->setChecked(false);
  Ok();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  EXPECT_FALSE(dialog_->isVisible());
  ASSERT_EQ(acceptedCount_, 1);
  const tSupportSettings saved = LoadSupportSettings(path_);
  // The file and the callback's copy must agree, so both go through the same checks.
  for (const tSupportSettings& s : {saved, accepted_}) {
    EXPECT_EQ(s.density, 1.5);
    EXPECT_EQ(s.tipDiameterMm, 0.35);
    EXPECT_EQ(s.elevationMm, 2.5);
    EXPECT_EQ(s.padThicknessMm, 0.25);
    EXPECT_FALSE(s.pad);
    EXPECT_EQ(s.columnDiameterMm, tSupportSettings{}.columnDiameterMm);  // not shown, kept
  }
}

TEST_F(SupportSettingsDialogTest, OkRefusesABadValueAndStaysOpen) {
  struct tCase {
    const char* field;
    const char* text;
    const char* message;
  };
  // Text that fails to parse is quoted as typed, while a parsed number outside its limits is named
  // with its range. A tip of 1 is refused against the default column diameter of 0.8.
  const tCase cases[] = {
      {"elevation", "50", "Elevation 50 mm is out of range (0 to 30 mm)"},
      {"elevation", "2,5", "Elevation (mm): '2,5' is not a number"},
      {"density", "0.1", "Support density 0.1 is out of range (0.2 to 4)"},
      {"density", "1.000,5", "Density: '1.000,5' is not a number"},
      {"tip_diameter", "", "Tip diameter (mm): '' is not a number"},
      {"tip_diameter", "1", "Tip diameter 1 mm is larger than the column diameter 0.8 mm"},
      {"pad_thickness", "6", "Pad thickness 6 mm is out of range (0.2 to 5 mm)"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.text);
    const QString before = Field(c.field)->text();
    Type(c.field, QString::fromLatin1(c.text));
    Ok();
    EXPECT_EQ(messages_, QStringList{QString::fromLatin1(c.message)});
    EXPECT_TRUE(dialog_->isVisible());
    // One dialog serves every row, so the good value goes back; otherwise this row's bad value
    // would still be there at the next OK.
    Type(c.field, before);
  }
  EXPECT_EQ(acceptedCount_, 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path_)));
}

}  // namespace
