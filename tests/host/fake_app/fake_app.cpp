// A stand-in for libapp.so: what it does is picked by TAVREL_FAKE_APP.
//   ok         puts a labelled root view in place
//   fail       reports a failure before the UI starts
//   maximize   shows and maximises the window itself, then the root view
//   close      puts the root view in place, then closes the window
//   args       prints the entry arguments, one per line, then closes
#include "platform/engine_context.h"
#include "platform/plugin_registry.h"
#include "platform/window_manager.h"

#include <QLabel>
#include <QTimer>
#include <cstdio>

extern "C" __attribute__((visibility("default"))) void tavrel_entry_main(tavrel::EngineContext* context) {
  const QByteArray mode = qgetenv("TAVREL_FAKE_APP");
  if (mode == "fail") {
    context->entryPointFailed(QStringLiteral("fake start-up failed"));
    return;
  }
  if (mode == "maximize") {
    auto& wm = context->plugins().require<tavrel::WindowManager>();
    wm.waitUntilReadyToShow(tavrel::WindowOptions{}, [&wm] {
      wm.show();
      wm.maximize();
    });
  }
  if (mode == "args") {
    for (const QString& a : context->entryArguments()) std::printf("arg:%s\n", a.toUtf8().constData());
    std::fflush(stdout);
  }
  auto root = std::make_unique<QLabel>(QStringLiteral("fake app"));
  root->setObjectName(QStringLiteral("fakeRoot"));
  QLabel* label = root.get();
  context->runApp(std::move(root));
  if (mode == "close" || mode == "args") {
    QTimer::singleShot(300, label, [label] { label->window()->close(); });
  }
}
