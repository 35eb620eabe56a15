/*
 * Builds the add/edit form for a saved connection from captioned line edits and a login-host
 * combo, prefilled from an existing connection when one is given. result() turns the edits back
 * into a SalesforceConnection. The custom-domain row is shown only while the combo holds the
 * custom-domain type; setHostType and the combo's index signal keep that in step.
 * createOrEditConnectionDialog puts the form in a scrollable dialog card whose Save button closes
 * the dialog only when result() has a value. Afterwards it updates the existing connection, or
 * adds the new one and makes it active.
 */
#include "screens/connections/connection_editor_dialog.h"

#include "state/connections_controller.h"
#include "widgets/dialog_host.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace tavrel {

namespace {

// Each field is a caption stacked over its line edit inside one box; row, when given, receives
// that box so the caller can hide caption and edit together.
QLineEdit* field(QVBoxLayout* column, const QString& label, const QString& text, QWidget** row = nullptr) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* caption = new QLabel(label);
  // Plain text keeps caption text from being read as rich text.
  caption->setTextFormat(Qt::PlainText);
  auto* edit = new QLineEdit(text);
  edit->setAccessibleName(label);
  // The buddy link lets clicking or a mnemonic on the caption focus the edit, and the edit's
  // accessible name repeats the caption.
  caption->setBuddy(edit);
  layout->addWidget(caption);
  layout->addWidget(edit);
  column->addWidget(box);
  if (row) *row = box;
  return edit;
}

// Keeps only the host of a base URL for the combo texts; a URL that does not parse gives an empty
// host.
QString hostName(const char* url) { return QUrl(QString::fromLatin1(url)).host(); }

}  // namespace

QString ConnectionEditorForm::newConnectionId() {
  // Microseconds since the epoch, but never one issued before in this run:
  // two connections made within the same tick must not share an id.
  static qint64 last = 0;
  using namespace std::chrono;
  const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  // Example: if two calls both read now = 1000, the first returns 1000 and the second returns
  // max(1000, 1001) = 1001. A clock that steps back still yields a larger number.
  last = std::max(now, last + 1);
  return QString::number(last);
}

// An empty IdSource falls back to newConnectionId, so tests can inject a fixed id source.
ConnectionEditorForm::ConnectionEditorForm(std::optional<SalesforceConnection> existing, IdSource newId,
                                           QWidget* parent)
    : QWidget(parent), _existing(std::move(existing)), _newId(newId ? std::move(newId) : IdSource(&newConnectionId)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // Reads one string member through a pointer-to-member, giving empty text when there is no
  // existing connection.
  const auto value = [this](QString SalesforceConnection::*member) {
    return _existing ? (*_existing).*member : QString();
  };
  _name = field(column, QStringLiteral("Name"), value(&SalesforceConnection::name));
  _group = field(column, QStringLiteral("Group"), value(&SalesforceConnection::group));

  auto* hostBox = new QWidget;
  auto* hostLayout = new QVBoxLayout(hostBox);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  hostLayout->setSpacing(4);
  auto* hostCaption = new QLabel(QStringLiteral("Login host"));
  _host = new QComboBox;
  // Each combo entry stores the enum's int as its data; hostType and setHostType convert through
  // that data, not through the entry's position.
  _host->addItem(QStringLiteral("Production (%1)").arg(hostName(kProductionLoginBaseUrl)),
                 int(SalesforceLoginHostType::production));
  _host->addItem(QStringLiteral("Sandbox (%1)").arg(hostName(kSandboxLoginBaseUrl)),
                 int(SalesforceLoginHostType::sandbox));
  _host->addItem(QStringLiteral("Custom Domain (My Domain / SSO)"), int(SalesforceLoginHostType::customDomain));
  _host->setAccessibleName(QStringLiteral("Login host"));
  hostCaption->setBuddy(_host);
  hostLayout->addWidget(hostCaption);
  hostLayout->addWidget(_host);
  column->addWidget(hostBox);

  _customDomain = field(column, QStringLiteral("Custom Domain (e.g. mycompany.my.salesforce.com)"),
                        value(&SalesforceConnection::customDomain), &_customDomainRow);
  _clientId = field(column, QStringLiteral("Client ID (Consumer Key)"), value(&SalesforceConnection::clientId));
  // A new connection starts with kDefaultApiVersion; an edited one shows its stored version.
  _apiVersion = field(column, QStringLiteral("API Version (e.g. 60.0)"),
                      _existing ? _existing->apiVersion : QString::fromLatin1(kDefaultApiVersion));
  _apiVersion->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  column->addStretch(1);

  // Sets the initial type before connecting the signal, so the custom-domain row's first
  // visibility is applied here explicitly.
  setHostType(_existing ? _existing->loginHostType : SalesforceLoginHostType::production);
  connect(_host, &QComboBox::currentIndexChanged, this, [this] { _showCustomDomain(); });
}

SalesforceLoginHostType ConnectionEditorForm::hostType() const {
  return static_cast<SalesforceLoginHostType>(_host->currentData().toInt());
}

void ConnectionEditorForm::setHostType(SalesforceLoginHostType type) {
  // findData gives -1 for a type that has no entry, which leaves the combo with no selection.
  _host->setCurrentIndex(_host->findData(int(type)));
  _showCustomDomain();
}

bool ConnectionEditorForm::customDomainShown() const { return !_customDomainRow->isHidden(); }

void ConnectionEditorForm::_showCustomDomain() {
  // Only hides the row; the edit keeps its text, and result() reads it whatever the host type.
  _customDomainRow->setHidden(hostType() != SalesforceLoginHostType::customDomain);
}

std::optional<SalesforceConnection> ConnectionEditorForm::result() const {
  const QString name = _name->text().trimmed();
  // A name that is blank after trimming is the one case with no result; Save then keeps the dialog
  // open.
  if (name.isEmpty()) return std::nullopt;
  // A blank version falls back to kDefaultApiVersion, so " " is stored as the default.
  const QString version = _apiVersion->text().trimmed();
  // The custom domain is kept whatever the choice, so switching back later
  // finds it again.
  return SalesforceConnection(_existing ? _existing->id : _newId(), name, _group->text().trimmed(), hostType(),
                              _customDomain->text().trimmed(), _clientId->text().trimmed(),
                              version.isEmpty() ? QString::fromLatin1(kDefaultApiVersion) : version);
}

QCoro::Task<> createOrEditConnectionDialog(QWidget* context, ConnectionsController& connections,
                                           std::optional<SalesforceConnection> existing) {
  // Whether an existing connection was passed decides the title and whether the result is updated
  // or added.
  const bool editing = existing.has_value();
  auto* form = new ConnectionEditorForm(existing);
  form->setObjectName(QStringLiteral("connectionEditorForm"));
  auto* scroll = new DialogScrollArea(form);
  scroll->setObjectName(QStringLiteral("connectionEditorScroll"));
  auto* save = new QPushButton(QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("saveButton"));
  save->setDefault(true);
  // Save closes the dialog with a value only when the form yields a connection; otherwise the
  // click does nothing.
  QObject::connect(save, &QPushButton::clicked, save, [form, save] {
    if (form->result()) closeDialog(save, true);
  });
  QWidget* card = dialogCard(editing ? QStringLiteral("Edit connection") : QStringLiteral("Add connection"), scroll,
                             {dialogCloseButton(QStringLiteral("Cancel")), save});
  DialogOptions options;
  options.maxWidth = 520;
  options.objectName = QStringLiteral("connectionEditorDialog");
  // The form may be destroyed together with the dialog while the await is pending; the guard
  // detects that.
  QPointer<ConnectionEditorForm> guard(form);
  const std::optional<QVariant> closed = co_await showDialog(context, card, options);
  // Nothing is stored when showDialog returns no value or the form no longer exists.
  if (!closed || !guard) co_return;
  const std::optional<SalesforceConnection> result = guard->result();
  if (!result) co_return;
  if (editing) {
    co_await connections.update(*result);
  } else {
    // The new connection becomes active under the id of the connection that add returned.
    const SalesforceConnection added = co_await connections.add(*result);
    const QString id = added.id;
    co_await connections.setActive(id);
  }
}

}  // namespace tavrel
