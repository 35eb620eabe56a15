#include "widgets/connection_picker.h"

#include "core/detached.h"
#include "look/icons.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "widgets/connection_status_icon.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <functional>

namespace tavrel {

namespace {

constexpr int kIconSize = 16;

// A combo box that says when its list opens.
class PickerComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> onPopup;
  void showPopup() override {
    if (onPopup) onPopup();
    // The list is made when it first opens (asking for it sooner would make
    // it at start-up) and, left alone, lays out its items for the style's
    // larger list icons: the icon and the text would sit further right than
    // those of the closed box.
    if (view()->iconSize() != iconSize()) view()->setIconSize(iconSize());
    QComboBox::showPopup();
  }
};

}  // namespace

ConnectionPicker::ConnectionPicker(ConnectionsController& connections, AuthController& auth,
                                   ConnectionHealthController& health, Mode mode, QWidget* parent)
    : QWidget(parent), _connections(connections), _auth(auth), _health(health), _mode(mode) {
  setObjectName(QStringLiteral("connectionPicker"));
  auto* combo = new PickerComboBox(this);
  combo->onPopup = [this] { _askForChecks(); };
  _combo = combo;
  _combo->setObjectName(QStringLiteral("connectionPickerCombo"));
  // Most styles' small icons are ours already; setting the size anyway would
  // make the combo's popup list now instead of when it first opens.
  if (_combo->iconSize() != QSize(kIconSize, kIconSize)) _combo->setIconSize(QSize(kIconSize, kIconSize));
  _combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Shown whenever nothing is chosen, with no connections at all too.
  _combo->setPlaceholderText(QStringLiteral("Select a connection"));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_combo, 1);

  connect(_combo, &QComboBox::activated, this, &ConnectionPicker::_onActivated);
  connect(&_connections, &ConnectionsController::changed, this, &ConnectionPicker::_rebuild);
  connect(&_auth, &AuthController::changed, this, &ConnectionPicker::_rebuild);
  connect(&_health, &ConnectionHealthController::changed, this, &ConnectionPicker::_updateIcons);
  _rebuild();
}

std::optional<QString> ConnectionPicker::selectedId() const {
  if (_mode == Mode::followsActive) return _connections.activeId();
  if (_chosenId && _connections.connectionById(*_chosenId)) return _chosenId;
  if (_mode == Mode::explicitChoice) return std::nullopt;
  return _connections.activeId();
}

std::optional<SalesforceConnection> ConnectionPicker::selected() const {
  const auto id = selectedId();
  return id ? _connections.connectionById(*id) : std::nullopt;
}

void ConnectionPicker::setSelectedId(const QString& id) {
  if (_mode == Mode::followsActive) {
    QPointer<ConnectionPicker> self(this);
    startDetached(_connections.setActive(id), [self](const QString& text) {
      if (self) Q_EMIT self->failed(text);
    });
    return;
  }
  _chosenId = id;
  _rebuild();
}

void ConnectionPicker::_onActivated(int index) {
  const QString id = _combo->itemData(index).toString();
  if (id.isEmpty()) return;
  setSelectedId(id);
}

void ConnectionPicker::_rebuild() {
  const QList<SalesforceConnection> list = _connections.connections();
  QStringList items;
  for (const auto& c : list) items << c.id << c.displayName();
  if (items != _shownItems || _combo->count() == 0) {
    _shownItems = items;
    const QSignalBlocker block(_combo);
    _combo->clear();
    for (const auto& c : list) _combo->addItem(c.displayName(), c.id);
    _combo->setEnabled(!list.isEmpty());
  }

  const std::optional<QString> id = selectedId();
  {
    const QSignalBlocker block(_combo);
    _combo->setCurrentIndex(id ? _combo->findData(*id) : -1);
  }
  _updateIcons();
  _askForChecks();
  if (id != _shownId) {
    _shownId = id;
    Q_EMIT selectionChanged();
  }
}

void ConnectionPicker::_updateIcons() {
  for (int i = 0; i < _combo->count(); ++i) {
    const QString id = _combo->itemData(i).toString();
    if (id.isEmpty()) continue;
    const ConnectionHealthStatus status = _health.statusFor(id);
    QColor color = ConnectionStatusIcon::colorFor(status);
    if (!color.isValid()) color = palette().color(QPalette::WindowText);
    _combo->setItemIcon(i, icons::icon(ConnectionStatusIcon::iconNameFor(status), color, kIconSize));
  }
}

void ConnectionPicker::_askForChecks() {
  const std::optional<QString> activeId = _connections.activeId();
  for (const auto& c : _connections.connections())
    startDetached(_health.ensureChecked(c.id, activeId && c.id == *activeId ? _auth.tokens : nullptr),
                  logFailure("Connection check failed:"));
}

}  // namespace tavrel
