#pragma once
// The 48 x 48 toolbar pictures, drawn once at run time.

#include <QPixmap>

QPixmap AddModelIcon();
QPixmap LayersIcon();
QPixmap SettingsIcon();
// A layer stack with an arrow out of it: export the layers.
QPixmap ExportLayersIcon();
