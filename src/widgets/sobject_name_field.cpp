/*
 * A text field whose popup offers the names that start with the typed text, with a spinner beside
 * it while names load. Every change of the names or the text runs _offer. _offer recomputes the
 * options into the model that the completer shows unfiltered, then opens, refreshes or hides the
 * popup. The widget filters events of both the edit and the popup, so a press on the edit and
 * Enter in either place come here; Enter takes the highlighted or first option and emits chosen.
 */
#include "widgets/sobject_name_field.h"

#include "widgets/spinner.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>

namespace tavrel {

namespace {
constexpr int kSpinnerSize = 18;
}

// Case and surrounding spaces are ignored and the names keep their order: names {Account,
// AccountTeam, Contact} and text " acc" give {Account, AccountTeam}. A blank text returns the
// names unchanged.
QStringList sObjectOptions(const QStringList& names, const QString& text) {
  const QString query = text.trimmed().toLower();
  if (query.isEmpty()) return names;
  QStringList options;
  for (const QString& name : names)
    if (name.toLower().startsWith(query)) options << name;
  return options;
}

SObjectNameField::SObjectNameField(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sObjectField"));
  _edit = new QLineEdit(this);
  _edit->setObjectName(QStringLiteral("sObjectFieldEdit"));
  _edit->setFrame(false);
  _edit->setClearButtonEnabled(false);
  _edit->installEventFilter(this);

  _model = new QStringListModel(this);
  // The list shows what the model holds: the filtering is ours (a prefix
  // of the trimmed text, in any case), not the completer's.
  _completer = new QCompleter(_model, this);
  _completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  _completer->setWidget(_edit);
  _completer->setMaxVisibleItems(10);
  _completer->popup()->setObjectName(QStringLiteral("sObjectOptions"));
  // After the completer's own filter, so Enter is ours whether or not a row
  // is highlighted.
  _completer->popup()->installEventFilter(this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(_edit, 1);

  connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
    Q_EMIT edited(text);
    _offer(true);
  });
  // A row taken in the popup by the mouse emits chosen here; Enter never reaches the completer,
  // because eventFilter consumes it first.
  connect(_completer, qOverload<const QString&>(&QCompleter::activated), this,
          [this](const QString& name) { Q_EMIT chosen(name); });
}

void SObjectNameField::setNames(const QStringList& names) {
  // An equal list returns early, so a repeated load neither resets the model nor reopens the
  // popup.
  if (names == _names) return;
  _names = names;
  _offer(true);
}

void SObjectNameField::setLoading(bool loading) {
  if (loading == isLoading()) return;
  if (loading) {
    // The spinner animates on a timer: it exists only while the list loads.
    _spinner = new Spinner(this);
    _spinner->setObjectName(QStringLiteral("sObjectFieldSpinner"));
    _spinner->setFixedSize(kSpinnerSize, kSpinnerSize);
    static_cast<QHBoxLayout*>(layout())->addWidget(_spinner, 0, Qt::AlignVCenter);
  } else {
    delete _spinner;
    _spinner = nullptr;
  }
}

void SObjectNameField::showText(const QString& text) {
  // An unchanged text returns early; otherwise the options are refreshed without opening the
  // popup.
  if (_edit->text() == text) return;
  _edit->setText(text);
  _offer(false);
}

void SObjectNameField::setPreferredWidth(int width) {
  _preferredWidth = width;
  updateGeometry();
}

QSize SObjectNameField::sizeHint() const {
  const QSize hint = QWidget::sizeHint();
  return _preferredWidth > 0 ? QSize(_preferredWidth, hint.height()) : hint;
}

QStringList SObjectNameField::options() const { return _model->stringList(); }

void SObjectNameField::_offer(bool open) {
  const QStringList options = sObjectOptions(_names, _edit->text());
  if (_model->stringList() != options) _model->setStringList(options);
  QAbstractItemView* popup = _completer->popup();
  if (options.isEmpty()) {
    popup->hide();
  } else if ((open && _edit->hasFocus()) || popup->isVisible()) {
    _completer->complete();
  }
}

bool SObjectNameField::_takeHighlightedOrFirst() {
  const QStringList options = _model->stringList();
  if (options.isEmpty()) return false;
  QAbstractItemView* popup = _completer->popup();
  // A current row counts only while the popup is visible; the index left in a hidden popup is
  // ignored.
  const QModelIndex current = popup->isVisible() ? popup->currentIndex() : QModelIndex();
  const QString name = current.isValid() ? current.data(Qt::DisplayRole).toString() : options.first();
  popup->hide();
  Q_EMIT chosen(name);
  return true;
}

bool SObjectNameField::eventFilter(QObject* watched, QEvent* event) {
  // A press emits tapped, focuses the edit and offers the options; the press still goes on to the
  // edit, since nothing returns here.
  if (watched == _edit && event->type() == QEvent::MouseButtonPress) {
    Q_EMIT tapped();
    _edit->setFocus(Qt::MouseFocusReason);
    _offer(true);
  }
  if ((watched == _edit || watched == _completer->popup()) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return or Enter is consumed only when there are options; with none it reaches the edit or
    // popup as usual.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && _takeHighlightedOrFirst()) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tavrel
