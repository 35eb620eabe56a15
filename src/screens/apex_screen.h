#pragma once
// The Apex tab: the connection picker and its status line, the code editor,
// the toolbar (Run, clipboard, saved scripts) and the output panel with the
// answer of the last run. The script text and the run's outcome live in the
// shared ApexController, so they survive tab switches; the tab keeps only
// its view state.
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ApexScreenTests;
class SavedScriptsTests;

namespace tavrel {

class ApexCodeEditor;
class ApexController;
class AuthController;
class ConnectionHealthController;
class ConnectionPicker;
class ConnectionsController;
class ControlsFold;
class QueuedRebuild;
class SavedApexController;
class Services;
struct SavedItemTexts;

// The texts of the Apex tab's saved-script dialogs.
SavedItemTexts savedScriptTexts();

// Shows the last run's outcome; follows ApexController on its own.
class ApexOutputPanel : public QFrame {
  Q_OBJECT
 public:
  explicit ApexOutputPanel(ApexController& apex, QWidget* parent = nullptr);

  QString text() const;
  // "Running…", the error (re-indented when it is JSON), the answer as
  // indented JSON in the org's key order, or the hint before any run.
  static QString textFor(const ApexController& apex);
  // A trimmed text starting with "{" or "[" that decodes is given back
  // indented by two spaces; anything else unchanged.
  static QString prettyJsonIfPossible(const QString& text);

 private:
  void _update();

  ApexController& _apex;
  QPlainTextEdit* _view;
};

class ApexScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNarrowWidth = 600;
  static constexpr int kCappedHeight = 520;
  static constexpr int kTightHeight = 420;
  static constexpr double kTopShare = 0.65;
  static constexpr int kFoldMs = 150;
  static constexpr int kMinOutputHeight = 120;

  explicit ApexScreen(Services& services, QWidget* parent = nullptr);
  ~ApexScreen() override;

  // View state, for tests.
  bool editorExpanded() const { return _editorExpanded; }
  bool isNarrow() const { return _isNarrow; }
  const std::optional<QString>& loadedScriptId() const { return _loadedScriptId; }
  bool isFoldAnimating() const;
  // Runs a pending rebuild now.
  void rebuildNow();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ::ApexScreenTests;
  friend class ::SavedScriptsTests;

  void _buildUi();
  QWidget* _buildToolbar();
  void _rebuild();
  void _relayout();
  void _updateTextDependent();
  void _setEditorExpanded(bool expanded);
  void _applyFold(bool animate);

  void _onEditorTextChanged();
  void _copySelectionOrAll();
  void _cutSelectionOrAll();
  void _pasteAtSelection();
  void _run();

  QCoro::Task<> _loadDialog();
  QCoro::Task<> _saveAsDialog();
  QCoro::Task<> _saveExisting();
  QCoro::Task<> _makeActive(QString connectionId);

  Services& _services;
  ConnectionsController& _connections;
  AuthController& _auth;
  ApexController& _apex;
  SavedApexController& _savedScripts;
  ConnectionHealthController& _health;
  QueuedRebuild* _rebuilder = nullptr;

  // View state.
  std::optional<QString> _loadedScriptId;
  bool _editorExpanded = true;
  bool _isNarrow = false;

  // Widgets.
  QVBoxLayout* _outer = nullptr;
  QScrollArea* _topScroll = nullptr;
  QWidget* _topContent = nullptr;
  QWidget* _editScriptRow = nullptr;
  QPushButton* _editScriptButton = nullptr;
  QWidget* _controlsBlock = nullptr;
  ControlsFold* _fold = nullptr;
  ConnectionPicker* _picker = nullptr;
  QLabel* _statusLine = nullptr;
  QFrame* _editorBox = nullptr;
  ApexCodeEditor* _editor = nullptr;
  QToolButton* _runButton = nullptr;
  QToolButton* _copyButton = nullptr;
  QToolButton* _cutButton = nullptr;
  QToolButton* _pasteButton = nullptr;
  QToolButton* _saveButton = nullptr;
  QToolButton* _saveAsButton = nullptr;
  QToolButton* _loadScriptButton = nullptr;
  QWidget* _hideEditorRow = nullptr;
  ApexOutputPanel* _output = nullptr;
};

}  // namespace tavrel
