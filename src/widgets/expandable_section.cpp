/*
 * A section is a header widget above a body widget in one column. A tap, Space or Enter on the
 * header calls toggle, which flips the state, starts the header's chevron turn, animates the
 * body's maximum height towards its size hint or zero, and reports the new state to the callback.
 * While shrinking, the body stays shown; it is hidden only when the height animation finishes, and
 * the height cap is lifted then so later changes to the rows can resize it. The chevron and height
 * animations share one duration and easing.
 */
#include "widgets/expandable_section.h"

#include "look/icons.h"
#include "widgets/elided_label.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tavrel {

namespace {

// The length of both the chevron turn and the height change.
constexpr int kAnimationMs = 150;

// The chevron at the end of the header, turned by `turn` degrees.
class Chevron : public QWidget {
 public:
  explicit Chevron(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 24);
    // Presses pass through to the header underneath, which handles hover, press and the toggle.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  qreal turn() const { return _turn; }
  void setTurn(qreal degrees) {
    _turn = degrees;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Keeps the pixmap smooth at the in-between angles of the turn.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The rotation is about the widget's centre: the origin moves there, and the 24 px pixmap is
    // drawn at (-12, -12) so it stays centred at every angle.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(_turn);
    const QPixmap pm = icons::pixmap(QStringLiteral("expand_more"), theme::onSurfaceVariant, 24, devicePixelRatioF());
    p.drawPixmap(QPointF(-12, -12), pm);
  }

 private:
  qreal _turn = 0;
};

}  // namespace

// The tap target: the whole header row, with hover and press feedback.
class ExpandableSectionHeader : public QWidget {
 public:
  using HeaderStyle = ExpandableSection::HeaderStyle;
  ExpandableSectionHeader(const QString& title, const QString& icon, bool expanded, ExpandableSection* section,
                          HeaderStyle style)
      : QWidget(section), _section(section) {
    setObjectName(QStringLiteral("expandableSectionHeader"));
    setCursor(Qt::PointingHandCursor);
    // The header is reached with Tab only; a click does not give it the focus.
    setFocusPolicy(Qt::TabFocus);
    // Hover events make the header repaint as the mouse enters and leaves, for the hover layer.
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    const bool oneLine = style == HeaderStyle::smallTitleOneLine;
    row->setContentsMargins(8, oneLine ? 6 : 10, 8, oneLine ? 6 : 10);
    row->setSpacing(0);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icons::pixmap(icon, theme::withAlpha(theme::onSurface, 0.65), 18, devicePixelRatioF()));
    iconLabel->setFixedSize(18, 18);
    row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    if (oneLine) {
      // Created without a parent; row->addWidget below reparents it to the header.
      auto* elided = new ElidedLabel;
      elided->setFullText(title);
      _title = elided;
    } else {
      _title = new QLabel(title, this);
      _title->setWordWrap(true);
    }
    _title->setObjectName(QStringLiteral("expandableSectionTitle"));
    // Titles are connection names: user text, never markup.
    _title->setTextFormat(Qt::PlainText);
    QFont f = _title->font();
    f.setPixelSize(oneLine ? theme::kTitleSmallPx : theme::kTitleMediumPx);
    f.setWeight(QFont::Medium);
    _title->setFont(f);
    theme::setTextColor(_title, theme::onSurface);
    row->addWidget(_title, 1);
    _chevron = new Chevron(this);
    // The chevron starts at its final angle, so nothing animates on construction.
    _chevron->setTurn(expanded ? 180 : 0);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);

    _turn = new QVariantAnimation(this);
    _turn->setDuration(kAnimationMs);
    _turn->setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(_turn, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& v) { _chevron->setTurn(v.toReal()); });
  }

  qreal turn() const { return _chevron->turn(); }
  void turnTo(bool open) {
    _turn->stop();
    // Starting from the present angle makes a toggle mid-turn reverse from where the chevron is
    // (at 90° it goes back to 0) instead of jumping.
    _turn->setStartValue(_chevron->turn());
    _turn->setEndValue(open ? 180.0 : 0.0);
    _turn->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // At rest nothing is painted and the parent's background shows through. Otherwise one layer is
    // drawn, with press taking precedence over hover and hover over focus.
    if (!_pressed && !underMouse() && !hasFocus()) return;
    QPainter p(this);
    const qreal layer = _pressed ? theme::kPressOpacity : underMouse() ? theme::kHoverOpacity : theme::kFocusOpacity;
    p.fillRect(rect(), theme::withAlpha(theme::onSurface, layer));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    _pressed = true;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const bool wasPressed = _pressed;
    _pressed = false;
    update();
    // The section toggles only when the press began on the header and the release lands inside it;
    // dragging off cancels.
    if (wasPressed && rect().contains(e->position().toPoint())) _section->toggle();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      _section->toggle();
      return;
    }
    // Other keys go to QWidget, so Tab still moves the focus.
    QWidget::keyPressEvent(e);
  }
  void enterEvent(QEnterEvent* e) override {
    // Repaints to add the hover layer.
    update();
    QWidget::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    // Repaints to remove the hover layer.
    update();
    QWidget::leaveEvent(e);
  }

 private:
  ExpandableSection* _section;
  QLabel* _title = nullptr;
  Chevron* _chevron = nullptr;
  QVariantAnimation* _turn = nullptr;
  bool _pressed = false;
};

ExpandableSection::ExpandableSection(const QString& title, const QList<QWidget*>& children, const QString& icon,
                                     bool initiallyExpanded, std::function<void(bool)> onExpansionChanged,
                                     QWidget* parent, HeaderStyle headerStyle)
    : QWidget(parent), _title(title), _expanded(initiallyExpanded), _onExpansionChanged(std::move(onExpansionChanged)) {
  setObjectName(QStringLiteral("expandableSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _header = new ExpandableSectionHeader(title, icon, initiallyExpanded, this, headerStyle);
  column->addWidget(_header);

  _body = new QWidget(this);
  _body->setObjectName(QStringLiteral("expandableSectionBody"));
  auto* rows = new QVBoxLayout(_body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (QWidget* child : children) rows->addWidget(child);
  // A section without rows never shows its body, even when it starts expanded.
  _body->setVisible(initiallyExpanded && !children.isEmpty());
  column->addWidget(_body);

  // The height change is animated from the top; the body clips its rows
  // while it grows or shrinks, since a widget never paints outside itself.
  _heightAnimation = new QVariantAnimation(this);
  _heightAnimation->setDuration(kAnimationMs);
  _heightAnimation->setEasingCurve(QEasingCurve::InOutCubic);
  connect(_heightAnimation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { _body->setMaximumHeight(v.toInt()); });
  connect(_heightAnimation, &QVariantAnimation::finished, this, [this] {
    // Lifting the cap lets the rows resize the body freely afterwards; a closed body is hidden at
    // the end.
    _body->setMaximumHeight(QWIDGETSIZE_MAX);
    if (!_expanded) _body->hide();
  });
}

QWidget* ExpandableSection::header() const { return _header; }

qreal ExpandableSection::chevronTurn() const { return _header->turn(); }

void ExpandableSection::toggle() {
  // The state flips first, so the animations and the callback all see the new state.
  _expanded = !_expanded;
  _header->turnTo(_expanded);
  _animateTo(_expanded);
  if (_onExpansionChanged) _onExpansionChanged(_expanded);
}

void ExpandableSection::_animateTo(bool open) {
  const bool hasRows = _body->layout()->count() > 0;
  // A hidden body counts as zero height, so opening starts from nothing; a body that is still
  // collapsing starts from its present height.
  const int current = _body->isHidden() ? 0 : _body->height();
  // Stopping a running animation does not emit its finished signal, so reversing mid-way neither
  // hides the body nor lifts the cap.
  _heightAnimation->stop();
  // With no rows, the body is simply hidden; the state and the chevron still change.
  if (!hasRows) {
    _body->hide();
    return;
  }
  if (open) {
    // The cap is set before show so the body does not flash at full height for a frame.
    _body->setMaximumHeight(current);
    _body->show();
  }
  // For example, rows wanting 120 px open from 0 to 120 over 150 ms, and close from the current
  // height to 0.
  const int target = open ? _body->sizeHint().height() : 0;
  _heightAnimation->setStartValue(current);
  _heightAnimation->setEndValue(target);
  _heightAnimation->start();
}

}  // namespace tavrel
