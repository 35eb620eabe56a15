#pragma once
// The application's one page: an app bar with logo, name and version, and
// nine tabs switched by a navigation rail (wide windows) or a bottom bar
// (narrow ones). A tab's screen is built on its first visit and kept.
#include "look/icons.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QStackedWidget;
class QLabel;

namespace tavrel {

class Services;

// One tab: its navigation labels and icon, and how its screen is made.
struct TabPage {
  QString railLabel;
  QString barLabel;
  QString icon;  // Material icon name
  // Builds the screen as a child of `parent`, the place it is shown in:
  // built where it stays, its widgets take the style once.
  std::function<QWidget*(Services&, QWidget* parent)> build;
};

// The nine tabs in their order (tab_pages.cpp).
std::vector<TabPage> standardTabPages();

class NavButton;
class AppTitle;

class RootShell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideMinWidth = 800;
  static constexpr int kWideMinShortSide = 600;

  struct Options {
    QString assetsPath;                    // holds images/kelvane_logo.png
    std::function<QString()> readVersion;  // default: the running program's version
    std::vector<TabPage> pages;            // default: standardTabPages()
    // The window's first frame shows the shell alone and the selected tab
    // is built right after it; otherwise the first tab is built at once.
    bool firstTabAfterFirstPaint = false;
  };

  RootShell(Services& services, Options options, QWidget* parent = nullptr);
  ~RootShell() override;

  int selectedIndex() const { return _selectedIndex; }
  void onSelectTab(int index);
  bool isWide() const { return _wide; }
  // The screen of a tab; nullptr while it has not been visited.
  QWidget* pageAt(int index) const;
  int pageCount() const { return int(_pages.size()); }
  // "Tavrel", or "Tavrel v<version>" once it is known.
  QString headerText() const;
  std::optional<QString> version() const { return _version; }

  static bool wideFor(const QSize& size);
  // The version as the header shows it: the part before the first "+".
  static QString displayVersion(const QString& productVersion);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void _loadAppVersion();
  void _ensureBuilt(int index);
  void _applyLayout();
  void _updateSelection();

  Services& _services;
  Options _options;
  std::vector<TabPage> _pages;
  int _selectedIndex = 0;
  bool _selectedBuildWaits = false;  // for the shell's first paint
  bool _wide = true;
  std::optional<QString> _version;

  AppTitle* _title = nullptr;
  QWidget* _rail = nullptr;
  QWidget* _railDivider = nullptr;
  QWidget* _bottomBar = nullptr;
  QStackedWidget* _stack = nullptr;
  std::vector<QWidget*> _cache;  // one slot per page: nullptr until built
  std::vector<NavButton*> _railButtons, _barButtons;
};

// A navigation destination: icon with an indicator when selected, label below.
class NavButton : public QWidget {
  Q_OBJECT
 public:
  NavButton(const QString& label, const QString& icon, bool compact, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool isSelected() const { return _selected; }
  QString label() const { return _label; }
  // The label as painted: cut with an ellipsis only where the width is short.
  QString shownLabel() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QFont _labelFont(bool selected) const;

  QString _label;
  bool _compact;
  bool _selected = false;
  // The glyph, unselected and selected, drawn ahead while the shell is made.
  icons::GlyphAhead _ahead[2];
  // The glyph as drawn, unselected and selected, at `_glyphRatio`: the
  // buttons repaint with every hover and tab change.
  QPixmap _glyphs[2];
  qreal _glyphRatio = 0;
};

// "Tavrel" with the version raised after it in a smaller size.
class AppTitle : public QWidget {
  Q_OBJECT
 public:
  explicit AppTitle(QWidget* parent = nullptr);
  void setVersion(std::optional<QString> version);
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont _nameFont() const;
  QFont _versionFont() const;
  std::optional<QString> _version;
};

}  // namespace tavrel
