/*
 * Builds the Settings tab as a scrolling column with a title, a "Legal" heading and two link rows.
 * Clicking a row opens its fixed address through the UrlLauncher plugin, and a snack bar reports
 * when the link did not open.
 */
#include "screens/settings/settings_screen.h"

#include "core/errors.h"
#include "look/icons.h"
#include "platform/plugin_registry.h"
#include "platform/url_launcher.h"
#include "services/services.h"
#include "widgets/screen_title.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtDebug>

namespace tavrel {

namespace {

// Each row is a flat button laid out as an icon, a stretching title and an open-in-new icon; the
// whole row is the click target.
QPushButton* linkRow(const QString& objectName, const QString& icon, const QString& title) {
  auto* row = new QPushButton;
  row->setObjectName(objectName);
  row->setFlat(true);
  row->setCursor(Qt::PointingHandCursor);
  row->setAccessibleName(title);
  row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"
                                    "QPushButton:hover { background-color: %1; }")
                         .arg(theme::surfaceContainerHigh.name()));
  row->setMinimumHeight(56);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(16);
  auto* leading = new QLabel;
  leading->setPixmap(icons::pixmap(icon, theme::onSurfaceVariant, 24, row->devicePixelRatioF()));
  auto* text = new QLabel(title);
  text->setObjectName(QStringLiteral("linkTitle"));
  text->setTextFormat(Qt::PlainText);
  QFont f = text->font();
  f.setPixelSize(theme::kBodyLargePx);
  text->setFont(f);
  auto* trailing = new QLabel;
  trailing->setPixmap(icons::pixmap(QStringLiteral("open_in_new"), theme::onSurfaceVariant, 18,
                                    row->devicePixelRatioF()));
  // The labels let mouse events through, so a click anywhere on the row reaches the button.
  for (QLabel* l : {leading, text, trailing}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(leading);
  layout->addWidget(text, 1);
  layout->addWidget(trailing);
  return row;
}

}  // namespace

// The function-local static is built on the first call and reused after that.
const QUrl& SettingsScreen::_termsOfServiceUri() {
  static const QUrl uri(QString::fromLatin1(kTermsOfServiceAddress));
  return uri;
}

const QUrl& SettingsScreen::_privacyPolicyUri() {
  static const QUrl uri(QString::fromLatin1(kPrivacyPolicyAddress));
  return uri;
}

SettingsScreen::SettingsScreen(Services& services, QWidget* parent) : QWidget(parent), _services(services) {
  setObjectName(QStringLiteral("settingsScreen"));
  auto* scroll = new QScrollArea;
  // With widgetResizable, the content widget follows the scroll area's width, and scrolling
  // happens only vertically when the content is taller.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  column->addWidget(new ScreenTitle(QStringLiteral("Settings")));
  column->addSpacing(12);
  auto* legal = new QLabel(QStringLiteral("Legal"));
  legal->setObjectName(QStringLiteral("legalHeading"));
  QFont f = legal->font();
  f.setPixelSize(theme::kTitleMediumPx);
  f.setWeight(QFont::Medium);
  legal->setFont(f);
  column->addWidget(legal);
  column->addSpacing(8);

  auto* links = new QWidget;
  // Caps the link rows at 520 px so that their hover band does not span a wide window.
  links->setMaximumWidth(520);
  auto* linkColumn = new QVBoxLayout(links);
  linkColumn->setContentsMargins(0, 0, 0, 0);
  linkColumn->setSpacing(0);
  auto* terms = linkRow(QStringLiteral("termsOfService"), QStringLiteral("description"),
                        QStringLiteral("Terms of Service"));
  auto* privacy = linkRow(QStringLiteral("privacyPolicy"), QStringLiteral("privacy_tip"),
                          QStringLiteral("Privacy Policy"));
  connect(terms, &QPushButton::clicked, this, [this] { _openExternalLink(_termsOfServiceUri()); });
  connect(privacy, &QPushButton::clicked, this, [this] { _openExternalLink(_privacyPolicyUri()); });
  linkColumn->addWidget(terms);
  linkColumn->addWidget(privacy);
  column->addWidget(links);
  // The final stretch keeps the heading and links at the top when the area is taller than they
  // are.
  column->addStretch(1);
  scroll->setWidget(content);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
}

void SettingsScreen::_openExternalLink(const QUrl& uri) {
  // The QPointer lets the snack bar be skipped if the screen no longer exists when the launcher
  // returns.
  QPointer<SettingsScreen> self(this);
  bool opened = false;
  try {
    // Any exception from finding the launcher or from opening the address is caught, logged, and
    // ends the action without a message.
    opened = _services.plugins().require<UrlLauncher>().openUrl(uri);
  } catch (...) {
    // A platform failure ends the action without a message.
    qWarning().noquote() << "Opening a link failed:" << currentErrorText();
    return;
  }
  // A false return shows the snack bar only if the screen still exists and is visible.
  if (!opened && self && self->isVisible()) showSnackBar(self, QStringLiteral("Could not open browser."));
}

}  // namespace tavrel
