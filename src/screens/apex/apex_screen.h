#pragma once
// The Apex tab: the connection picker and its status line, the code editor,
// the toolbar (Run, clipboard, saved scripts) and the output panel with the
// answer of the last run. The script text and the run's outcome live in the
// shared ApexController, so they survive tab switches; the tab keeps only
// its view state.
#include "screens/workspace/workspace_tab.h"

#include <QFrame>
#include <QString>
#include <optional>

class QPlainTextEdit;

namespace tavrel {

class ApexController;
class SavedApexController;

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

class ApexScreen : public WorkspaceTab {
  Q_OBJECT
 public:
  static constexpr double kTopShare = 0.65;
  static constexpr int kMinOutputHeight = 120;

  explicit ApexScreen(Services& services, QWidget* parent = nullptr);
  ~ApexScreen() override;

  // View state, for tests.
  const std::optional<QString>& loadedScriptId() const { return _loadedId; }

 private:
  QWidget* _buildToolbar(QWidget* parent);
  void _rebuild() override;
  void _storeText(const QString& text) override;
  void _run() override;
  SavedItemsController& _savedItems() const override;
  SavedItemTexts _savedItemTexts() const override;
  // A script of a connection makes that connection the active one.
  QCoro::Task<> _itemLoaded(SavedItem script) override;

  ApexController& _apex;
  SavedApexController& _savedScripts;

  // Widgets.
  ApexOutputPanel* _output = nullptr;
};

}  // namespace tavrel
