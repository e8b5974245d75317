#pragma once
// One main window holding the generated sphere of the given facets, added through the add
// command and selected, for a whole benchmark run; it goes before the application does.

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "GenStl.h"
#include "Main_1F.h"
#include "controls/Dialogs.h"

inline TForm1& BigModelWindow(int32_t facets) {
  static QTemporaryDir dir;
  static std::unique_ptr<TForm1> form;
  if (form) return *form;
  qAddPostRoutine([] { form.reset(); });
  const std::string file = dir.filePath(QStringLiteral("big.stl")).toStdString();
  WriteBinaryStl(file, facets);
  form = std::make_unique<TForm1>();
  form->show();
  const TOpenDialogHook previous =
      SetOpenDialogHook([&](const QString&) { return std::optional<std::string>(file); });
  form->SpeedButton4Click(nullptr);
  SetOpenDialogHook(previous);
  form->ListBox1->setCurrentRow(0);
  form->ListBox1Click(nullptr);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  return *form;
}
