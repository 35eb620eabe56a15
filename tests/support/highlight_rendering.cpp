#include "highlight_rendering.h"

#include "await.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>

#include "widgets/theme.h"

namespace tavrel::test {

namespace {

QString tagOf(HighlightStyle style) {
  switch (style) {
    case HighlightStyle::plain: return {};
    case HighlightStyle::keyword: return QStringLiteral("k");
    case HighlightStyle::literal: return QStringLiteral("l");
    case HighlightStyle::comment: return QStringLiteral("c");
    case HighlightStyle::annotation: return QStringLiteral("a");
    case HighlightStyle::number: return QStringLiteral("n");
    case HighlightStyle::name: return QStringLiteral("t");
  }
  return QStringLiteral("?");
}

QString tagged(const QString& tag, const QString& text) {
  return tag.isEmpty() ? text : "<" + tag + ":" + text + ">";
}

}  // namespace

QString renderPieces(const QString& text, const QList<HighlightPiece>& pieces) {
  QString out;
  qsizetype at = 0;
  for (const HighlightPiece& p : pieces) {
    if (p.start != at) return QStringLiteral("gap at %1").arg(at);
    out += tagged(tagOf(p.style), text.mid(p.start, p.length));
    at = p.start + p.length;
  }
  if (at != text.size()) return QStringLiteral("pieces end at %1").arg(at);
  return out;
}

QString renderBlock(const QTextBlock& block, const DocumentHighlighter& highlighter) {
  const QString text = block.text();
  QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
  std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  QString out;
  qsizetype at = 0;
  for (const QTextLayout::FormatRange& r : ranges) {
    out += text.mid(at, r.start - at);
    QString tag = QStringLiteral("?");
    for (std::size_t s = 1; s < kHighlightStyleCount; ++s) {
      const auto style = static_cast<HighlightStyle>(s);
      if (r.format == highlighter.styleFormat(style)) {
        tag = tagOf(style);
        break;
      }
    }
    out += tagged(tag, text.mid(r.start, r.length));
    at = r.start + r.length;
  }
  return out + text.mid(at);
}

bool hasColourNear(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <=
          12)
        return true;
    }
  }
  return false;
}

bool saveScreenshot(const QImage& image, const QString& fileName) {
  const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + "/screenshots";
  return QDir().mkpath(dir) && image.save(dir + "/" + fileName);
}

std::unique_ptr<QPlainTextEdit> screenshotEditor(const QString& objectName, int width, int height, const QString& text) {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme::apply(*app);
  auto editor = std::make_unique<QPlainTextEdit>();
  editor->setObjectName(objectName);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(15);
  editor->setFont(font);
  editor->resize(width, height);
  editor->setPlainText(text);
  return editor;
}

QImage showAndGrab(QWidget& widget) {
  widget.show();
  if (!QTest::qWaitForWindowExposed(&widget)) return {};
  drainQueued();
  return widget.grab().toImage();
}

}  // namespace tavrel::test
