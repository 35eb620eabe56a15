// The program: collects the arguments, creates the application and the main
// window with the engine on data/ beside the program, and runs the loop.
#include "first_paint_report.h"
#include "host_window.h"
#include "engine/qt_engine.h"
#include "plugins/plugin_table.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QImageReader>
#include <QSocketNotifier>
#include <QUtf8StringView>
#include <csignal>
#include <cstdio>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Arguments without the program name; one that is not UTF-8 becomes "".
std::vector<std::string> collectEntryArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const QUtf8StringView text(argv[i]);
    arguments.push_back(text.isValidUtf8() ? std::string(argv[i]) : std::string());
  }
  return arguments;
}

// SIGTERM and SIGINT close the window the way the user would, so placement
// and shut-down run as usual.
int g_signalPipe[2] = {-1, -1};

void onTerminateSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(g_signalPipe[0], &byte, 1);
}

void closeOnTerminateSignal(QWidget* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char byte;
    [[maybe_unused]] auto got = ::read(g_signalPipe[1], &byte, 1);
    if (!window->close()) return;
  });
  struct sigaction action {};
  action.sa_handler = onTerminateSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Before QApplication takes Qt's own options out of argv.
  std::vector<std::string> arguments = collectEntryArguments(argc, argv);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrel"));
  QApplication::setOrganizationName(QStringLiteral("Tavrel"));
  QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
  QApplication::setQuitOnLastWindowClosed(false);
  tavrel::FirstPaintReport::installIfAsked();

  tavrel::engine::Project project;
  project.assetsPath = "data/assets";
  project.libraryPath = "data/libapp.so";
  project.entryArguments = std::move(arguments);

  // The first text measured reads the system's font configuration and every
  // family it has, and the first image read looks through Qt's image format
  // plugins; loading the engine's library takes about as long. They go on a
  // thread of their own (both are safe to use from any thread) while the
  // library loads here; the window waits for the fonts only where it
  // measures text. Joined as main returns, before the application goes.
  const std::jthread warmUp([] {
    (void)QFontDatabase::families();
    (void)QImageReader::supportedImageFormats();
  });
  // On X, the event loop's start opens the accessibility bridge, which
  // waits on the main thread for the session bus to answer. Opened here
  // first, the bus is connected by then.
  const std::jthread sessionBus([] {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) (void)QDBusConnection::sessionBus();
  });
  auto window = std::make_unique<tavrel::HostWindow>(project, &tavrel::engine::createQtViewController,
                                                     tavrel::plugins::kPlugins);
  if (!window->CreateTopLevel(QStringLiteral("Tavrel"), QPoint(10, 10), QSize(1280, 720))) return 1;
  window->SetExitOnClose(true);
  closeOnTerminateSignal(window->window());
  const int code = app.exec();
  window.reset();
  return code;
}
