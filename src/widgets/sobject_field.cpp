/*
 * A text field for picking an object name, with a completer popup whose entries it filters itself.
 * Typing emits edited and re-filters with the popup open; a press emits tapped and opens the popup
 * too; a pick from the popup fills the edit and emits chosen. setLoading adds or removes a spinner
 * at the row's end.
 */
#include "widgets/sobject_field.h"

#include "app/tavrel_app.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStringListModel>

namespace tavrel {

namespace {
constexpr int kSpinnerSize = 18;
}

// Case-insensitive prefix match on the trimmed text, kept in the order of names: " acc" keeps
// Account and drops MyAccount. Blank text offers all names.
QStringList sObjectOptions(const QStringList& names, const QString& text) {
  const QString query = text.trimmed().toLower();
  if (query.isEmpty()) return names;
  QStringList options;
  for (const QString& name : names)
    if (name.toLower().startsWith(query)) options << name;
  return options;
}

SObjectField::SObjectField(QWidget* parent) : QWidget(parent) {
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

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  row->addWidget(_edit, 1);

  connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
    Q_EMIT edited(text);
    _offer(true);
  });
  connect(_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& name) {
    _edit->setText(name);
    Q_EMIT chosen(name);
  });
}

void SObjectField::setNames(const QStringList& names) {
  if (names == _names) return;
  _names = names;
  // False: new names refresh an open popup but never open one.
  _offer(false);
}

void SObjectField::setLoading(bool loading) {
  if (loading == isLoading()) return;
  if (loading) {
    // The spinner animates on a timer: it exists only while the list loads.
    _spinner = new Spinner(this);
    _spinner->setObjectName(QStringLiteral("sObjectFieldSpinner"));
    _spinner->setFixedSize(kSpinnerSize, kSpinnerSize);
    // The edit has stretch 1, so the spinner takes only its fixed 18 px at the end.
    static_cast<QHBoxLayout*>(layout())->addWidget(_spinner, 0, Qt::AlignVCenter);
  } else {
    delete _spinner;
    _spinner = nullptr;
  }
}

void SObjectField::showText(const QString& text) {
  // setText does not emit textEdited, so this neither emits edited nor opens the popup.
  if (_edit->text() != text) _edit->setText(text);
}

QStringList SObjectField::options() const { return _model->stringList(); }

void SObjectField::_offer(bool open) {
  const QStringList options = sObjectOptions(_names, _edit->text());
  if (_model->stringList() != options) _model->setStringList(options);
  QAbstractItemView* popup = _completer->popup();
  // No match hides the popup; otherwise it opens when asked with focus in the edit, or refreshes
  // when already showing.
  if (options.isEmpty()) {
    popup->hide();
  } else if ((open && _edit->hasFocus()) || popup->isVisible()) {
    _completer->complete();
  }
}

bool SObjectField::eventFilter(QObject* watched, QEvent* event) {
  // The press is passed on, so the edit still places its cursor.
  if (watched == _edit && event->type() == QEvent::MouseButtonPress) {
    Q_EMIT tapped();
    _edit->setFocus(Qt::MouseFocusReason);
    _offer(true);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tavrel
