/*
 * The Import tab's widget: a connection field, a wrapping row with the target object field, the
 * CSV button and the file's path, an error line, and three cards in an area that switches between
 * a wide page and a scrolling stacked page by width. All state is in the ImportModel; a
 * QueuedRebuild listens to the model, connections, auth and saved mappings and calls _rebuild,
 * which pushes that state into the widgets and gives the mapping card its run-enabled flag and
 * reason. Each choice resets the model fields that depend on it inside a Batch, then starts a
 * detached coroutine. Object-list and describe loads are numbered so a stale answer is dropped.
 */
#include "screens/import/import_screen.h"

#include "auth/token_store.h"
#include "core/detached.h"
#include "core/errors.h"
#include "net/http_client.h"
#include "core/json.h"
#include "import/csv_reader.h"
#include "import/saved_field_mappings.h"
#include "look/icons.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "screens/import/import_mapping_card.h"
#include "screens/import/import_preview_card.h"
#include "screens/import/import_results_card.h"
#include "screens/workspace/workspace_controls.h"
#include "services/services.h"
#include "soql/query_service.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "state/org_access.h"
#include "widgets/alert.h"
#include "widgets/connection_picker.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/page_pieces.h"
#include "widgets/queued_rebuild.h"
#include "widgets/screen_title.h"
#include "widgets/snack_bar.h"
#include "widgets/sobject_name_field.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace tavrel {

namespace {

// Upper bound for the elided CSV path label; the flow row can give it less.
constexpr int kPathMaxWidth = 520;
// Used twice: as the object field's preferred width and as its labelled box's maximum width, so
// the box never grows past what the field asks for.
constexpr int kSObjectFieldWidth = 280;
// The loads catch and show their own failures: what reaches the log is a slip.
constexpr const char* kImportObjectsLoadFailed = "Loading objects failed:";

// The cards' area: tells its owner its width on every resize.
class CardsArea : public QWidget {
 public:
  // May be empty; it is called only when set, after the base class has handled the resize.
  std::function<void(int)> onWidth;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (onWidth) onWidth(event->size().width());
  }
};

// A card of the tab: a rounded panel whose layout starts with its title.
QFrame* card(const QString& title, const QString& objectName) {
  auto* frame = new QFrame;
  frame->setObjectName(objectName);
  frame->setProperty("importRole", QStringLiteral("card"));
  frame->setStyleSheet(theme::cardStyle(QStringLiteral("QFrame[importRole=\"card\"]"),
                                        theme::surfaceContainerLow.name(), theme::outlineVariant.name()));
  // Vertical policy Ignored keeps the card's own height hint from driving the layout: the wide
  // page's stretch factors or the stacked page's fixed heights decide it.
  frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(8);
  // The title's object name derives from the card's, e.g. "importPreviewCard" gives
  // "importPreviewCardTitle".
  QLabel* heading = plainLabel(title, objectName + QStringLiteral("Title"), LabelText::appOwn);
  theme::setFontRole(heading, theme::FontRole::titleMedium, QFont::Bold);
  // The title is always the layout's first item; the card builders append their content after it
  // with stretch 1.
  column->addWidget(heading, 0, Qt::AlignTop);
  return frame;
}

}  // namespace

// The initializers depend on member order: _org comes before _model and _run, so the pointers into
// _org and the model handed to ImportRun already exist when it is built.
ImportScreen::ImportScreen(Services& services, QWidget* parent)
    : QWidget(parent),
      _services(services),
      _org{services.get<ConnectionsController>(), services.get<AuthController>(), services.get<TokenStore>(),
           services.get<HttpClient>(), services.get<ConnectionHealthController>()},
      _model(new ImportModel(this)),
      _run(new ImportRun(_model, {&_org.auth, &_org.connections, &_org.tokenStore, &_org.client}, this)),
      _savedMappings(services.get<SavedFieldMappingsController>()) {
  setObjectName(QStringLiteral("importScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(new ScreenTitle(QString::fromUtf8(kTitle)));

  _picker = new ConnectionPicker(_org.connections, _org.auth, _org.health, ConnectionPicker::Mode::explicitChoice);
  _picker->setObjectName(QStringLiteral("importConnectionPicker"));
  _picker->comboBox()->setFrame(false);
  _picker->comboBox()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  _picker->comboBox()->setMinimumContentsLength(8);
  // Horizontal policy Ignored lets the combo shrink with the column instead of widening it to its
  // longest item.
  _picker->comboBox()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // activated fires only on a user choice, not on setSelectedId from _rebuildPicker, so syncing
  // the picker to the model cannot loop back into a reset. Items with an empty id are ignored.
  connect(_picker->comboBox(), &QComboBox::activated, this, [this](int index) {
    const QString id = _picker->comboBox()->itemData(index).toString();
    if (!id.isEmpty()) _onConnectionPicked(id);
  });
  auto* connectionField = new LabelledField(QStringLiteral("Connection"), _picker);
  connectionField->setObjectName(QStringLiteral("importConnectionField"));
  column->addWidget(connectionField);

  column->addWidget(_buildPickerRow());

  _errorLabel = plainLabel(QString(), QStringLiteral("importError"), LabelText::appOwn);
  _errorLabel->setWordWrap(true);
  _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
  _errorLabel->hide();
  column->addWidget(_errorLabel);

  column->addWidget(_buildCardsArea(), 1);

  // Model, connection, auth and saved-mapping changes all end in one queued _rebuild rather than
  // one per signal.
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  _rebuilder->listenTo(_model);
  _rebuilder->listenTo(&_org.connections);
  _rebuilder->listenTo(&_org.auth);
  _rebuilder->listenTo(&_savedMappings);
  // These are connected directly, not through the rebuilder, so the active connection is adopted
  // as soon as connections or auth change.
  connect(&_org.connections, &ConnectionsController::changed, this, &ImportScreen::didChangeDependencies);
  connect(&_org.auth, &AuthController::changed, this, &ImportScreen::didChangeDependencies);
  // Run once now and rebuild directly so the widgets match the model before the first queued turn.
  didChangeDependencies();
  _rebuild();
}

ImportScreen::~ImportScreen() = default;

void ImportScreen::rebuildNow() {
  // Flushes the queued rebuild and then calls _rebuild directly, so on return the widgets show the
  // current model.
  _rebuilder->flush();
  _rebuild();
}

// ---- rules ------------------------------------------------------------------

std::optional<QString> ImportScreen::disabledReason(const ImportModel& model, bool connectionExists) {
  // The checks run in order and the first failing one names the reason. For example, with a
  // connection and a CSV with headers but no data rows, the third check returns "Select a CSV file
  // with at least 1 row."
  if (!connectionExists) return QStringLiteral("Select a connection.");
  if (model.loadingCsv()) return QStringLiteral("Reading CSV file…");
  // A CSV counts as loaded only with both its bytes and a header row.
  const bool hasCsv = model.csvBytes() && !model.headers().isEmpty();
  if (!hasCsv || model.rows().isEmpty()) return QStringLiteral("Select a CSV file with at least 1 row.");
  if (isMissingOrBlankText(model.selectedSObject())) return QStringLiteral("Select a target sObject.");
  if (!model.describe()) return QStringLiteral("Load fields by selecting a target sObject.");
  if (externalIdFields(*model.describe()).isEmpty()) return QStringLiteral("Selected sObject has no External ID fields.");
  if (isMissingOrBlankText(model.externalIdField())) return QStringLiteral("Select an External ID field.");
  if (!model.isValidMapping())
    return QStringLiteral("Map at least one CSV column, and make sure External ID is mapped.");
  return std::nullopt;
}

// The flag the mapping card receives; unlike disabledReason it also goes false while a run is in
// progress.
bool ImportScreen::runEnabled() const {
  const ImportModel& m = *_model;
  return !m.running() && !m.loadingCsv() && m.csvBytes() && !m.headers().isEmpty() && !m.rows().isEmpty() &&
         m.describe() && m.isValidMapping() && _chosenConnection().has_value();
}

QStringList ImportScreen::offeredSObjectNames() const { return _sObjectField->options(); }

std::optional<SalesforceConnection> ImportScreen::_chosenConnection() const {
  // Looked up anew from the model's id on every call, so it reflects the current connections list.
  return connectionById(_org.connections, _model->connectionId());
}

// ---- building -----------------------------------------------------------------

QWidget* ImportScreen::_buildPickerRow() {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("importPickerRow"));
  // FlowLayout wraps the field, the button and the path box onto further lines when the row is
  // narrow.
  auto* flow = new FlowLayout(row, 10, 10);
  flow->setContentsMargins(0, 0, 0, 0);

  _sObjectField = new SObjectNameField;
  _sObjectField->lineEdit()->setObjectName(QStringLiteral("importSObjectField"));
  _sObjectField->completer()->setObjectName(QStringLiteral("importSObjectCompleter"));
  // As wide as the row allows, up to the most an object name needs.
  _sObjectField->setPreferredWidth(kSObjectFieldWidth);
  connect(_sObjectField, &SObjectNameField::edited, this, &ImportScreen::_onSObjectTextEdited);
  connect(_sObjectField, &SObjectNameField::tapped, this, &ImportScreen::_onSObjectFieldTapped);
  connect(_sObjectField, &SObjectNameField::chosen, this, &ImportScreen::_onSObjectChosen);
  auto* sObjectBox = new LabelledField(QStringLiteral("Target sObject"), _sObjectField);
  sObjectBox->setObjectName(QStringLiteral("importSObjectBox"));
  sObjectBox->setMaximumWidth(kSObjectFieldWidth);
  flow->addWidget(sObjectBox);

  _selectCsv = new QPushButton(QStringLiteral("Select CSV file"));
  _selectCsv->setObjectName(QStringLiteral("importSelectCsv"));
  _selectCsv->setIcon(icons::icon(QStringLiteral("upload_file"), theme::primary, 18));
  // Keeps Enter in the object field from pressing this button.
  _selectCsv->setAutoDefault(false);
  connect(_selectCsv, &QPushButton::clicked, this,
          [this] { startDetached(_pickCsvFile(), logFailure("Select CSV file failed:")); });
  flow->addWidget(_selectCsv);

  _pathBox = new QWidget;
  _pathBox->setObjectName(QStringLiteral("importPathBox"));
  auto* pathRow = new QHBoxLayout(_pathBox);
  pathRow->setContentsMargins(0, 0, 0, 0);
  pathRow->setSpacing(4);
  // At most 520 wide, and narrower when the row has less room left.
  _pathLabel = new ElidedLabel(QStringLiteral("importCsvPath"), kPathMaxWidth);
  // Preferred policy makes the label ask for its text's width, up to kPathMaxWidth, and give way
  // when the row runs short.
  _pathLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // asks for its text's width
  pathRow->addWidget(_pathLabel, 1);
  _reloadCsv = toolbarIcon(
      QStringLiteral("refresh"), [this] { startDetached(_reloadCsvFromDisk(), logFailure("Reload CSV failed:")); },
      QStringLiteral("Reload CSV from disk"));
  _reloadCsv->setObjectName(QStringLiteral("importReloadCsv"));
  pathRow->addWidget(_reloadCsv);
  // Hidden until the model has a CSV path; _rebuild shows it.
  _pathBox->hide();
  flow->addWidget(_pathBox);
  return row;
}

QFrame* ImportScreen::_buildFilePreviewCard() {
  QFrame* frame = card(QStringLiteral("File preview"), QStringLiteral("importPreviewCard"));
  _preview = new ImportPreviewCard(_model);
  // The cast holds because card() always gives its frame a QVBoxLayout.
  static_cast<QVBoxLayout*>(frame->layout())->addWidget(_preview, 1);
  return frame;
}

QFrame* ImportScreen::_buildMappingCard() {
  QFrame* frame = card(QStringLiteral("Mapping"), QStringLiteral("importMappingCard"));
  _mapping = new ImportMappingCard(_services, _model);
  connect(_mapping, &ImportMappingCard::runPressed, this, &ImportScreen::_onRunImportPressed);
  static_cast<QVBoxLayout*>(frame->layout())->addWidget(_mapping, 1);
  return frame;
}

QFrame* ImportScreen::_buildResultsCard() {
  QFrame* frame = card(QStringLiteral("Results"), QStringLiteral("importResultsCard"));
  // find may give null; the results card takes that as no dialog plug-in.
  frame->layout()->addWidget(new ImportResultsCard(_model, _services.plugins().find<FileDialogs>()));
  return frame;
}

QWidget* ImportScreen::_buildCardsArea() {
  // The three cards are built once; _arrangeCards moves these same frames between the two pages.
  _previewCard = _buildFilePreviewCard();
  _mappingCard = _buildMappingCard();
  _resultsCard = _buildResultsCard();

  auto* area = new CardsArea;
  area->setObjectName(QStringLiteral("importCards"));
  area->onWidth = [this](int width) { _arrangeCards(width); };
  _cardsArea = area;
  auto* pages = new QStackedLayout(area);
  pages->setContentsMargins(0, 0, 0, 0);

  _widePage = new QWidget;
  _widePage->setObjectName(QStringLiteral("importCardsWide"));
  auto* wide = new QVBoxLayout(_widePage);
  wide->setContentsMargins(0, 0, 0, 0);
  wide->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  // Top row of preview and mapping takes three fifths of the height.
  wide->addLayout(top, 3);
  // Index 1 of this column is either this stretch or the results card; _arrangeCards swaps the
  // two.
  wide->addStretch(2);  // holds the results card's place while it is on the other page
  pages->addWidget(_widePage);

  _stackedPage = new QScrollArea;
  _stackedPage->setObjectName(QStringLiteral("importCardsStacked"));
  _stackedPage->setWidgetResizable(true);
  _stackedPage->setFrameShape(QFrame::NoFrame);
  auto* stackedBody = new QWidget;
  auto* stacked = new QVBoxLayout(stackedBody);
  stacked->setContentsMargins(0, 0, 0, 0);
  stacked->setSpacing(12);
  // The trailing stretch stays last: the cards are inserted at indices 0 to 2 above it, keeping
  // them at the top of the scroll area.
  stacked->addStretch(1);
  _stackedPage->setWidget(stackedBody);
  pages->addWidget(_stackedPage);
  // Width 0 is below kWideCardsWidth and _arranged is still false, so this always places the cards
  // on the stacked page before the first resize.
  _arrangeCards(0);
  return area;
}

void ImportScreen::_arrangeCards(int width) {
  const bool wide = width >= kWideCardsWidth;
  // Work happens only when the width crosses kWideCardsWidth; e.g. 979 gives stacked, 980 wide,
  // and resizes that stay on one side return here.
  if (_arranged && wide == _wide) return;
  _arranged = true;
  _wide = wide;
  auto* pages = static_cast<QStackedLayout*>(_cardsArea->layout());
  auto* wideColumn = static_cast<QVBoxLayout*>(_widePage->layout());
  auto* top = static_cast<QHBoxLayout*>(wideColumn->itemAt(0)->layout());
  auto* stacked = static_cast<QVBoxLayout*>(_stackedPage->widget()->layout());
  const QList<std::pair<QFrame*, int>> cards{
      {_previewCard, kPreviewCardHeight}, {_mappingCard, kMappingCardHeight}, {_resultsCard, kResultsCardHeight}};
  if (wide) {
    for (const auto& entry : cards) {
      QFrame* frame = entry.first;
      // Clears the fixed heights set in stacked mode, so the stretch factors can size the cards.
      frame->setMinimumHeight(0);
      frame->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // addWidget below reparents anyway; removing first takes them out of the stacked column's
    // items.
    for (const auto& entry : cards) stacked->removeWidget(entry.first);
    top->addWidget(_previewCard, 1);
    top->addWidget(_mappingCard, 1);
    // The results card takes the stretch's place: two fifths under three.
    delete wideColumn->takeAt(1);
    wideColumn->addWidget(_resultsCard, 2);
    pages->setCurrentWidget(_widePage);
  } else {
    // On the very first call index 1 is still the stretch, so nothing is swapped; only after a
    // wide arrangement is the results card there and put back as a stretch.
    if (wideColumn->count() == 1 || wideColumn->itemAt(1)->widget() == _resultsCard) {
      wideColumn->removeWidget(_resultsCard);
      wideColumn->addStretch(2);
    }
    top->removeWidget(_previewCard);
    top->removeWidget(_mappingCard);
    for (int i = 0; i < cards.size(); ++i) {
      // Fixed heights from the header: preview 320, mapping 520, results 420.
      cards[i].first->setFixedHeight(cards[i].second);
      // Inserting at i keeps the order preview, mapping, results ahead of the trailing stretch.
      stacked->insertWidget(i, cards[i].first);
    }
    pages->setCurrentWidget(_stackedPage);
  }
}

// ---- showing the state -----------------------------------------------------------

void ImportScreen::_rebuild() {
  const ImportModel& m = *_model;
  _rebuildPicker();

  // The path box and its label are updated only while the model has a path.
  _pathBox->setVisible(m.csvPath().has_value());
  if (m.csvPath()) {
    _pathLabel->setFullText(*m.csvPath());
  }
  // The CSV can be neither chosen nor reloaded during a run.
  _selectCsv->setEnabled(!m.running());
  _reloadCsv->setEnabled(!m.running());

  _errorLabel->setVisible(m.error().has_value());
  // Cleared to empty when there is no error, so a hidden label holds no stale text.
  _errorLabel->setText(m.error().value_or(QString()));

  _preview->rebuild();
  const bool enabled = runEnabled();
  // The mapping card gets both the flag and the first failing rule for its toolbar.
  _mapping->rebuild(enabled, disabledReason(m, _chosenConnection().has_value()));
}

void ImportScreen::_rebuildPicker() {
  const ImportModel& m = *_model;
  const std::optional<QString>& id = m.connectionId();
  // Sets the picker only when its selection differs and the model's id still names a known
  // connection.
  if (id && _picker->selectedId() != id && _org.connections.connectionById(*id)) _picker->setSelectedId(*id);
  _picker->setEnabled(!m.running());

  _sObjectField->setLoading(m.loadingSObjects());
  _sObjectField->setNames(m.sObjectNames());
}

// ---- first load ------------------------------------------------------------------

void ImportScreen::didChangeDependencies() {
  // The active connection is adopted only when the model has none, so a user's explicit choice is
  // kept.
  if (!_model->connectionId()) {
    const std::optional<QString> active = _org.connections.activeId();
    if (!active) return;
    _model->setConnectionId(*active);
  }
  // Once the flag is set, later calls return here, so at most one first load is scheduled.
  if (_model->sObjectsLoadScheduled() || isMissingOrBlankText(_model->connectionId()) || _model->loadingSObjects())
    return;
  _model->setSObjectsLoadScheduled(true);
  // The flag is set even when names are already present; in that case no load is scheduled.
  if (_model->sObjectNames().isEmpty()) {
    QPointer<ImportScreen> self(this);
    // Deferred to the next loop turn; the QPointer check skips the load if the screen is gone by
    // then.
    QTimer::singleShot(0, this, [self] {
      if (self) startDetached(self->_loadSObjects(), logFailure(kImportObjectsLoadFailed));
    });
  }
}

// ---- choices ---------------------------------------------------------------------

void ImportScreen::_onConnectionPicked(const QString& id) {
  {
    // The inner scope closes this batch before _loadSObjects opens its own.
    ImportModel::Batch batch(*_model);
    _model->setConnectionId(id);
    _model->setSObjectNames({});
    _model->setSelectedSObject(std::nullopt);
    _model->setDescribe(nullptr);
    _model->setExternalIdField(std::nullopt);
    _model->setJob(nullptr);
    _model->setResults(nullptr);
    _model->setActiveSavedMappingId(std::nullopt);
    _model->setError(std::nullopt);
  }
  // Empties the object field's text to match the cleared selection.
  _sObjectField->showText(QString());
  startDetached(_loadSObjects(), logFailure(kImportObjectsLoadFailed));
}

void ImportScreen::_onSObjectTextEdited(const QString& text) {
  const std::optional<QString>& selected = _model->selectedSObject();
  // Trimmed text is compared: with "Account" selected, typing "Account " keeps it, while "Accoun"
  // clears the selection and its describe, External ID and saved mapping.
  if (selected && trimText(text) != *selected) {
    ImportModel::Batch batch(*_model);
    _model->setSelectedSObject(std::nullopt);
    _model->setDescribe(nullptr);
    _model->setExternalIdField(std::nullopt);
    _model->setActiveSavedMappingId(std::nullopt);
  }
}

void ImportScreen::_onSObjectChosen(const QString& name) {
  // Object changes are ignored during a run.
  if (_model->running()) return;
  _sObjectField->showText(name);
  {
    ImportModel::Batch batch(*_model);
    _model->setSelectedSObject(name);
    _model->setDescribe(nullptr);
    _model->setExternalIdField(std::nullopt);
    _model->setActiveSavedMappingId(std::nullopt);
  }
  startDetached(_loadDescribe(), logFailure("Loading the object's fields failed:"));
}

void ImportScreen::_onSObjectFieldTapped() {
  // Loads lazily on tap only when the list is empty and nothing runs or loads.
  if (_model->sObjectNames().isEmpty() && !_model->running() && !_model->loadingSObjects())
    startDetached(_loadSObjects(), logFailure(kImportObjectsLoadFailed));
}

// ---- requests --------------------------------------------------------------------

QCoro::Task<> ImportScreen::_loadSObjects() {
  const std::optional<QString> chosen = _model->connectionId();
  if (isMissingOrBlankText(chosen)) {
    _model->setError(QStringLiteral("Select a connection first."));
    co_return;
  }
  const QString connectionId = *chosen;
  // This load's number; a later call raises _sObjectsLoad and makes this one stale.
  const quint64 load = ++_sObjectsLoad;
  {
    ImportModel::Batch batch(*_model);
    _model->setLoadingSObjects(true);
    _model->setError(std::nullopt);
    // The old list is cleared at once so no names from another connection are offered while
    // loading.
    _model->setSObjectNames({});
  }
  QPointer<ImportScreen> self(this);
  std::optional<QStringList> names;
  QString failure;
  try {
    names = co_await fetchSObjects(_org.auth, connectionId, _org.connections, _org.client, _org.tokenStore,
                                   ObjectListTexts::listSObjects());
  } catch (...) {
    failure = currentErrorText();
  }
  // The screen was destroyed during the await; nothing of it may be touched.
  if (!self) co_return;
  const bool latest = load == _sObjectsLoad;
  ImportModel::Batch batch(*_model);
  // A list for a connection no longer chosen is dropped.
  if (latest && _model->connectionId() == connectionId) {
    if (names) {
      _model->setSObjectNames(std::move(*names));
    } else {
      _model->setError(failure);
    }
  }
  // Only the latest load clears the flag. E.g. load 1 starts, load 2 starts, load 1 returns:
  // latest is false, so load 1 changes nothing and the flag stays set for load 2.
  if (latest) _model->setLoadingSObjects(false);
}

QCoro::Task<> ImportScreen::_loadDescribe() {
  const std::optional<QString> selected = _model->selectedSObject();
  // Returns quietly when no object is chosen; a missing connection sets an error instead.
  if (isMissingOrBlankText(selected)) co_return;
  const std::optional<QString> chosen = _model->connectionId();
  if (isMissingOrBlankText(chosen)) {
    _model->setError(QStringLiteral("Select a connection first."));
    co_return;
  }
  const std::optional<SalesforceConnection> connection = _chosenConnection();
  if (!connection) {
    _model->setError(QStringLiteral("Connection not found."));
    co_return;
  }
  const QString connectionId = *chosen;
  const QString objectName = *selected;
  // Same numbering as the object list; it decides both stillChosen and who clears loading.
  const quint64 load = ++_describeLoad;
  {
    ImportModel::Batch batch(*_model);
    _model->setLoadingDescribe(true);
    _model->setError(std::nullopt);
    _model->setDescribe(nullptr);
    _model->setExternalIdField(std::nullopt);
    _model->setJob(nullptr);
    _model->setResults(nullptr);
    _model->setActiveSavedMappingId(std::nullopt);
    // A new object invalidates the previous job, results and phase as well as the field choices.
    _model->setPhase(ImportPhase::idle);
  }
  QPointer<ImportScreen> self(this);
  // Only an answer for the load that is still the latest, for the same
  // connection and object, is used; any other is dropped silently.
  const auto stillChosen = [&] {
    return load == _describeLoad && _model->connectionId() == connectionId && _model->selectedSObject() == objectName;
  };
  try {
    const SalesforceTokens tokens = co_await requireTokens(_org.auth, connectionId, _org.tokenStore, kLoginRequired);
    if (!self) co_return;
    SObjectDescribe describe =
        co_await SalesforceQueryService::describe(connection->apiVersion, _org.client, objectName, tokens);
    if (!self) co_return;
    if (stillChosen()) {
      ImportModel::Batch batch(*_model);
      _model->setDescribe(std::make_shared<const SObjectDescribe>(std::move(describe)));
      // Mapping is attempted only once the describe for the still-chosen object is in the model.
      _model->autoMapIfPossible();
    }
  } catch (...) {
    if (!self) co_return;
    // A failure for a load no longer chosen is dropped like a stale answer.
    if (stillChosen()) _model->setError(currentErrorText());
  }
  if (!self) co_return;
  // Reached after success and after a caught failure, so the latest load always clears its flag
  // unless the screen is gone.
  if (load == _describeLoad) _model->setLoadingDescribe(false);
}

QCoro::Task<> ImportScreen::_pickCsvFile() {
  if (_model->running()) co_return;
  QPointer<ImportScreen> self(this);
  std::optional<QString> path;
  try {
    FileDialogs* dialogs = _services.plugins().find<FileDialogs>();
    // A missing dialog plug-in becomes the model's error like any other failure.
    if (!dialogs) throw MissingPluginError(FileDialogs::pluginName);
    QList<FileTypeGroup> groups{FileTypeGroup{QStringLiteral("CSV"), {QStringLiteral("csv")}}};
    path = co_await dialogs->getOpenPath(std::move(groups));
  } catch (...) {
    if (self) _model->setError(currentErrorText());
    co_return;
  }
  // A cancelled dialog gives no path, and nothing changes.
  if (!self || !path) co_return;
  // Reading and validating the file are left to the model.
  co_await _model->openCsvFile(*path);
}

QCoro::Task<> ImportScreen::_reloadCsvFromDisk() {
  QPointer<ImportScreen> self(this);
  const ReloadOutcome outcome = co_await _model->reloadCsvFromDisk();
  if (!self) co_return;
  switch (outcome) {
    case ReloadOutcome::changed:
      showSnackBar(this, QStringLiteral("CSV reloaded (content changed)."), 2000);
      break;
    case ReloadOutcome::unchanged:
      showSnackBar(this, QStringLiteral("CSV reloaded (content unchanged)."), 2000);
      break;
    case ReloadOutcome::failed:
      // A failed reload shows the model's error text and stays up longer, 3000 ms against 2000;
      // skipped shows nothing.
      showSnackBar(this, QStringLiteral("Reload failed: ") + _model->error().value_or(QString()), 3000);
      break;
    case ReloadOutcome::skipped:
      break;
  }
}

// ---- the run --------------------------------------------------------------------

void ImportScreen::_onRunImportPressed() {
  // The import run starts here, and only here; it takes its inputs at the
  // press and never throws.
  startDetached(_run->runImport(), logFailure("Import failed:"));
}

}  // namespace tavrel
