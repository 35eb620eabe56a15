#pragma once
// The engine as the library sees it, for tests that call tavrel::main.
#include "platform/engine_context.h"

#include <QWidget>
#include <memory>

namespace tavrel::test {

class FakeEngineContext : public EngineContext {
 public:
  PluginRegistry& plugins() override { return registry; }
  QStringList entryArguments() const override { return arguments; }
  QString assetsPath() const override { return assets; }
  void runApp(std::unique_ptr<QWidget> r) override { root = std::move(r); }
  void entryPointFailed(const QString& message) override { failure = message; }

  PluginRegistry registry;
  QStringList arguments;
  QString assets;
  std::unique_ptr<QWidget> root;
  QString failure;
};

}  // namespace tavrel::test
