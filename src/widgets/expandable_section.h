#pragma once
// A collapsible, titled group: a header row that opens and closes the
// section on a tap, and below it the section's rows while it is open. The
// owner remembers the state through the callback.
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

namespace tavrel {

class ExpandableSectionHeader;

class ExpandableSection : public QWidget {
  Q_OBJECT
 public:
  enum class HeaderStyle {
    // The load dialogs': 10 px above and below, the medium title, wrapping.
    mediumTitle,
    // The Connections tab's: 6 px above and below, the small title on one
    // line, cut with an ellipsis.
    smallTitleOneLine,
  };

  // `icon` is a Material icon name. The section takes ownership of `children`.
  ExpandableSection(const QString& title, const QList<QWidget*>& children, const QString& icon,
                    bool initiallyExpanded, std::function<void(bool)> onExpansionChanged, QWidget* parent = nullptr,
                    HeaderStyle headerStyle = HeaderStyle::mediumTitle);

  bool isExpanded() const { return _expanded; }
  QString title() const { return _title; }
  // The header, for tests and keyboard focus.
  QWidget* header() const;
  QWidget* body() const { return _body; }
  // The chevron's turn in degrees: 0 closed, 180 open (animated between).
  qreal chevronTurn() const;

  // Same as a tap on the header.
  void toggle();

 private:
  void _animateTo(bool open);

  QString _title;
  bool _expanded;
  std::function<void(bool)> _onExpansionChanged;
  ExpandableSectionHeader* _header = nullptr;
  QWidget* _body = nullptr;
  QVariantAnimation* _heightAnimation = nullptr;
};

}  // namespace tavrel
