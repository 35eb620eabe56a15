// The peer of the start-up bench: a bare Qt Widgets window of the program's
// size with one label, reporting its first paint the way the program does.
#include "first_paint_report.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tavrel::FirstPaintReport::installIfAsked();
  QWidget window;
  window.setObjectName(QStringLiteral("minimalWindow"));
  window.setWindowTitle(QStringLiteral("Minimal"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("A bare Qt Widgets window")));
  window.resize(1280, 720);
  window.show();
  return app.exec();
}
