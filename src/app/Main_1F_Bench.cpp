// The tool panel's two slicing test-bench buttons of the main window.
#include "Main_1F.h"

void TForm1::Button2Click(QObject*) {}
void TForm1::Button4Click(QObject*) {}
