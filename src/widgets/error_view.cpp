/*
 * An ErrorView is a white widget holding its message as a wrapped, centred, selectable plain-text
 * label. buildOrErrorView calls a builder and turns a null result or any thrown exception into
 * such a view.
 */
#include "widgets/error_view.h"

#include "core/errors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {

ErrorView::ErrorView(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
  setObjectName(QStringLiteral("errorView"));
  // Without this attribute a plain QWidget subclass does not paint its style-sheet background.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#errorView { background-color: #ffffff; }"));
  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("errorViewText"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(label, 1);
}

QWidget* buildOrErrorView(const std::function<QWidget*()>& build, QWidget* parent) {
  try {
    // A built widget is returned as it is; `parent` applies only to an error view.
    if (QWidget* built = build()) return built;
    return new ErrorView(QStringLiteral("Nothing was built."), parent);
  } catch (...) {
    // Every exception type lands here, and its text is read while still inside the handler.
    return new ErrorView(currentErrorText(), parent);
  }
}

}  // namespace tavrel
