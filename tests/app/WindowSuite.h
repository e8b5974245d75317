#pragma once
// One real main window per test suite, shown on screen, with its message boxes recorded and its
// open dialog answered by the test; STL fixtures go to a folder of the suite's own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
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

// An axis-aligned box of the given corners as 12 facets, outward normals.
inline std::vector<stlfiles::Facet> Box(float x0, float y0, float z0, float x1, float y1,
                                        float z1) {
  using stlfiles::Facet;
  const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
  const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
  std::vector<Facet> facets;
  for (int q = 0; q < 6; ++q) {
    const int* k = quads[q];
    const int t[2][3] = {{k[0], k[1], k[2]}, {k[0], k[2], k[3]}};
    for (const auto& v : t) {
      Facet f{};
      for (int a = 0; a < 3; ++a) f.n[a] = normals[q][a];
      for (int corner = 0; corner < 3; ++corner)
        for (int a = 0; a < 3; ++a) f.v[3 * corner + a] = c[v[corner]][a];
      facets.push_back(f);
    }
  }
  return facets;
}
