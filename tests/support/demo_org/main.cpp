// tavrel_demo_org: the demo org as a program, for trying Tavrel without a
// Salesforce org (scripts/demo starts it).
#include "support/demo_org/demo_org.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tavrel_demo_org"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("A stand-in Salesforce org with a built-in data set, serving on 127.0.0.1."));
  parser.addHelpOption();
  const QCommandLineOption portOption(
      QStringLiteral("port"),
      QStringLiteral("Port to listen on (default %1).").arg(tavrel::demo::DemoOrg::kDefaultPort),
      QStringLiteral("port"), QString::number(tavrel::demo::DemoOrg::kDefaultPort));
  parser.addOption(portOption);
  const QCommandLineOption sandboxOption(
      QStringLiteral("sandbox"), QStringLiteral("Serve the sandbox variant: its permission sets grant a little differently."));
  parser.addOption(sandboxOption);
  parser.process(app);

  bool ok = false;
  const uint port = parser.value(portOption).toUInt(&ok);
  if (!ok || port == 0 || port > 65535) {
    std::fprintf(stderr, "tavrel_demo_org: the port must be a number from 1 to 65535\n");
    return 2;
  }
  tavrel::demo::DemoOrg org(static_cast<quint16>(port), parser.isSet(sandboxOption)
                                                            ? tavrel::demo::DemoVariant::sandbox
                                                            : tavrel::demo::DemoVariant::production);
  if (!org.isListening()) {
    std::fprintf(stderr, "tavrel_demo_org: cannot listen on 127.0.0.1:%u (is the port in use?)\n", port);
    return 1;
  }
  std::printf("Demo org listening on %s (login host %s, client id %s)\n", qPrintable(org.baseUrl()),
              qPrintable(org.baseUrl()), tavrel::demo::DemoOrg::kClientId);
  std::fflush(stdout);
  return app.exec();
}
