/*
 * WorkspaceScreen builds on WorkspaceTab. It supplies the plain-text editor, keeps the results
 * widget the caller's builder returns, and adds raw-JSON, format and unformat toolbar icons, a
 * row-height menu and an export menu. After each rebuild, _finishRebuild sets those controls,
 * creates or removes a spinner and shows or hides the error row, then hands on to WorkspaceTab.
 * The row height is read from preferences at start-up and written back on each choice. Deletion
 * hands _resultsRefusal to the deletion flow, and opening a link checks it first; both run their
 * dialogs detached and log failures.
 */
#include "screens/workspace/workspace_screen.h"

#include "core/detached.h"
#include "core/errors.h"
#include "net/http_client.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "results/record_links.h"
#include "results_view/record_deletion.h"
#include "screens/workspace/workspace_controls.h"
#include "services/services.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "widgets/alert.h"
#include "widgets/queued_rebuild.h"
#include "widgets/saved_item_dialogs.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>
#include <cmath>

namespace tavrel {

namespace {

QFont monospaceFont() {
  QFont font;
  // Tries the listed families in order; the style hint falls back to any monospace font.
  font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Menlo"), QStringLiteral("Monaco"),
                    QStringLiteral("Courier New"), QStringLiteral("Courier"), QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  return font;
}

// The height of the first `maxRows` rows as the document laid them out. A row
// with glyphs from a fallback font (Japanese beside Latin text) stands taller
// than the editor font's spacing, so rows are measured, not counted.
qreal laidOutRowsHeight(const QPlainTextEdit& editor, int maxRows) {
  const QTextDocument* document = editor.document();
  const QAbstractTextDocumentLayout* layout = document->documentLayout();
  qreal height = 0;
  int rows = 0;
  for (QTextBlock block = document->begin(); block.isValid() && rows < maxRows; block = block.next()) {
    // Hidden blocks add neither height nor rows.
    if (!block.isVisible()) continue;
    // Asking for the block's rectangle lays the block out if it is not yet.
    const qreal blockHeight = layout->blockBoundingRect(block).height();
    const QTextLayout* lines = block.layout();
    const int count = lines->lineCount();
    // A block whose lines all fit adds its full laid-out height.
    if (rows + count <= maxRows) {
      height += blockHeight;
      rows += count;
    } else {
      // Otherwise the height is added only down to the bottom of the last allowed line. With 10
      // allowed, blocks of 4 and 3 lines fill 7, so a 5-line block adds up to the bottom of its
      // line at index 2 and the count stops at 10.
      const QTextLine last = lines->lineAt(maxRows - rows - 1);
      height += last.y() + last.height();
      rows = maxRows;
    }
  }
  // With no visible rows the result is one line of the editor font, so the editor never collapses
  // to zero height.
  return rows > 0 ? height : QFontMetricsF(editor.font()).lineSpacing();
}

WorkspaceTabTexts tabTexts(const WorkspaceScreenTexts& texts) {
  WorkspaceTabTexts t;
  t.title = texts.title;
  t.namePrefix = texts.namePrefix;
  t.editButtonText = texts.editButtonText;
  // The edit button's object name and the hide button's text and name are the same for every
  // workspace screen; the rest comes from the screen's texts.
  t.editButtonName = QStringLiteral("editButton");
  t.hideButtonText = QStringLiteral("Hide controls");
  t.hideButtonName = QStringLiteral("hideControlsButton");
  t.loadTooltip = texts.loadTooltip;
  return t;
}

}  // namespace

// Fixed metrics: 12 px below the edit button and 12 px around the editor; the share and the
// results minimum come from the class constants.
WorkspaceScreen::WorkspaceScreen(Services& services, WorkspaceScreenTexts texts, QWidget* parent)
    : WorkspaceTab(services, tabTexts(texts),
                   WorkspaceTabMetrics{.controlsShare = kControlsShare,
                                       .minBelowHeight = kMinResultsHeight,
                                       .gapBelowEdit = 12,
                                       .editorInset = 12},
                   parent),
      _texts(std::move(texts)) {
  // The toolbar icons and both menus exist from construction, before any rebuild sets their state.
  _rawJsonButton = namedToolbarIcon("rawJsonButton", QStringLiteral("data_object"), [this] { _showRawJson(); },
                                    QStringLiteral("Raw JSON"));
  _formatButton = namedToolbarIcon("formatButton", QStringLiteral("auto_fix_high"), [this] { _format(true); },
                                   QStringLiteral("Format"));
  _unformatButton = namedToolbarIcon("unformatButton", QStringLiteral("format_clear"), [this] { _format(false); },
                                     QStringLiteral("Unformat"));
  _rowHeightButton = new RowHeightMenuButton;
  // A pick from the menu is applied, rebuilt and saved through _chooseRowHeight.
  connect(_rowHeightButton, &RowHeightMenuButton::chosen, this, &WorkspaceScreen::_chooseRowHeight);
  _exportMenu = new ExportMenu;
}

WorkspaceScreen::~WorkspaceScreen() = default;

// ---- building ---------------------------------------------------------------

void WorkspaceScreen::_buildUi(const QString& text, const PartBuilder& toolbar, const PartBuilder& results) {
  const auto editor = [this](QWidget* parent) {
    auto* editor = new QPlainTextEdit(parent);
    editor->setObjectName(_texts.namePrefix + QStringLiteral("Editor"));
    styleWorkspaceEditor(editor, _texts.editorHint);
    // No document margin, so the editor's height is the rows' height plus the slack added in
    // _updateEditorHeight.
    editor->document()->setDocumentMargin(0);
    return editor;
  };
  // The results builder is wrapped so the widget it returns is kept in _resultsArea, which
  // exporting later uses.
  WorkspaceTab::_buildUi(text, editor, toolbar, [this, &results](QWidget* parent) {
    _resultsArea = results(parent);
    return _resultsArea;
  });
}

void WorkspaceScreen::_buildStatusRows(QVBoxLayout* block) {
  const QString& prefix = _texts.namePrefix;
  // 12 px between the controls above and the spinner row.
  block->addSpacing(12);
  // The row stays empty until a request runs; _finishRebuild fills and clears it.
  _spinnerRow = new QWidget(block->parentWidget());
  _spinnerRow->setObjectName(prefix + QStringLiteral("SpinnerRow"));
  auto* spinnerLayout = new QHBoxLayout(_spinnerRow);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  block->addWidget(_spinnerRow);

  QVBoxLayout* errorRow = spacedRow(block, 8);
  _errorLabel = new QLabel(errorRow->parentWidget());
  _errorLabel->setObjectName(prefix + QStringLiteral("Error"));
  _errorLabel->setTextFormat(Qt::PlainText);
  _errorLabel->setWordWrap(true);
  _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (_texts.monospaceError) _errorLabel->setFont(monospaceFont());
  theme::setTextColor(_errorLabel, theme::error);
  errorRow->addWidget(_errorLabel);
  // _errorRow is the spacedRow box, so hiding it hides the 8 px gap along with the label.
  _errorRow = errorRow->parentWidget();
  _errorRow->setObjectName(prefix + QStringLiteral("ErrorRow"));
}

void WorkspaceScreen::_startUp() {
  // The stored row height is read before the first rebuild, so the first results already use it.
  _loadRowHeight();
  _rebuild();
}

// ---- updating ---------------------------------------------------------------

void WorkspaceScreen::_finishRebuild(const RebuildFlags& flags, bool canRun, bool hasRows, bool running,
                                     bool hasRawJson, bool hasSavedItems, const std::optional<QString>& error) {
  _rawJsonButton->setEnabled(hasRawJson);
  _rowHeightButton->setCurrent(_rowHeight);
  // Export needs both a connection and rows.
  _exportMenu->setExportEnabled(flags.hasConnection && hasRows);

  // The spinner animates on a timer: it exists only while a request runs.
  if (running && !_spinner) {
    _spinner = new Spinner;
    _spinner->setObjectName(_texts.namePrefix + QStringLiteral("Spinner"));
    _spinnerRow->layout()->addWidget(_spinner);
    _spinnerRow->layout()->setAlignment(_spinner, Qt::AlignHCenter);
  } else if (!running && _spinner) {
    _spinner->hide();
    _spinner->deleteLater();
    _spinner = nullptr;
  }
  _spinnerRow->setVisible(running);
  // The text changes only when there is an error; without one the row is hidden and keeps its last
  // text out of sight.
  if (error) _errorLabel->setText(*error);
  _errorRow->setVisible(error.has_value());

  // The base tab's part runs last, after this screen's controls are set.
  WorkspaceTab::_finishRebuild(canRun, hasSavedItems, hasRows);
}

void WorkspaceScreen::_updateTextDependent() {
  WorkspaceTab::_updateTextDependent();
  // Whitespace-only text counts as empty and disables format and unformat.
  const bool hasText = !_editor->toPlainText().trimmed().isEmpty();
  _formatButton->setEnabled(hasText);
  _unformatButton->setEnabled(hasText);
}

void WorkspaceScreen::_updateEditorHeight() {
  // Wrapped rows count as lines; the slack keeps the editor from scrolling
  // by a rounding.
  const int height = static_cast<int>(std::ceil(laidOutRowsHeight(*_editor, kEditorMaxLines))) + 4;
  // For example, rows measuring 83.2 px give 84 + 4 = 88. setFixedHeight is skipped when height
  // and minimum already match, which spares a relayout.
  if (_editor->height() != height || _editor->minimumHeight() != height) _editor->setFixedHeight(height);
}

// ---- row height -------------------------------------------------------------

void WorkspaceScreen::_loadRowHeight() {
  std::optional<double> stored;
  try {
    stored = _services.preferences().getDouble(_texts.rowHeightKey);
  } catch (...) {
    // A failed read leaves stored empty, so the current row height stays.
    qWarning().noquote() << "Reading the row height failed:" << currentErrorText();
  }
  // Only a value saneRowHeight returns is applied, and a rebuild is queued to show it.
  if (const auto height = saneRowHeight(stored)) {
    _rowHeight = *height;
    _rebuilder->schedule();
  }
}

void WorkspaceScreen::_saveRowHeight(double height) {
  try {
    _services.preferences().setDouble(_texts.rowHeightKey, height);
  } catch (...) {
    // The choice still applies for this run; it is only not remembered.
    qWarning().noquote() << "Saving the row height failed:" << currentErrorText();
  }
}

void WorkspaceScreen::_chooseRowHeight(double height) {
  // Applied and shown before saving, so a failing save never holds back the change.
  _rowHeight = height;
  _rebuild();
  _saveRowHeight(height);
}

// ---- editor -----------------------------------------------------------------

void WorkspaceScreen::_format(bool pretty) {
  // The editor text is replaced with its pretty or compact form, then the rebuild refreshes
  // everything that depends on it.
  _replaceEditorText(_formatted(_editor->toPlainText(), pretty), true);
  _rebuild();
}

// ---- exporting and record actions -------------------------------------------

void WorkspaceScreen::_export(ExportFormat format, QStringList columns, Rows rows, const QString& baseName,
                              const QString& sheetName) {
  ExportRequest request;
  request.format = format;
  request.columns = std::move(columns);
  request.rows = std::move(rows);
  request.baseName = baseName;
  request.sheetName = sheetName;
  // The file-dialog plugin is looked up at call time and passed on as found, with the export menu
  // and the results area.
  startDetached(exportResultRows(this, _services.plugins().find<FileDialogs>(), std::move(request), _exportMenu,
                                 _resultsArea),
                logFailure("Export failed:"));
}

void WorkspaceScreen::_deleteRecord(Row record) {
  RecordDeletionContext context;
  context.view = this;
  context.client = &_services.get<HttpClient>();
  // The callbacks hold only these pointers and a QPointer, never the screen itself.
  AuthController* auth = &_auth;
  ConnectionsController* connections = &_connections;
  QPointer<WorkspaceScreen> self(this);
  // Tokens are read each time the callback runs, not copied now.
  context.tokens = [auth] { return auth->tokens; };
  context.activeApiVersion = [connections]() -> std::optional<QString> {
    const auto active = connections->active();
    if (!active) return std::nullopt;
    // The active connection's API version, trimmed, or none when no connection is active.
    return active->apiVersion.trimmed();
  };
  // A tab that is gone cannot vouch for its rows: refuse (it shows nothing).
  context.refusal = [self]() -> std::optional<QString> {
    if (!self) return QString();
    return self->_resultsRefusal();
  };
  // A deletion reported after the screen is gone is dropped.
  context.onDeleted = [self](const QString& id) {
    if (self) self->_recordDeleted(id);
  };
  startDetached(deleteRecordWithConfirmation(std::move(context), std::move(record)), logFailure("Delete failed:"));
}

std::optional<QString> WorkspaceScreen::_resultsRefusal() const {
  try {
    // Only a StateError becomes a message; other exceptions go on to the caller.
    _checkResultsConnection();
    return std::nullopt;
  } catch (const StateError& refused) {
    return refused.message();
  }
}

void WorkspaceScreen::_openResultLink(const std::optional<QUrl>& uri) {
  // Without a link there is nothing to do.
  if (!uri) return;
  if (const auto refused = _resultsRefusal()) {
    startDetached(showAlert(this, QStringLiteral("Cannot open record"), *refused), logFailure("Alert failed:"));
    return;
  }
  try {
    // Without a launcher plugin the link is quietly not opened.
    if (UrlLauncher* launcher = _services.plugins().find<UrlLauncher>()) launcher->openUrl(*uri);
  } catch (...) {
    // Links fail silently, whatever the launcher does.
    qWarning().noquote() << "Opening a link failed:" << currentErrorText();
  }
}

void WorkspaceScreen::_openRecordInSalesforce(Row record) {
  // Needs both a record and sign-in tokens, from which the record's link is made; otherwise
  // nothing happens.
  if (!record || !_auth.tokens) return;
  _openResultLink(salesforceRecordUri(*record, *_auth.tokens));
}

void WorkspaceScreen::_openRecordIdInSalesforce(QString id) {
  // Needs sign-in tokens to make the link from the id; otherwise nothing happens.
  if (!_auth.tokens) return;
  _openResultLink(salesforceRecordIdUri(id, *_auth.tokens));
}

}  // namespace tavrel
