// The window's layer export, its estimate label and its printer settings, through the real
// window: the toolbar button, the save dialog (answered by the test), the progress dialog and
// its Cancel button, the settings dialog's edits and OK.
#include <gtest/gtest.h>
#include <zip.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "ExportCommand.h"
#include "GenStl.h"
#include "GooReader.h"
#include "Main_1F.h"
#include "PrinterSettingsDialog.h"
#include "StlFiles.h"
#include "ThreeD.h"
#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"
#include "scene/Nodes3D.h"
#include "scene/PathData.h"

namespace {

using stlfiles::Box;

// Entries of an archive: the layer images and config.ini's text.
struct tArchive {
  int layers = 0;
  std::string config;
};

tArchive ReadArchive(const std::string& path) {
  tArchive a;
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (z == nullptr) return a;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    const std::string name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    const bool layer = name.find('/') == std::string::npos && name.size() > 4 &&
                       name.substr(name.size() - 4) == ".png";
    if (layer) ++a.layers;
  }
  zip_stat_t st;
  if (zip_stat(z, "config.ini", 0, &st) == 0) {
    a.config.resize(st.size);
    zip_file_t* f = zip_fopen(z, "config.ini", 0);
    zip_fread(f, a.config.data(), a.config.size());
    zip_fclose(f);
  }
  zip_discard(z);
  return a;
}

bool Exists(const std::string& path) {
  return QFile::exists(QString::fromStdString(path));
}

class ExportCommandTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    QStandardPaths::setTestModeEnabled(true);  // the user's own profile stays untouched
    QFile::remove(QString::fromStdString(UserProfilePath()));
    files_ = std::make_unique<QTemporaryDir>();
    previousMessage_ = SetMessageHook([](const QString& text) { messages_ << text; });
    previousSave_ = SetSaveDialogHook([](const std::string& proposed, const QString& filter) {
      proposed_ = proposed;
      filter_ = filter;
      return answer_;
    });
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  static void TearDownTestSuite() {
    form_.reset();
    SetSaveDialogHook(std::move(previousSave_));
    SetMessageHook(std::move(previousMessage_));
    QFile::remove(QString::fromStdString(UserProfilePath()));
    files_.reset();
  }
  void SetUp() override { messages_.clear(); }

  static std::string Path(const QString& name) { return files_->filePath(name).toStdString(); }

  // A click on the add button with the open dialog answering file.
  static void Add(const std::string& file) {
    const TOpenDialogHook previous =
        SetOpenDialogHook([file](const QString&) { return std::optional<std::string>(file); });
    QTest::mouseClick(form_->SpeedButton4, Qt::LeftButton);
    SetOpenDialogHook(previous);
  }

  // A click on the export button with the save dialog answering file; waits for the export.
  static void Export(std::optional<std::string> file) {
    answer_ = std::move(file);
    QTest::mouseClick(form_->ExportLayersButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return !form_->Export->Exporting(); }, 120000));
  }

  static void ClickRow(int row) {
    QListWidget* list = form_->ListBox1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  // The 2 mm box, first on the plate, as the tests after the estimate's leave it (each test may
  // also run alone): added, then levelled.
  static void EnsureLevelledBox() {
    if (form_->ListBox1->count() > 0) return;
    QDir().mkpath(files_->filePath(QStringLiteral("parts")));
    stlfiles::Write(Path("parts/Box.STL"), stlfiles::Binary(Box(-5, -5, 5, 5, 5, 7)));
    Add(Path("parts/Box.STL"));
    ClickRow(0);
    QTest::mouseClick(form_->Button10, Qt::LeftButton);
  }

  // The 400,000-facet sphere on the plate with 0.02 mm layers: 2,000 layers, half a minute of
  // work.
  static void EnsureLongExport() {
    TypeLayerHeight(QStringLiteral("0.02"));
    if (!Exists(Path("sphere.stl"))) {
      WriteBinaryStl(Path("sphere.stl"), 400000);
      Add(Path("sphere.stl"));
    }
  }

  static QString Estimate() { return form_->Label13->Text(); }

  // The settings dialog as the user fills it: the layer height typed, then OK.
  static TPrinterSettingsDialog* TypeLayerHeight(const QString& text) {
    form_->ExportLayersButton->menu()->actions().front()->trigger();
    auto* dialog = form_->findChild<TPrinterSettingsDialog*>();
    if (dialog == nullptr) return nullptr;
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("layer_height"));
    edit->clear();
    QTest::keyClicks(edit, text);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return dialog;
  }

  static std::unique_ptr<TForm1> form_;
  static std::unique_ptr<QTemporaryDir> files_;
  static QStringList messages_;
  static std::optional<std::string> answer_;
  static std::string proposed_;
  static QString filter_;
  static TMessageHook previousMessage_;
  static TSaveDialogHook previousSave_;
};

std::unique_ptr<TForm1> ExportCommandTest::form_;
std::unique_ptr<QTemporaryDir> ExportCommandTest::files_;
QStringList ExportCommandTest::messages_;
std::optional<std::string> ExportCommandTest::answer_;
std::string ExportCommandTest::proposed_;
QString ExportCommandTest::filter_;
TMessageHook ExportCommandTest::previousMessage_;
TSaveDialogHook ExportCommandTest::previousSave_;

}  // namespace

// In test order: the empty plate, then a box, then more.
TEST_F(ExportCommandTest, EmptyPlateShowsZeroAndRefusesToExport) {
  EXPECT_EQ(Estimate(), QStringLiteral("Estimated printing time: 0h 00m @ 100µm"));
  proposed_.clear();
  Export(Path("none.sl1"));
  EXPECT_EQ(messages_, QStringList{QStringLiteral("There is no model on the plate to export.")});
  EXPECT_TRUE(proposed_.empty());
  EXPECT_FALSE(Exists(Path("none.sl1")));
}

// A 2 mm box standing 5 mm above the plate: 70 layers of 0.1 mm up to its top. 3 layers of
// 30 s, 4 faded ones of 25.6, 21.2, 16.8 and 12.4 s, 63 of 8 s, and per layer 6 s up, 2.4 s
// down and 1 s dark: 90 + 76 + 504 + 658 = 1328 s.
TEST_F(ExportCommandTest, EstimateFollowsAddAndLevel) {
  QDir().mkpath(files_->filePath(QStringLiteral("parts")));
  stlfiles::Write(Path("parts/Box.STL"), stlfiles::Binary(Box(-5, -5, 5, 5, 5, 7)));
  Add(Path("parts/Box.STL"));
  EXPECT_TRUE(QTest::qWaitFor([] {
    return Estimate() == QStringLiteral("Estimated printing time: 0h 22m @ 100µm");
  })) << Estimate().toStdString();
  // Levelled: 20 layers, 90 + 76 + 104 + 188 = 458 s.
  ClickRow(0);
  QTest::mouseClick(form_->Button10, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([] {
    return Estimate() == QStringLiteral("Estimated printing time: 0h 08m @ 100µm");
  })) << Estimate().toStdString();
}

TEST_F(ExportCommandTest, ExportsThroughTheDialogAndReadsBack) {
  EnsureLevelledBox();
  const std::string out = Path("parts/Box.sl1");
  Export(out);
  EXPECT_EQ(proposed_, Path("parts/Box.sl1"));  // the first model's name, in its folder
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  const tArchive a = ReadArchive(out);
  EXPECT_EQ(a.layers, 20);
  EXPECT_NE(a.config.find("numFast = 20\n"), std::string::npos) << a.config;
  EXPECT_NE(a.config.find("layerHeight = 0.1\n"), std::string::npos) << a.config;
  // A name typed without an extension gets one.
  Export(Path("second"));
  EXPECT_EQ(ReadArchive(Path("second.sl1")).layers, 20);
}

// The dialog gave a name without the extension, so it asked about another file: the one
// written is asked about before it is replaced.
TEST_F(ExportCommandTest, AnExistingArchiveIsReplacedOnlyWhenTheUserSaysSo) {
  EnsureLevelledBox();
  stlfiles::Write(Path("kept.sl1"), "the user's archive");
  QStringList questions;
  bool yes = false;
  const TQuestionHook previous = SetQuestionHook([&](const QString& text) {
    questions << text;
    return yes;
  });
  Export(Path("kept"));
  EXPECT_EQ(questions,
            QStringList{QStringLiteral("kept.sl1 already exists. Do you want to replace it?")});
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  QFile kept(QString::fromStdString(Path("kept.sl1")));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("the user's archive"));
  kept.close();
  yes = true;
  Export(Path("kept"));
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(ReadArchive(Path("kept.sl1")).layers, 20);
  // A new name, or one the dialog itself asked about, is not asked again.
  Export(Path("fresh"));
  Export(Path("kept.sl1"));
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(ReadArchive(Path("fresh.sl1")).layers, 20);
  SetQuestionHook(previous);
}

// A folder that cannot be made (its path runs through a file): the reason, and no file.
TEST_F(ExportCommandTest, FailingExportShowsItsMessageAndLeavesNoFile) {
  EnsureLevelledBox();
  stlfiles::Write(Path("plain"), "not a folder");
  const std::string out = Path("plain/job.sl1");
  Export(out);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_.front().startsWith(QStringLiteral("Cannot write")));
  EXPECT_TRUE(messages_.front().contains(QStringLiteral("plain/job.sl1")));
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(QDir(files_->filePath(QStringLiteral("plain"))).entryList(QDir::Files).size(), 0);
}

// A model moved beside the plate would give blank layers: the export says so and writes nothing.
TEST_F(ExportCommandTest, ModelBesideThePlateIsNotExported) {
  EnsureLevelledBox();
  const auto typeX = [](const char* text) {
    form_->editPX->selectAll();
    QTest::keyClick(form_->editPX, Qt::Key_Delete);
    QTest::keyClicks(form_->editPX, text);
  };
  ClickRow(0);
  typeX("500");
  QTest::mouseClick(form_->Button11, Qt::LeftButton);  // Apply
  const std::string out = Path("beside.sl1");
  Export(out);
  EXPECT_EQ(
      messages_,
      QStringList{QStringLiteral("Nothing to print: no part of any model lies on the plate")});
  EXPECT_FALSE(Exists(out));
  typeX("0");  // back on the plate for the tests after this one
  QTest::mouseClick(form_->Button6, Qt::LeftButton);  // Ok
  EXPECT_EQ(form_->ThreeDobjList.ThreeDobjVet[1].px, 0.f);
}

TEST_F(ExportCommandTest, SettingsRefuseABadValueThenSaveAndUpdateTheEstimate) {
  EnsureLevelledBox();
  TPrinterSettingsDialog* dialog = TypeLayerHeight(QStringLiteral("0"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(messages_,
            QStringList{QStringLiteral("Layer height (mm): '0' is out of range (0.001 to 10)")});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(Exists(UserProfilePath()));
  dialog->reject();
  QTest::qWait(0);

  messages_.clear();
  TypeLayerHeight(QStringLiteral("0.05"));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  EXPECT_EQ(LoadPrinterProfile(UserProfilePath()).layerHeightMm, 0.05);
  // 40 layers: 3 x 30 s, the ramp's 25.6 + 21.2 + 16.8 + 12.4 s, 33 x 8 s, and 9.4 s of moves
  // each: 90 + 76 + 264 + 376 = 806 s.
  EXPECT_TRUE(QTest::qWaitFor([] {
    return Estimate() == QStringLiteral("Estimated printing time: 0h 13m @ 50µm");
  })) << Estimate().toStdString();
  // The next start of the window takes the saved profile.
  tThreeDobjList none;
  TLabel label;
  EXPECT_EQ(TExportCommand(*form_, none, label).Profile().layerHeightMm, 0.05);
}

// The dialog's numbers are the profile file's, whatever the user's locale (this test also runs
// under de_DE, where "0,1" and "1.000" would be the locale's own): "." is the decimal
// separator, "0,05" is not a number. A preset fills the fields and its ranges hold.
TEST_F(ExportCommandTest, SettingsChooseAPresetWithNumbersInEveryLocale) {
  form_->ExportLayersButton->menu()->actions().front()->trigger();
  auto* dialog = form_->findChild<TPrinterSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  const auto field = [&](const char* key) {
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(key));
  };
  const auto type = [&](const char* key, const QString& text) {
    field(key)->clear();
    QTest::keyClicks(field(key), text);
  };
  const auto ok = [&] {
    messages_.clear();
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  };
  const int sl1 = dialog->PrinterBox->findText(QStringLiteral("Original Prusa SL1"));
  ASSERT_GT(sl1, 0);
  dialog->PrinterBox->setCurrentIndex(sl1);
  emit dialog->PrinterBox->activated(sl1);
  EXPECT_EQ(field("display_width")->text(), QStringLiteral("120.96"));
  EXPECT_EQ(field("exposure")->text(), QStringLiteral("7.5"));
  EXPECT_EQ(field("layer_height")->text(), QStringLiteral("0.05"));
  type("layer_height", QStringLiteral("0,05"));
  ok();
  EXPECT_EQ(messages_, QStringList{QStringLiteral("Layer height (mm): '0,05' is not a number")});
  type("layer_height", QStringLiteral("0.025"));
  type("exposure", QStringLiteral("0.5"));
  ok();
  EXPECT_EQ(messages_, QStringList{QStringLiteral(
                           "Exposure (s): 0.5 s is outside the range of \"Original Prusa SL1\" "
                           "(1 to 60 s)")});
  type("exposure", QStringLiteral("1.000"));
  ok();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  const tPrinterProfile saved = LoadPrinterProfile(UserProfilePath());
  EXPECT_EQ(saved.printerModel, "SL1");
  EXPECT_EQ(saved.orientation, TDisplayOrientation::portrait);
  EXPECT_EQ(saved.layerHeightMm, 0.025);
  EXPECT_EQ(saved.exposureS, 1);
  EXPECT_EQ(form_->Export->Profile(), saved);
  // The viewport outlines the SL1's lit area on the plate: 120.96 mm across, 68.04 mm deep.
  const auto extent = [] {
    float x = 0, y = 0;
    for (const TPathPoint& pt : form_->PrintableArea->Path().Points())
      x = std::max(x, std::abs(pt.Point.X)), y = std::max(y, std::abs(pt.Point.Y));
    return std::pair{x, y};
  };
  EXPECT_FLOAT_EQ(extent().first, 60.48f);
  EXPECT_FLOAT_EQ(extent().second, 34.02f);
  QTest::qWait(0);
  // Back to the plate for the tests after this one.
  form_->ExportLayersButton->menu()->actions().front()->trigger();
  dialog = form_->findChild<TPrinterSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  const int plate = dialog->PrinterBox->findText(QStringLiteral("RQ7 100 mm plate"));
  emit dialog->PrinterBox->activated(plate);
  EXPECT_EQ(field("display_width")->text(), QStringLiteral("100"));
  ok();
  EXPECT_EQ(form_->Export->Profile().printerModel, "RQ7");
  EXPECT_FLOAT_EQ(extent().first, 50);
  QTest::qWait(0);
}

// A GOO printer chosen in the settings: the save dialog offers a .goo file, the file written is
// one the format's reader accepts, and a name for the other format is refused.
TEST_F(ExportCommandTest, GooPrinterExportsAGooFile) {
  EnsureLevelledBox();
  form_->ExportLayersButton->menu()->actions().front()->trigger();
  auto* dialog = form_->findChild<TPrinterSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  const auto choose = [&](const char* name) {
    const int index = dialog->PrinterBox->findText(QString::fromLatin1(name));
    ASSERT_GT(index, 0);
    dialog->PrinterBox->setCurrentIndex(index);
    emit dialog->PrinterBox->activated(index);
  };
  const auto ok = [&] {
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QTest::qWait(0);
  };
  choose("ELEGOO Mars 4 Ultra");
  auto* height = dialog->findChild<QLineEdit*>(QStringLiteral("layer_height"));
  height->clear();
  QTest::keyClicks(height, QStringLiteral("0.5"));  // 4 layers of the 2 mm box
  ok();
  ASSERT_EQ(form_->Export->Profile().format, TFileFormat::goo);
  messages_.clear();
  Export(Path("parts/Box.goo"));
  EXPECT_EQ(proposed_, Path("parts/Box.goo"));
  EXPECT_EQ(filter_, QStringLiteral("GOO layer file|*.goo"));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  int32_t lit = 0;
  try {
    const goo::tHeader h = goo::Read(
        Path("parts/Box.goo"), [&](int32_t, const goo::tLayer&, const std::vector<uint8_t>& px) {
          lit += std::any_of(px.begin(), px.end(), [](uint8_t v) { return v == 255; });
        });
    EXPECT_EQ(h.printerName, "ELEGOO Mars 4 Ultra");
    EXPECT_EQ(h.layers, 4);
    EXPECT_EQ(h.xRes, 8520);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_EQ(lit, 4);
  Export(Path("parts/Box-2.sl1"));
  EXPECT_EQ(messages_,
            QStringList{QStringLiteral("The printer \"ELEGOO Mars 4 Ultra\" takes .goo files")});
  EXPECT_FALSE(Exists(Path("parts/Box-2.sl1")));
  // Back to the plate for the tests after this one.
  form_->ExportLayersButton->menu()->actions().front()->trigger();
  dialog = form_->findChild<TPrinterSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  choose("RQ7 100 mm plate");
  ok();
  EXPECT_EQ(form_->Export->Profile().format, TFileFormat::sl1);
}

// The user's own preset lies where rq7-slice --list-printers finds it ($XDG_CONFIG_HOME/RQ7_prj/
// printers/), whatever the program is called: the window offers it too.
TEST_F(ExportCommandTest, SettingsOfferTheUsersOwnPresetFromTheFolderTheCommandReads) {
  const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + "/RQ7_prj/printers";
  ASSERT_TRUE(QDir().mkpath(folder));
  std::ofstream((folder + "/mine.ini").toStdString()) << "printer_name = My printer\n";
  form_->ExportLayersButton->menu()->actions().front()->trigger();
  auto* dialog = form_->findChild<TPrinterSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_GE(dialog->PrinterBox->findText(QStringLiteral("My printer")), 0);
  dialog->reject();
  QFile::remove(folder + "/mine.ini");
  QTest::qWait(0);
}

// 400,000 facets at 0.02 mm: 2,000 layers, half a minute of work. Cancel stops it in well under
// a second, nothing is left, and the window exports again.
TEST_F(ExportCommandTest, CancelStopsTheExportAndLeavesNoFile) {
  EnsureLongExport();
  const std::string out = Path("sphere.sl1");
  answer_ = out;
  QTest::mouseClick(form_->ExportLayersButton, Qt::LeftButton);
  const QPointer<QProgressDialog> progress =
      form_->findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() >= 1; }, 60000));
  QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
  // Until the export has stopped the dialog stays and says so, and a command that must wait
  // for it says why it does nothing.
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->labelText(), QStringLiteral("Cancelling..."));
  EXPECT_FALSE(progress->findChild<QPushButton*>()->isEnabled());
  ASSERT_TRUE(form_->Export->Exporting());
  form_->SpeedButton4->click();
  form_->ExportLayersButton->click();
  EXPECT_EQ(messages_, QStringList(2, TExportCommand::StillExportingText()));
  messages_.clear();
  EXPECT_TRUE(QTest::qWaitFor([] { return !form_->Export->Exporting(); }, 1000));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(QDir(files_->path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files).size(), 0);
  // The progress dialog goes and nothing modal stays over the window.
  EXPECT_TRUE(QTest::qWaitFor([&] { return progress.isNull(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Closing the window mid-export stops the export and waits for its threads before the models
// they read are freed; nothing is left of the file.
TEST_F(ExportCommandTest, ClosingTheWindowStopsTheExport) {
  EnsureLongExport();
  const std::string out = Path("closing.sl1");
  answer_ = out;
  QTest::mouseClick(form_->ExportLayersButton, Qt::LeftButton);
  auto* progress = form_->findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() >= 1; }, 60000));
  form_->close();
  EXPECT_FALSE(form_->Export->Exporting());
  form_.reset();
  EXPECT_FALSE(Exists(out));
}
