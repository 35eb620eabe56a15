/*
 * Implements the engine contract with Qt widgets. createQtViewController resolves the library
 * beside the program, loads its entry symbol, and builds a QtView and a QtEngine that a
 * QtViewController owns. The engine calls the entry point on a later turn of the event loop, after
 * the host has registered its plug-ins. The library hands its root widget back through runApp,
 * which places it in the view and schedules a frame. Each frame delivers pending layout requests,
 * then runs the queued frame callbacks.
 */
#include "engine/qt_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

namespace tavrel::engine {

namespace {

void writeError(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

// The library is never unloaded: its statics and Qt metatypes outlive the
// engine. A QLibrary that goes leaves what it loaded loaded, and the hint keeps
// Qt's own clean-up at exit from closing it too.
EntryPointFunction loadEntryPointForGood(const QString& path, const std::string& symbol) {
  QLibrary library(path);
  library.setLoadHints(QLibrary::PreventUnloadHint);
  if (!library.load()) {
    writeError(library.errorString());
    return nullptr;
  }
  // resolve gives null when the symbol is missing, and the caller treats that like a failed load.
  return reinterpret_cast<EntryPointFunction>(library.resolve(symbol.c_str()));
}

}  // namespace

std::filesystem::path resolveBesideProgram(const std::filesystem::path& path) {
  if (path.is_absolute()) return path;
  const std::filesystem::path dir(QCoreApplication::applicationDirPath().toStdString());
  // For example, "assets" with the program in /opt/app/bin becomes /opt/app/bin/assets.
  return dir / path;
}

// ---- View ------------------------------------------------------------------

QtView::QtView(int width, int height) : _widget(new QWidget) {
  _widget->setObjectName(QStringLiteral("engineView"));
  _widget->resize(width, height);
  auto* layout = new QVBoxLayout(_widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

QtView::~QtView() {
  // The root goes first, then the container it sits in.
  releaseRoot();
  delete _widget.data();
}

void QtView::setRoot(std::unique_ptr<QWidget> root) {
  releaseRoot();
  // The layout makes _widget the root's parent, so _root only tracks it. An earlier root is
  // deleted first, so one root at most sits in the layout.
  _root = root.release();
  _widget->layout()->addWidget(_root);
}

// Deleting a null pointer does nothing, so this is harmless when no root was set.
void QtView::releaseRoot() { delete _root.data(); }

// ---- Registrar -------------------------------------------------------------

class QtEngine::Registrar : public PluginRegistrar {
 public:
  explicit Registrar(QtEngine& engine) : _engine(engine) {}
  // Every registrar reaches the same engine, so all plug-ins share one registry, view and delegate
  // list.
  PluginRegistry& registry() override { return _engine._registry; }
  View* view() override { return _engine._view; }
  void addTopLevelDelegate(TopLevelDelegate delegate) override { _engine._delegates.push_back(std::move(delegate)); }

 private:
  QtEngine& _engine;
};

// ---- Engine ----------------------------------------------------------------

QtEngine::QtEngine(Project project, QtView* view, EntryPointFunction entry)
    : _project(std::move(project)), _view(view), _entry(entry), _guard(std::make_unique<QObject>()) {
  // Never inside create: the host registers the plug-ins after create returns.
  QTimer::singleShot(0, _guard.get(), [this] {
    if (_entry) _entry(this);
  });
}

QtEngine::~QtEngine() {
  _guard.reset();
  // The library's widgets go before the plug-ins they may still call.
  if (_view) _view->releaseRoot();
  _delegates.clear();
  _registry.clear();
}

std::optional<MessageResult> QtEngine::OfferTopLevelMessage(const TopLevelMessage& message) {
  // Delegates are asked in the order they were added; the first to give a result wins and the rest
  // are not asked.
  for (const auto& delegate : _delegates)
    if (auto result = delegate(message)) return result;
  return std::nullopt;
}

void QtEngine::SetNextFrameCallback(std::function<void()> callback) {
  _frameCallbacks.push_back(std::move(callback));
  // Before runApp places the root, callbacks only queue; runApp schedules the frame that runs
  // them.
  if (_rootPlaced) _scheduleFrame();
}

void QtEngine::ForceRedraw() {
  // Window() is null when the view has no widget.
  if (_view && _view->Window()) _view->Window()->update();
}

PluginRegistrar* QtEngine::RegistrarForPlugin(std::string_view name) {
  auto it = _registrars.find(name);
  // One registrar per name, made on first request and reused after; it lives as long as the
  // engine.
  if (it == _registrars.end()) it = _registrars.emplace(std::string(name), std::make_unique<Registrar>(*this)).first;
  return it->second.get();
}

QStringList QtEngine::entryArguments() const {
  QStringList list;
  for (const std::string& a : _project.entryArguments) list.append(QString::fromStdString(a));
  return list;
}

QString QtEngine::assetsPath() const {
  return QString::fromStdString(resolveBesideProgram(_project.assetsPath).string());
}

void QtEngine::runApp(std::unique_ptr<QWidget> root) {
  _view->setRoot(std::move(root));
  _rootPlaced = true;
  _scheduleFrame();
}

void QtEngine::entryPointFailed(const QString& message) {
  // A hidden window and a loop that never ends would be all that is left.
  writeError(message);
  // The event loop then returns 1.
  QCoreApplication::exit(1);
}

void QtEngine::_scheduleFrame() {
  // Several requests in one turn fold into a single frame.
  if (_frameScheduled) return;
  _frameScheduled = true;
  // A hidden window never paints: the frame is the root in place and laid out.
  QTimer::singleShot(0, _guard.get(), [this] { _frame(); });
}

void QtEngine::_frame() {
  _frameScheduled = false;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Taking the list first means a callback that asks for the next frame lands in a new list and a
  // new frame, not this one.
  auto callbacks = std::move(_frameCallbacks);
  _frameCallbacks.clear();
  for (auto& callback : callbacks) callback();
}

QtViewController::~QtViewController() {
  // The engine goes first because its destructor still calls the view's releaseRoot.
  _engine.reset();
  _view.reset();
}

std::unique_ptr<ViewController> createQtViewController(int width, int height, const Project& project) {
  const QString libraryPath = QString::fromStdString(resolveBesideProgram(project.libraryPath).string());
  // An empty entry point becomes "main", giving the prefix followed by "main".
  const std::string symbol =
      std::string(kEntryPointPrefix) + (project.entryPoint.empty() ? std::string("main") : project.entryPoint);
  const EntryPointFunction entry = loadEntryPointForGood(libraryPath, symbol);
  if (!entry) {
    writeError(QStringLiteral("Failed to create view controller."));
    // A controller with neither engine nor view, which the contract allows.
    return std::make_unique<QtViewController>(nullptr, nullptr);
  }
  auto view = std::make_unique<QtView>(width, height);
  auto engine = std::make_unique<QtEngine>(project, view.get(), entry);
  return std::make_unique<QtViewController>(std::move(view), std::move(engine));
}

}  // namespace tavrel::engine
