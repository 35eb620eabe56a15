/*
 * Builds the application's single window content: an app bar, a navigation rail or a bottom bar
 * chosen by window size, and a stacked widget with one slot per tab. Each tab starts as an empty
 * placeholder in the stack. Its real screen is built the first time the tab is selected, then kept
 * in _cache and reused. Clicks from both button sets go through onSelectTab, which clamps the
 * index, builds the page if needed, switches the stack and moves the selection marks. resizeEvent
 * re-applies which navigation shows only when wideFor changes, and the version is filled in on the
 * first event-loop turn after construction.
 */
#include "screens/shell/root_shell.h"

#include "look/icons.h"
#include "widgets/error_view.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace tavrel {

namespace {

constexpr int kLogoSize = 24;
// Also the floor NavButton::sizeHint uses for rail buttons, so the rail never narrows below it.
constexpr int kRailMinWidth = 128;
// Shared by the bottom bar and the compact NavButton height, so bar buttons fill the bar exactly.
constexpr int kBarHeight = 72;
constexpr int kLabelInset = 2;  // on each side of a label

// Used when Options::readVersion is unset; it returns whatever version the application set, which
// is empty if none was set.
QString runningProgramVersion() { return QCoreApplication::applicationVersion(); }

}  // namespace

// ---- RootShell -------------------------------------------------------------

RootShell::RootShell(Services& services, Options options, QWidget* parent)
    : QWidget(parent), _services(services), _options(std::move(options)) {
  setObjectName(QStringLiteral("rootShell"));
  // Pages given in the options take precedence, and an empty list falls back to the standard tabs;
  // the moved-from vector is cleared next so _options keeps no leftover contents.
  _pages = _options.pages.empty() ? standardTabPages() : std::move(_options.pages);
  _options.pages.clear();

  // App bar: logo, gap, name and version.
  auto* appBar = new QWidget;
  appBar->setObjectName(QStringLiteral("appBar"));
  auto* barRow = new QHBoxLayout(appBar);
  barRow->setContentsMargins(16, 12, 16, 12);
  barRow->setSpacing(10);
  auto* logo = new QLabel;
  logo->setObjectName(QStringLiteral("appLogo"));
  logo->setFixedSize(kLogoSize, kLogoSize);
  const QPixmap image(QDir(_options.assetsPath).filePath(QStringLiteral("images/kelvane_logo.png")));
  // The logo is set only when an assets path was given and the file loaded; otherwise the label
  // stays empty but keeps its 24 px slot, so the title does not shift.
  if (!image.isNull() && !_options.assetsPath.isEmpty()) {
    // Scaled to device pixels and tagged with the ratio, so on a 2x screen a 48 px pixmap draws
    // sharp in the 24 px label.
    QPixmap scaled = image.scaled(QSize(kLogoSize, kLogoSize) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                  Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatioF());
    logo->setPixmap(scaled);
  }
  barRow->addWidget(logo);
  _title = new AppTitle;
  barRow->addWidget(_title, 1);

  // Rail, divider and the stack, in a row; the bottom bar below.
  _rail = new QWidget;
  _rail->setObjectName(QStringLiteral("navigationRail"));
  // Never holds the window taller than it is: the rail shows only at 600+.
  _rail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  auto* railColumn = new QVBoxLayout(_rail);
  railColumn->setContentsMargins(0, 8, 0, 8);
  railColumn->setSpacing(0);
  _railDivider = new QFrame;
  _railDivider->setObjectName(QStringLiteral("railDivider"));
  _railDivider->setFixedWidth(1);
  _railDivider->setAutoFillBackground(true);
  QPalette dividerPalette = _railDivider->palette();
  dividerPalette.setColor(QPalette::Window, theme::outlineVariant);
  _railDivider->setPalette(dividerPalette);

  _bottomBar = new QWidget;
  _bottomBar->setObjectName(QStringLiteral("bottomBar"));
  _bottomBar->setAttribute(Qt::WA_StyledBackground, true);
  _bottomBar->setStyleSheet(
      QStringLiteral("#bottomBar { background-color: %1; }").arg(theme::surfaceContainer.name()));
  _bottomBar->setFixedHeight(kBarHeight);
  auto* barButtons = new QHBoxLayout(_bottomBar);
  barButtons->setContentsMargins(0, 0, 0, 0);
  barButtons->setSpacing(0);

  _stack = new QStackedWidget;
  _stack->setObjectName(QStringLiteral("tabStack"));
  // Each index gets a rail button, a bar button and a placeholder in the stack at the same
  // position, so index i means the same tab in _pages, _cache, the stack and both button lists.
  for (int i = 0; i < int(_pages.size()); ++i) {
    const TabPage& page = _pages[size_t(i)];
    auto* railButton = new NavButton(page.railLabel, page.icon, false);
    railButton->setObjectName(QStringLiteral("rail_%1").arg(i));
    // i is captured by value, so each button selects its own tab.
    connect(railButton, &NavButton::clicked, this, [this, i] { onSelectTab(i); });
    railColumn->addWidget(railButton);
    _railButtons.push_back(railButton);
    auto* barButton = new NavButton(page.barLabel, page.icon, true);
    barButton->setObjectName(QStringLiteral("bar_%1").arg(i));
    connect(barButton, &NavButton::clicked, this, [this, i] { onSelectTab(i); });
    barButtons->addWidget(barButton, 1);
    _barButtons.push_back(barButton);
    // An empty slot costs nothing until its tab is first shown.
    _stack->addWidget(new QWidget);
    // nullptr marks a tab that is not built yet, for _ensureBuilt and pageAt.
    _cache.push_back(nullptr);
  }
  railColumn->addStretch(1);
  // As wide as the widest label drawn bold, so the selected one stays whole.
  int railWidth = kRailMinWidth;
  // For example, a label 150 px wide gives 150 + 1 + 4 = 155, which beats the 128 floor.
  for (const NavButton* b : _railButtons) railWidth = std::max(railWidth, b->sizeHint().width());
  _rail->setFixedWidth(railWidth);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(_rail);
  body->addWidget(_railDivider);
  body->addWidget(_stack, 1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(appBar);
  column->addLayout(body, 1);
  column->addWidget(_bottomBar);

  // _wide starts true in the header, so it is computed from the real size before _applyLayout
  // shows one navigation or the other.
  _wide = wideFor(size());
  _applyLayout();
  // With deferred building, only the selection marks are set now, on index 0, and paintEvent
  // schedules the build. With no pages the flag is never set, and onSelectTab(0) returns at once.
  if (_options.firstTabAfterFirstPaint && !_pages.empty()) {
    _selectedBuildWaits = true;
    _updateSelection();
  } else {
    onSelectTab(0);
  }
  // Deferred to the first loop turn so reading the version, possibly through readVersion, does not
  // run inside the constructor; until then the title shows the name alone.
  QTimer::singleShot(0, this, &RootShell::_loadAppVersion);
}

RootShell::~RootShell() = default;

bool RootShell::wideFor(const QSize& size) {
  // Both conditions must hold. 1000x700 is wide. 1000x500 is narrow because the short side is
  // under 600, and 700x900 is narrow because the width is under 800.
  return size.width() >= kWideMinWidth && std::min(size.width(), size.height()) >= kWideMinShortSide;
}

QString RootShell::displayVersion(const QString& productVersion) {
  // Only the first '+' counts: '2.1.0+build.7' becomes '2.1.0'. A version without '+' comes back
  // unchanged.
  const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
  return plus < 0 ? productVersion : productVersion.left(plus);
}

void RootShell::_loadAppVersion() {
  try {
    // When readVersion is set it replaces the application's own version string. Any exception here
    // leaves _version unset.
    const QString version = _options.readVersion ? _options.readVersion() : runningProgramVersion();
    _version = displayVersion(version);
    _title->setVersion(_version);
  } catch (...) {
    // No version is shown; nothing else depends on it.
  }
}

// Read back from the title widget, so it reflects exactly what setVersion last stored.
QString RootShell::headerText() const { return _title->text(); }

void RootShell::onSelectTab(int index) {
  // With no pages there is nothing to select, and _selectedIndex stays 0.
  if (_pages.empty()) return;
  // Out-of-range indexes are pinned to the ends: with nine pages, 12 selects 8 and -3 selects 0.
  _selectedIndex = std::clamp(index, 0, int(_pages.size()) - 1);
  // Built before the switch, so the stack moves straight from the old page to the finished one.
  _ensureBuilt(_selectedIndex);
  _stack->setCurrentIndex(_selectedIndex);
  _updateSelection();
}

QWidget* RootShell::pageAt(int index) const {
  // Returns nullptr both for an index out of range and for a page not yet built.
  if (index < 0 || index >= int(_cache.size())) return nullptr;
  return _cache[size_t(index)];
}

void RootShell::_ensureBuilt(int index) {
  // Does nothing out of range or when the page is already cached, so repeated selection builds a
  // page only once.
  if (index < 0 || index >= int(_pages.size()) || _cache[size_t(index)]) return;
  const TabPage& page = _pages[size_t(index)];
  // A tab that fails to build shows the error view; the others go on.
  QWidget* built = buildOrErrorView(
      [&]() -> QWidget* { return page.build ? page.build(_services, _stack) : nullptr; }, _stack);
  // Fetched before the insert, because inserting shifts the placeholder from index to index + 1.
  QWidget* empty = _stack->widget(index);
  // In place before the empty page goes, and shown first where that page is
  // the one shown: the stack then changes what it shows once. Each page
  // shown or hidden under the pointer asks the display where the pointer is
  // and waits for the answer, behind the frame the display is still drawing.
  _stack->insertWidget(index, built);
  if (_stack->currentWidget() == empty) _stack->setCurrentWidget(built);
  _stack->removeWidget(empty);
  // The placeholder leaves the stack but stays its child until deleteLater runs on a later loop
  // turn.
  empty->deleteLater();
  // Cached only after the page sits in the stack at its index.
  _cache[size_t(index)] = built;
}

void RootShell::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!_selectedBuildWaits) return;
  // Cleared before scheduling, so later paints never schedule a second build.
  _selectedBuildWaits = false;
  // Built once this frame is on screen: the flush ends the paint's turn of the loop.
  QTimer::singleShot(0, this, [this] { onSelectTab(_selectedIndex); });
}

void RootShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = wideFor(size());
  // Only a change across the threshold re-applies visibility; ordinary resizes leave the rail and
  // bar alone.
  if (wide != _wide) {
    _wide = wide;
    _applyLayout();
  }
}

void RootShell::_applyLayout() {
  // Exactly one navigation shows: the rail with its divider when wide, the bottom bar when narrow.
  _rail->setVisible(_wide);
  _railDivider->setVisible(_wide);
  _bottomBar->setVisible(!_wide);
}

void RootShell::_updateSelection() {
  for (size_t i = 0; i < _railButtons.size(); ++i) {
    // Both lists hold one button per page, so they are indexed together.
    _railButtons[i]->setSelected(int(i) == _selectedIndex);
    _barButtons[i]->setSelected(int(i) == _selectedIndex);
  }
}

// ---- NavButton -------------------------------------------------------------

NavButton::NavButton(const QString& label, const QString& icon, bool compact, QWidget* parent)
    : QWidget(parent),
      _label(label),
      _compact(compact),
      _ahead{icons::GlyphAhead(icon, theme::onSurfaceVariant, 24),
             icons::GlyphAhead(icon, theme::onSecondaryContainer, 24)} {
  // Reached by Tab only, not by clicking, so a click does not bring up the focus outline drawn in
  // paintEvent.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setToolTip(label);
  setAccessibleName(label);
  // Bar buttons ignore their width hint and share the bar evenly; rail buttons ask for their
  // hinted width.
  setSizePolicy(compact ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NavButton::setSelected(bool selected) {
  // Repaints only on a real change.
  if (_selected == selected) return;
  _selected = selected;
  update();
}

QFont NavButton::_labelFont(bool selected) const {
  QFont f = font();
  f.setPixelSize(theme::kLabelMediumPx);
  // Selected labels are drawn heavier, which is why sizeHint measures the selected font.
  f.setWeight(selected ? QFont::DemiBold : QFont::Medium);
  return f;
}

QString NavButton::shownLabel() const {
  // Elided against the width less 2 px on each side, in the current state's font; a label that
  // fits comes back whole.
  return QFontMetrics(_labelFont(_selected)).elidedText(_label, Qt::ElideRight, width() - 2 * kLabelInset);
}

QSize NavButton::sizeHint() const {
  // Compact buttons report a fixed 72x72, and the layout spreads them anyway under their Ignored
  // width policy.
  if (_compact) return {72, kBarHeight};
  // Whole pixels up, and one spare: eliding measures the laid-out text.
  const int label = qCeil(QFontMetricsF(_labelFont(true)).horizontalAdvance(_label)) + 1 + 2 * kLabelInset;
  return {std::max(kRailMinWidth, label), 56};
}
// Compact buttons may shrink to 24 px wide; rail buttons never go below their full hint.
QSize NavButton::minimumSizeHint() const { return _compact ? QSize(24, kBarHeight) : sizeHint(); }

void NavButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The indicator's top is 12 px down in the bar and 4 px on the rail.
  const int top = _compact ? 12 : 4;
  // The pill is 56 px wide but keeps 4 px clear on each side of a narrow button: a 40 px button
  // gets a 32 px pill at x = 4.
  const int indicatorWidth = std::min(56, width() - 8);
  const QRectF indicator((width() - indicatorWidth) / 2.0, top, indicatorWidth, 32);
  if (_selected) {
    QPainterPath pill;
    pill.addRoundedRect(indicator, 16, 16);
    p.fillPath(pill, theme::secondaryContainer);
  }
  const qreal ratio = devicePixelRatioF();
  // A change of device pixel ratio, such as a move to another screen, drops both cached glyphs so
  // they are remade at the new ratio.
  if (ratio != _glyphRatio) {
    _glyphs[0] = _glyphs[1] = QPixmap();
    _glyphRatio = ratio;
  }
  QPixmap& glyph = _glyphs[_selected ? 1 : 0];
  // Each state's pixmap is made on first need and reused on later paints.
  if (glyph.isNull()) glyph = _ahead[_selected ? 1 : 0].pixmap(ratio);
  // Offsets of 12 centre the glyph requested at size 24 on the indicator.
  p.drawPixmap(QPointF(indicator.center().x() - 12, indicator.center().y() - 12), glyph);
  p.setFont(_labelFont(_selected));
  p.setPen(_selected ? theme::onSurface : theme::onSurfaceVariant);
  // The label row starts 4 px below the pill and is 16 px tall, inset 2 px on each side as in
  // shownLabel.
  const QRect textRect(kLabelInset, int(indicator.bottom()) + 4, width() - 2 * kLabelInset, 16);
  p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, shownLabel());
  // Focus shows as a 1 px outline just outside the pill, whether or not the button is selected.
  if (hasFocus()) {
    p.setPen(QPen(theme::primary, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(indicator.adjusted(-1, -1, 1, 1), 16, 16);
  }
}

void NavButton::mouseReleaseEvent(QMouseEvent* event) {
  // Emits only if the left button is released inside the button, so pressing and dragging off
  // cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void NavButton::keyPressEvent(QKeyEvent* event) {
  // Space, Return and keypad Enter activate the button; every other key goes to QWidget's default
  // handling.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Q_EMIT clicked();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- AppTitle --------------------------------------------------------------

AppTitle::AppTitle(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("appTitle"));
  // Takes the spare width in the bar row, while its height follows sizeHint.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont AppTitle::_nameFont() const {
  QFont f = font();
  f.setPixelSize(theme::kTitleLargePx);
  return f;
}

QFont AppTitle::_versionFont() const {
  QFont f = _nameFont();
  // 65% of the title size, rounded: a 22 px title gives 14 px.
  f.setPixelSize(qRound(theme::kTitleLargePx * 0.65));
  return f;
}

void AppTitle::setVersion(std::optional<QString> version) {
  _version = std::move(version);
  // updateGeometry is needed because the size hint grows with the version text.
  updateGeometry();
  update();
}

QString AppTitle::text() const {
  // Matches what paintEvent draws, except for the 2 px gap.
  return _version ? QStringLiteral("Tavrel v") + *_version : QStringLiteral("Tavrel");
}

QSize AppTitle::sizeHint() const {
  const QFontMetrics name(_nameFont());
  int w = name.horizontalAdvance(QStringLiteral("Tavrel"));
  // The width is the name, a 2 px gap and the version with its 'v' in the smaller font, plus 4 px
  // spare.
  if (_version) w += 2 + QFontMetrics(_versionFont()).horizontalAdvance(QStringLiteral("v") + *_version);
  return QSize(w + 4, name.height() + 12);  // room for the raised version
}

void AppTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont nameFont = _nameFont();
  const QFontMetrics name(nameFont);
  p.setFont(nameFont);
  p.setPen(theme::onSurface);
  // Puts the name's line box in the vertical middle: a height of 40, line height of 26 and ascent
  // of 20 give 7 + 20 = 27.
  const int baseline = (height() - name.height()) / 2 + name.ascent();
  p.drawText(0, baseline, QStringLiteral("Tavrel"));
  if (!_version) return;
  // Raised after the name: top-aligned, 2 px right and 6 px up.
  const QFont versionFont = _versionFont();
  const QFontMetrics small(versionFont);
  p.setFont(versionFont);
  p.setPen(theme::onSurfaceVariant);
  const int x = name.horizontalAdvance(QStringLiteral("Tavrel")) + 2;
  // lineTop is the top of the name's line; adding the version's own ascent puts the version's top
  // there, and the 6 px then lifts it.
  const int lineTop = baseline - name.ascent();
  p.drawText(x, lineTop + small.ascent() - 6, QStringLiteral("v") + *_version);
}

}  // namespace tavrel
