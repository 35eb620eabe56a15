/*
 * Builds the Schema tab: a connection picker, an sObject name field beside a toolbar band, an
 * error line, and a card that switches between a placeholder label and the star diagram. The tab's
 * state lives in plain fields: the connection id, the object names, the chosen object, the
 * describe, the error and two loading flags. Every handler or load changes those fields and then
 * calls _rebuild, which pushes the whole state into the widgets. Two coroutine loads fetch the
 * object list and the describe through SchemaRequests, and each load is numbered so that an older
 * answer cannot overwrite a newer one. A QueuedRebuild reruns _didChangeDependencies and _rebuild
 * when the connections or auth controllers notify.
 */
#include "screens/schema/schema_screen.h"

#include "auth/token_store.h"
#include "core/detached.h"
#include "core/errors.h"
#include "net/http_client.h"
#include "look/icons.h"
#include "platform/file_dialogs.h"
#include "platform/image_clipboard.h"
#include "platform/plugin_registry.h"
#include "schema_view/star_diagram_view.h"
#include "services/services.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "state/org_access.h"
#include "widgets/breakpoint_line.h"
#include "widgets/connection_picker.h"
#include "widgets/page_pieces.h"
#include "widgets/queued_rebuild.h"
#include "widgets/screen_title.h"
#include "widgets/sobject_name_field.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// The loads catch and show their own failures: what reaches the log is a slip.
constexpr const char* kSchemaObjectsLoadFailed = "Loading objects failed:";

// No text, or only the white space QString::trimmed cuts.
bool isMissingOrTrimsEmpty(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// One Export menu entry: value is the key that exportAs matches, label is the menu text, and
// background and format are handed to the diagram's exportDiagram.
struct ExportEntry {
  const char* value;
  const char* label;
  DiagramExportBackground background;
  DiagramExportFormat format;
};
// The array order is the menu order, and exportAs looks values up in this same table, so adding an
// export means adding one line here.
constexpr ExportEntry kExportEntries[] = {
    {"png_transparent", "PNG (.png) - Transparent", DiagramExportBackground::transparent, DiagramExportFormat::png},
    {"png_white", "PNG (.png) - White background", DiagramExportBackground::white, DiagramExportFormat::png},
    {"jpg_white", "JPEG (.jpg) - White background", DiagramExportBackground::white, DiagramExportFormat::jpg},
};

}  // namespace

// Builds the column from top to bottom, then runs _didChangeDependencies and _rebuild once
// directly so the widgets match the starting state right after construction.
SchemaScreen::SchemaScreen(Services& services, QWidget* parent)
    : QWidget(parent),
      _connections(services.get<ConnectionsController>()),
      _auth(services.get<AuthController>()),
      _health(services.get<ConnectionHealthController>()),
      _requests(new SchemaRequests(_connections, _auth, services.get<TokenStore>(), services.get<HttpClient>(), this)) {
  setObjectName(QStringLiteral("schemaScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(new ScreenTitle(QStringLiteral("Schema")));

  _picker = new ConnectionPicker(_connections, _auth, _health, ConnectionPicker::Mode::explicitChoice);
  _picker->setObjectName(QStringLiteral("schemaConnectionPicker"));
  QComboBox* combo = _picker->comboBox();
  combo->setFrame(false);
  // Long names are cut with an ellipsis instead of widening the picker.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The combo reserves room for about eight characters, and the Ignored horizontal policy lets the
  // layout size it without regard to its size hint.
  combo->setMinimumContentsLength(8);
  combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* connectionField = new LabelledField(QStringLiteral("Connection"), _picker);
  connectionField->setObjectName(QStringLiteral("schemaConnectionField"));
  column->addWidget(connectionField);
  // Every pick counts, also of the connection already chosen.
  connect(combo, &QComboBox::activated, this, [this, combo](int index) {
    // An item whose data converts to an empty string is ignored, so it never resets the tab's
    // state.
    const QString id = combo->itemData(index).toString();
    // _chooseConnection resets and reloads even when the id equals the current one, so picking the
    // same connection again fetches a fresh object list.
    if (!id.isEmpty()) _chooseConnection(id);
  });

  _objectField = new SObjectNameField;
  auto* objectBox = new LabelledField(QStringLiteral("sObject"), _objectField);
  objectBox->setObjectName(QStringLiteral("schemaObjectField"));
  objectBox->setMaximumWidth(kObjectFieldMaxWidth);
  objectBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Typing only updates the text and may drop the current selection; a tap can start a lazy list
  // load; a choice starts the describe.
  connect(_objectField, &SObjectNameField::edited, this, &SchemaScreen::_typed);
  connect(_objectField, &SObjectNameField::tapped, this, &SchemaScreen::_tapped);
  connect(_objectField, &SObjectNameField::chosen, this, &SchemaScreen::_chooseObject);
  // _buildToolbarBand runs here, so _autoFit, _copy, _export, _describeSpinner and _hint all exist
  // before the first _rebuild at the end of the constructor.
  _objectLine = new BreakpointLine(objectBox, 1, _buildToolbarBand(), 0, kObjectLineBreakpoint);
  _objectLine->setObjectName(QStringLiteral("schemaObjectLine"));
  column->addWidget(_objectLine);

  _errorLabel = errorLine(QStringLiteral("schemaError"));
  column->addWidget(_errorLabel);

  // _rebuild shows _diagram when a describe is held and _placeholder otherwise.
  _card = new QStackedWidget;
  _placeholder = new QLabel;
  _placeholder->setObjectName(QStringLiteral("schemaPlaceholder"));
  _placeholder->setAlignment(Qt::AlignCenter);
  _card->addWidget(_placeholder);
  _diagram = new StarDiagramView;
  _diagram->setObjectName(QStringLiteral("schemaDiagram"));
  _diagram->setPlugins(services.plugins().find<FileDialogs>(), services.plugins().find<ImageClipboard>());
  // Fields dialogs opened from the diagram go through _openFieldsDialog, so their describes come
  // from this screen's SchemaRequests.
  _diagram->setFieldsDialogHook([this](const QString& sobject) { _openFieldsDialog(sobject); });
  _card->addWidget(_diagram);
  QFrame* card = cardFrame(_card);
  card->setObjectName(QStringLiteral("schemaCard"));
  column->addWidget(card, 1);

  // Both steps run on each queued notification: first adopt a connection and maybe schedule the
  // list load, then refresh the widgets.
  _rebuilder = new QueuedRebuild(this, [this] {
    _didChangeDependencies();
    _rebuild();
  });
  _rebuilder->listenTo(&_connections);
  _rebuilder->listenTo(&_auth);
  _didChangeDependencies();
  _rebuild();
}

SchemaScreen::~SchemaScreen() = default;

// Runs any queued rebuild and then always does one more _rebuild, so the widgets match the fields
// when this returns.
void SchemaScreen::rebuildNow() {
  _rebuilder->flush();
  _rebuild();
}

QWidget* SchemaScreen::_buildToolbarBand() {
  _autoFit = toolbarIcon(
      QStringLiteral("fit_screen"),
      [this] {
        // _rebuild also disables this button without a describe; the check here keeps the action
        // harmless if it fires anyway.
        if (_describe) _diagram->fitToViewNow();
      },
      QStringLiteral("Auto-fit"));
  _autoFit->setObjectName(QStringLiteral("schemaAutoFit"));
  _copy = toolbarIcon(
      QStringLiteral("content_copy"),
      [this] {
        // The copy runs detached, and a failure only reaches the log with the "Copy failed:"
        // prefix.
        if (_describe) startDetached(_diagram->copyDiagramToClipboard(), logFailure("Copy failed:"));
      },
      QStringLiteral("Copy"));
  _copy->setObjectName(QStringLiteral("schemaCopy"));

  _export = new QToolButton;
  _export->setObjectName(QStringLiteral("schemaExport"));
  _export->setIcon(icons::icon(QStringLiteral("download"), theme::onSurfaceVariant, kToolbarIconSize));
  _export->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
  _export->setToolTip(QStringLiteral("Export"));
  _export->setAccessibleName(QStringLiteral("Export"));
  _export->setAutoRaise(true);
  // With InstantPopup, a click opens the menu directly, because the button has no default action
  // of its own.
  _export->setPopupMode(QToolButton::InstantPopup);
  _export->setStyleSheet(theme::menuButtonStyle());
  auto* menu = new QMenu(_export);
  menu->setObjectName(QStringLiteral("schemaExportItems"));
  // Each menu entry calls exportAs with its table value, which is the same path that callers of
  // exportAs take.
  for (const ExportEntry& entry : kExportEntries) {
    QAction* action = menu->addAction(QString::fromUtf8(entry.label));
    const QString value = QString::fromLatin1(entry.value);
    action->setData(value);
    connect(action, &QAction::triggered, this, [this, value] { exportAs(value); });
  }
  _export->setMenu(menu);

  auto* separator = new QFrame;
  // A 1×24 vertical divider between Copy and Export inside the group frame.
  separator->setFixedSize(1, 24);
  separator->setStyleSheet(theme::dividerStyle(theme::cssRgba(theme::outlineVariant, 0.8)));
  QFrame* group = toolbarGroup({_copy, separator, _export});

  // Holds the spinner while the describe loads; it is made and deleted with
  // the load, so no timer runs in between.
  _describeSpinner = new QWidget;
  _describeSpinner->setObjectName(QStringLiteral("schemaDescribeSpinner"));
  _describeSpinner->setFixedSize(22, 22);
  // The layout is created with _describeSpinner as its parent, so the layout() calls here and in
  // _rebuild return it.
  new QHBoxLayout(_describeSpinner);
  _describeSpinner->layout()->setContentsMargins(0, 0, 0, 0);

  // _rebuild shows this hint only while the current id matches no known connection.
  _hint = new QLabel(QStringLiteral("Select a connection to start."));
  _hint->setObjectName(QStringLiteral("schemaHint"));
  QFont small = _hint->font();
  small.setPixelSize(theme::kBodySmallPx);
  _hint->setFont(small);
  _hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));

  QFrame* band = toolbarStrip({_autoFit, group, _describeSpinner, _hint});
  band->setObjectName(QStringLiteral("schemaToolbar"));
  return band;
}

// ---- building -----------------------------------------------------------------

void SchemaScreen::_rebuild() {
  // _pickerShows remembers the id last pushed to the picker, so setSelectedId runs only when the
  // tab's choice changes and not on every rebuild.
  if (_connectionId != _pickerShows) {
    _pickerShows = _connectionId;
    // An id no connection has shows the picker's hint.
    if (_connectionId) _picker->setSelectedId(*_connectionId);
  }

  // The list, the loading state and the text are pushed on every rebuild, so the field always
  // mirrors the fields of this screen.
  _objectField->setNames(_sObjectNames);
  _objectField->setLoading(_loadingSObjects);
  _objectField->showText(_sObjectText);

  // Export is not disabled here; exportAs makes its own check for a selected object and a
  // describe.
  _autoFit->setEnabled(_describe.has_value());
  _copy->setEnabled(_describe.has_value());
  QLayout* spinnerBox = _describeSpinner->layout();
  auto* spinner = _describeSpinner->findChild<Spinner*>();
  // findChild returns the spinner made by an earlier rebuild, so repeated rebuilds during one load
  // keep a single spinner.
  if (_loadingDescribe && !spinner) {
    spinner = new Spinner;
    spinner->setFixedSize(22, 22);
    spinnerBox->addWidget(spinner);
  } else if (!_loadingDescribe && spinner) {
    delete spinner;
  }
  _describeSpinner->setVisible(_loadingDescribe);
  _hint->setVisible(!connectionById(_connections, _connectionId));

  _errorLabel->setVisible(_error.has_value());
  _errorLabel->setText(_error.value_or(QString()));

  if (_describe) {
    // For example, the first describe raises _describeVersion to 1 while _shownDescribeVersion is
    // 0, so setDiagram runs; later rebuilds see 1 == 1 and do not hand the same describe to the
    // diagram again.
    if (_shownDescribeVersion != _describeVersion) {
      _shownDescribeVersion = _describeVersion;
      _diagram->setDiagram(_describe->name, *_describe);
    }
    _card->setCurrentWidget(_diagram);
  } else {
    // Without a describe, a chosen object reads as loading, and no choice asks for one.
    _placeholder->setText(_selectedSObject ? QStringLiteral("Loading schema…")
                                           : QStringLiteral("Select an sObject to view its schema."));
    _card->setCurrentWidget(_placeholder);
  }
}

// ---- the connection -----------------------------------------------------------

void SchemaScreen::_didChangeDependencies() {
  // The active connection is adopted only while the tab has no connection of its own; after that,
  // changes to the active connection do not replace the tab's choice.
  if (!_connectionId) {
    const std::optional<SalesforceConnection> active = _connections.active();
    if (!active) return;
    _connectionId = active->id;
  }
  // Once _sObjectsLoadScheduled is set, this method never schedules again, so later notifications
  // leave reloading to _chooseConnection and _tapped.
  if (_sObjectsLoadScheduled || isMissingOrTrimsEmpty(_connectionId) || _loadingSObjects) return;
  _sObjectsLoadScheduled = true;
  // When names are already present, the flag is still set but no load starts.
  if (!_sObjectNames.isEmpty()) return;
  // Outside the notification that brought the connection, as a microtask.
  QTimer::singleShot(0, this, [this] { startDetached(_loadSObjects(), logFailure(kSchemaObjectsLoadFailed)); });
}

// Choosing a connection drops the object names, the selection, the describe, the typed text, the
// error and the describes kept for dialogs, then starts a new list load.
void SchemaScreen::_chooseConnection(const QString& id) {
  _connectionId = id;
  _sObjectNames.clear();
  _selectedSObject.reset();
  _describe.reset();
  _sObjectText.clear();
  _error.reset();
  _requests->forgetDescribes();
  _rebuild();
  startDetached(_loadSObjects(), logFailure(kSchemaObjectsLoadFailed));
}

// The QPointer tells whether the screen still exists after the await; the raw this would dangle.
QCoro::Task<> SchemaScreen::_loadSObjects() {
  QPointer<SchemaScreen> self(this);
  // Without a usable connection id, only the error line changes; the loading flag and the list
  // stay as they were.
  if (isMissingOrTrimsEmpty(_connectionId)) {
    _error = QString::fromLatin1(SchemaRequests::kSelectConnectionFirst);
    _rebuild();
    co_return;
  }
  const QString connectionId = *_connectionId;
  // For example, a load for A takes generation 1, and choosing B starts generation 2; when A's
  // answer arrives, 1 != 2, so it returns without touching the loading flag, which B's load clears
  // later.
  const quint64 generation = ++_listGeneration;
  _loadingSObjects = true;
  _error.reset();
  // The old list is cleared, so names from a previous connection are not offered while the load
  // runs.
  _sObjectNames.clear();
  _rebuild();

  std::optional<QStringList> names;
  QString failure;
  // A thrown failure is kept as text and shown in the error line instead of leaving the coroutine.
  try {
    names = co_await _requests->objectNames(connectionId);
  } catch (...) {
    failure = currentErrorText();
  }
  if (!self) co_return;
  // A list or failure for a choice that has changed since is dropped.
  if (generation != _listGeneration) co_return;
  // The answer is stored only if the tab's connection id still equals the one the request was made
  // for; the loading flag is cleared in either case.
  if (_connectionId == connectionId) {
    if (names) {
      _sObjectNames = *names;
    } else {
      _error = failure;
    }
  }
  _loadingSObjects = false;
  _rebuild();
}

// ---- the object -----------------------------------------------------------------

void SchemaScreen::_typed(const QString& text) {
  _sObjectText = text;
  if (_selectedSObject && text.trimmed() != *_selectedSObject) {
    _selectedSObject.reset();
    _describe.reset();
    _rebuild();
  }
}

// Loads the list on a tap only when nothing is loading and the list is empty, for example after a
// failed load.
void SchemaScreen::_tapped() {
  if (!_loadingSObjects && _sObjectNames.isEmpty())
    startDetached(_loadSObjects(), logFailure(kSchemaObjectsLoadFailed));
}

// Choosing an object puts its name in the text, clears the old describe and error, and starts the
// describe load at once.
void SchemaScreen::_chooseObject(const QString& name) {
  _selectedSObject = name;
  _sObjectText = name;
  _describe.reset();
  _error.reset();
  _rebuild();
  startDetached(_loadDescribe(), logFailure("Loading the object's fields failed:"));
}

// An empty selection returns silently. The connection must also be found in the controller,
// because the request needs the full connection and not only its id.
QCoro::Task<> SchemaScreen::_loadDescribe() {
  QPointer<SchemaScreen> self(this);
  if (isMissingOrTrimsEmpty(_selectedSObject)) co_return;
  if (isMissingOrTrimsEmpty(_connectionId)) {
    _error = QString::fromLatin1(SchemaRequests::kSelectConnectionFirst);
    _rebuild();
    co_return;
  }
  const std::optional<SalesforceConnection> connection = connectionById(_connections, _connectionId);
  if (!connection) {
    _error = QString::fromLatin1(SchemaRequests::kConnectionNotFound);
    _rebuild();
    co_return;
  }
  const QString connectionId = connection->id;
  const QString objectName = *_selectedSObject;
  // Numbered like the list load; only the latest describe load applies its answer and clears
  // _loadingDescribe.
  const quint64 generation = ++_describeGeneration;
  _loadingDescribe = true;
  _error.reset();
  // Clearing the describe first makes _rebuild show the placeholder while this load runs.
  _describe.reset();
  _rebuild();

  std::optional<SObjectDescribe> describe;
  QString failure;
  try {
    describe = co_await _requests->describe(*connection, objectName);
  } catch (...) {
    failure = currentErrorText();
  }
  if (!self) co_return;
  if (generation != _describeGeneration) co_return;
  // A describe for an object or connection no longer chosen is dropped.
  if (_connectionId == connectionId && _selectedSObject == objectName) {
    if (describe) {
      _describe = std::move(describe);
      // Raising the version makes the next _rebuild hand this describe to the diagram.
      ++_describeVersion;
    } else {
      _error = failure;
    }
  }
  _loadingDescribe = false;
  _rebuild();
}

// The connection id is read at each call, so a dialog's later loads follow the tab's current
// connection.
QCoro::Task<SObjectDescribe> SchemaScreen::loadDescribeForObject(QString name) {
  return _requests->describeForDialog(_connectionId, std::move(name));
}

void SchemaScreen::_openFieldsDialog(const QString& sobject) {
  // The loader captures this, so every describe the dialog asks for goes through
  // loadDescribeForObject.
  auto loader = [this](QString name) { return loadDescribeForObject(std::move(name)); };
  startDetached(showFieldsDialog(this, sobject, loader), logFailure("Fields dialog failed:"));
}

// Does nothing without a selected object and a describe, or for a value that is not in
// kExportEntries; the trimmed object name is passed to exportDiagram.
void SchemaScreen::exportAs(const QString& value) {
  if (isMissingOrTrimsEmpty(_selectedSObject) || !_describe) return;
  for (const ExportEntry& entry : kExportEntries) {
    if (value == QLatin1String(entry.value))
      startDetached(_diagram->exportDiagram(entry.background, entry.format, _selectedSObject->trimmed()),
                    logFailure("Export failed:"));
  }
}

}  // namespace tavrel
