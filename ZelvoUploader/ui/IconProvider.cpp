/*
 * Turns an id of icon name and optional colour into a rendered image: the id is split at its first
 * slash, the SVG text is recoloured, and the result is drawn at a size worked out from the
 * request. A bad name, a bad colour or a file that does not open leaves the image null.
 */
#include "ui/IconProvider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace zelvo::ui {

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const auto slash = id.indexOf(u'/');
    const QString name = slash < 0 ? id : id.left(slash);
    const QColor color(QLatin1Char('#') + (slash < 0 ? QStringLiteral("ffffff") : id.mid(slash + 1)));

    // Names come from our own QML, but never let one reach outside the icon folder.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QImage image;
    QFile file(QStringLiteral(":/qt/qml/ZelvoUploader/icons/%1.svg").arg(name));
    if (plainName.match(name).hasMatch() && color.isValid() && file.open(QIODevice::ReadOnly)) {
        QByteArray svg = file.readAll();
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(svg);
        // At least 1 by 1, because the scaling below divides by these sides.
        const QSize natural = renderer.defaultSize().expandedTo(QSize(1, 1));
        QSize target = natural;
        if (requestedSize.width() > 0 && requestedSize.height() > 0)
            target = requestedSize;
        else if (requestedSize.width() > 0)
            target = QSize(requestedSize.width(), requestedSize.width() * natural.height() / natural.width());
        else if (requestedSize.height() > 0)
            target = QSize(requestedSize.height() * natural.width() / natural.height(), requestedSize.height());
        // Whole-number scaling can round a side to 0: a natural 100 by 1 asked for at width 50
        // gives height 0, raised here to 1.
        image = QImage(target.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The text put into the SVG has no alpha, so it is applied here: "80ff0000" draws #ff0000
        // at about half opacity.
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace zelvo::ui
