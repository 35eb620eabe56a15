#pragma once
#include <QWidget>

namespace tavrel {

// A tab whose workspace is not in the program yet: its title and nothing else.
class PlaceholderScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PlaceholderScreen(const QString& title, QWidget* parent = nullptr);
};

}  // namespace tavrel
