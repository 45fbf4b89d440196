/*
 * Gives the cleanup views their shared colours, tinted symbols, labels and wording. Text and
 * symbol names for categories come from kestrune and are turned into Qt types here. The warning
 * icons are built on tintedSymbol() and warningColor(), so a change there reaches them all.
 */
#include "Stellwick/cleanup/CleanupTexts.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "Stellwick/app/AppLook.hpp"

namespace stellwick {

QColor cleanupSecondaryColor() { return QColor(0x6e, 0x6e, 0x73); }

QColor warningColor() { return QColor(0xe0, 0x7b, 0x00); }

QIcon tintedSymbol(const QString& symbolName, const QColor& color) {
    const QIcon source = symbolIcon(symbolName);
    if (source.isNull()) return source;
    QIcon tinted;
    for (const int size : {14, 16, 28, 32}) {
        QPixmap pixmap = source.pixmap(size, size);
        QPainter painter(&pixmap);
        // SourceIn keeps the symbol's transparency and replaces its colour, so the fill colours
        // the shape and not the square around it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        painter.end();
        tinted.addPixmap(pixmap);
    }
    return tinted;
}

QIcon warningIcon(kestrune::CleanupWarning warning) {
    using kestrune::CleanupWarning;
    // Built once, on the first call, and indexed by the enum's value: the order must match the
    // enum, and a new warning needs an entry here.
    static const QIcon icons[] = {
        tintedSymbol(QStringLiteral("icloud"), warningColor()),
        tintedSymbol(QStringLiteral("icloud.slash"), warningColor()),
        tintedSymbol(QStringLiteral("link"), warningColor()),
        tintedSymbol(QStringLiteral("clock.badge.exclamationmark"), warningColor()),
        tintedSymbol(QStringLiteral("hammer"), warningColor()),
    };
    return icons[static_cast<int>(warning)];
}

QString categoryTitle(kestrune::CleanupCategory category) { return QString::fromStdString(kestrune::title(category)); }

QString categorySummary(kestrune::CleanupCategory category) {
    return QString::fromStdString(kestrune::summary(category));
}

QIcon categoryIcon(kestrune::CleanupCategory category) {
    return symbolIcon(QString::fromUtf8(kestrune::symbolName(category).data(),
                                        static_cast<qsizetype>(kestrune::symbolName(category).size())));
}

QString revealTitle() { return QCoreApplication::translate("Cleanup", "Reveal in File Manager"); }

QLabel* plainLabel(const QString& text, bool secondary) {
    auto* label = new QLabel(text);
    // Keeps a file name such as "<b>x</b>" from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, cleanupSecondaryColor());
        label->setPalette(palette);
    }
    return label;
}

void makeTitle(QLabel& label) {
    QFont font = label.font();
    // Relative to the label's own font: 12 points become 15.
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    label.setFont(font);
}

}  // namespace stellwick
