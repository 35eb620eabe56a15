#pragma once
// The error view: shown in place of a UI element whose building failed.
#include <QWidget>
#include <functional>

namespace tavrel {

// A white box filling its place with the failure's text centred in it.
class ErrorView : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorView(const QString& text, QWidget* parent = nullptr);
  QString text() const { return _text; }

 private:
  QString _text;
};

// Runs `build`; when it throws, gives an ErrorView with the error's text
// instead (a child of `parent`), so only that element is lost.
QWidget* buildOrErrorView(const std::function<QWidget*()>& build, QWidget* parent = nullptr);

}  // namespace tavrel
