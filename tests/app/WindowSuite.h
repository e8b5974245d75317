#pragma once
// One real main window per test suite, shown on screen, with its message boxes recorded and its
// open dialog answered by the test; STL fixtures go to a folder of the suite's own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Main_1F.h"
#include "StlFiles.h"
#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "viewport/CameraView.h"
#include "viewport/Viewport3D.h"

// Tests read the window's private navigation state through this friend.
class TForm1Access {
 public:
  static float MoveZoomFactor(const TForm1& f) { return f.MoveZoomFactor; }
  static bool MouseDown(const TForm1& f) { return f.MouseDown; }
  static TPointF MousePoint(const TForm1& f) { return f.MousePoint; }
  // No press held, and a pointer position no press can give.
  static void ResetPress(TForm1& f) {
    f.myOnMouseDown(-1, -1);
    f.myOnMouseUp();
  }
};

template <class Suite>
class WindowSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As the program does at start: numbers are grouped the user's way.
    FormatSettings = LocaleFormatSettings(QLocale::system());
    files_ = std::make_unique<QTemporaryDir>();
    previousMessageHook_ = SetMessageHook([](const QString& text) { messages_ << text; });
    previousDialogHook_ = SetOpenDialogHook([](const QString& filter) {
      ++dialogs_;
      lastFilter_ = filter;
      return answer_;
    });
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  static void TearDownTestSuite() {
    form_.reset();
    SetOpenDialogHook(std::move(previousDialogHook_));
    SetMessageHook(std::move(previousMessageHook_));
    files_.reset();
  }
  void SetUp() override { messages_.clear(); }

  TForm1& Form() { return *form_; }

  // Writes an STL fixture into the suite's folder (a sub-folder when the name has one).
  static std::string Fixture(const QString& name, const std::string& bytes) {
    const QString path = files_->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    stlfiles::Write(path.toStdString(), bytes);
    return path.toStdString();
  }
  static std::string PathOf(const QString& name) { return files_->filePath(name).toStdString(); }

  tThreeDobj& Obj(int i) { return form_->ThreeDobjList.ThreeDobjVet[i]; }
  // A click on a row of the object list, which selects its model.
  static void ClickRow(int row) {
    QListWidget* list = form_->ListBox1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }
  // Replaces an edit's text as typed keys would.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // Deletes every model and forgets the undo steps, so a test starts from an empty plate.
  void ClearPlate() {
    while (form_->ThreeDobjList.length > 1) {
      ClickRow(0);
      QTest::mouseClick(form_->Button7, Qt::LeftButton);
    }
    form_->History.Clear();
  }

  // The pixel of the viewport that shows a point of the scene.
  static QPoint PixelOf(QVector3D p) {
    TViewport3D* v = form_->Viewport3D1;
    const TCameraView view = CameraViewOf(form_->Camera1, float(v->width()) / float(v->height()));
    const QVector3D ndc = (view.Projection * view.View).map(p);
    return {qRound((ndc.x() + 1) / 2 * v->width()), qRound((1 - ndc.y()) / 2 * v->height())};
  }

  // A left drag from the viewport's left edge, by pixels upwards (negative: down).
  static void DragUp(int pixels) {
    TViewport3D* v = form_->Viewport3D1;
    const QPoint from(4, v->height() / 2 + pixels / 2);
    QTest::mousePress(v, Qt::LeftButton, {}, from);
    QTest::mouseMove(v, from - QPoint(0, pixels));
    QTest::mouseRelease(v, Qt::LeftButton, {}, from - QPoint(0, pixels));
  }

  // A click on the add button with the dialog answering file (nothing: cancelled).
  void ClickAdd(std::optional<std::string> file) {
    answer_ = std::move(file);
    QTest::mouseClick(form_->SpeedButton4, Qt::LeftButton);
  }

  static std::unique_ptr<TForm1> form_;
  static QStringList messages_;
  static int dialogs_;
  static QString lastFilter_;
  static std::optional<std::string> answer_;

 private:
  static std::unique_ptr<QTemporaryDir> files_;
  static TMessageHook previousMessageHook_;
  static TOpenDialogHook previousDialogHook_;
};

template <class S>
std::unique_ptr<TForm1> WindowSuite<S>::form_;
template <class S>
QStringList WindowSuite<S>::messages_;
template <class S>
int WindowSuite<S>::dialogs_ = 0;
template <class S>
QString WindowSuite<S>::lastFilter_;
template <class S>
std::optional<std::string> WindowSuite<S>::answer_;
template <class S>
std::unique_ptr<QTemporaryDir> WindowSuite<S>::files_;
template <class S>
TMessageHook WindowSuite<S>::previousMessageHook_;
template <class S>
TOpenDialogHook WindowSuite<S>::previousDialogHook_;
