#pragma once
// The three 48 x 48 toolbar pictures, drawn once at run time.

#include <QPixmap>

QPixmap AddModelIcon();
QPixmap LayersIcon();
QPixmap SettingsIcon();
