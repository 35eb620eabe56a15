// The program: creates the application and its window and loads the
// application library from data/ beside the program.
#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrel"));
  QApplication::setOrganizationName(QStringLiteral("Tavrel"));
  QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

  QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app")));
  if (!library.load()) {
    std::fprintf(stderr, "Failed to create view controller.\n");
    return 1;
  }
  QWidget window;
  window.setWindowTitle(QStringLiteral("Tavrel"));
  window.resize(1280, 720);
  window.show();
  return app.exec();
}
