#pragma once
// The UI engine on Qt: loads the application library from the project,
// starts its entry point on the loop's first turn, hosts its root view, and
// hands plug-ins their registrars. Platform-neutral.
#include "engine/embedding.h"
#include "platform/engine_context.h"

#include <QLibrary>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

namespace tavrel::engine {

class QtEngine;

class QtView : public View {
 public:
  explicit QtView(int width, int height);
  ~QtView() override;
  NativeWindow Window() const override { return _widget; }
  void setRoot(std::unique_ptr<QWidget> root);
  void releaseRoot();

 private:
  QPointer<QWidget> _widget;
  QPointer<QWidget> _root;
};

class QtEngine : public Engine, public EngineContext {
 public:
  // `view` outlives the engine (the controller owns both).
  QtEngine(Project project, QtView* view, EntryPointFunction entry);
  ~QtEngine() override;

  // Engine
  std::optional<MessageResult> OfferTopLevelMessage(const TopLevelMessage& message) override;
  void ReloadSystemFonts() override {}
  void SetNextFrameCallback(std::function<void()> callback) override;
  void ForceRedraw() override;
  PluginRegistrar* RegistrarForPlugin(std::string_view name) override;

  // EngineContext (what the library sees)
  PluginRegistry& plugins() override { return _registry; }
  QStringList entryArguments() const override;
  QString assetsPath() const override;
  void runApp(std::unique_ptr<QWidget> root) override;
  void entryPointFailed(const QString& message) override;

  bool hasRoot() const { return _rootPlaced; }

 private:
  class Registrar;
  void _scheduleFrame();
  void _frame();

  Project _project;
  QtView* _view;
  EntryPointFunction _entry;
  PluginRegistry _registry;
  std::map<std::string, std::unique_ptr<Registrar>, std::less<>> _registrars;
  std::vector<PluginRegistrar::TopLevelDelegate> _delegates;
  std::vector<std::function<void()>> _frameCallbacks;
  bool _rootPlaced = false;
  bool _frameScheduled = false;
  std::unique_ptr<QObject> _guard;  // context object for queued calls
};

class QtViewController : public ViewController {
 public:
  QtViewController(std::unique_ptr<QtView> view, std::unique_ptr<QtEngine> engine)
      : _view(std::move(view)), _engine(std::move(engine)) {}
  ~QtViewController() override;
  Engine* engine() override { return _engine.get(); }
  View* view() override { return _view.get(); }

 private:
  std::unique_ptr<QtView> _view;
  std::unique_ptr<QtEngine> _engine;
};

// Resolves the project's paths beside the program.
std::filesystem::path resolveBesideProgram(const std::filesystem::path& path);

// Creates the engine and its view; on failure writes "Failed to create view
// controller." to standard error and gives a controller without either.
std::unique_ptr<ViewController> createQtViewController(int width, int height, const Project& project);

}  // namespace tavrel::engine
