// icon-png SOURCE SIZE OUTPUT.png: writes the SIZE x SIZE picture of an icon
// file (.ico with several images, .xpm, anything Qt reads) as a PNG, so that the
// desktop's icon theme shows the programs' own pictures. Never scales: a size
// the icon does not carry is an error, not a blurred copy.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // finds the image format plugins (.ico)
    if (argc != 4) {
        std::fprintf(stderr, "usage: icon-png SOURCE SIZE OUTPUT.png\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    bool isNumber = false;
    const int size = QString::fromLocal8Bit(argv[2]).toInt(&isNumber);
    if (!isNumber || size <= 0) {
        std::fprintf(stderr, "icon-png: bad size '%s'\n", argv[2]);
        return 2;
    }

    QImageReader reader(source);
    QImage found;
    QString sizes;
    // An .ico is a list of images; a single-image format reports one (or 0).
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count && found.isNull(); ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "icon-png: %s: %s\n", argv[1], qPrintable(reader.errorString()));
            return 1;
        }
        sizes += QStringLiteral(" %1x%2").arg(image.width()).arg(image.height());
        if (image.width() == size && image.height() == size)
            found = image;
    }
    if (found.isNull()) {
        std::fprintf(stderr, "icon-png: %s has no %dx%d image (it has:%s)\n", argv[1], size, size, qPrintable(sizes));
        return 1;
    }
    if (!found.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "icon-png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
