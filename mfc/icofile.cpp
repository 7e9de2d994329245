/*
 * Splits an icon file into its images and decodes each to 32-bit ARGB. The directory at the front
 * gives the offset and size of each image; the slice it names goes to Qt when it starts with the
 * PNG signature and to the bitmap reader otherwise. Decoding is all or nothing: the first bad
 * entry ends the read with an error and an empty list, so callers never get part of a file.
 */
#include "mfc/icofile.h"

#include <QtEndian>

namespace afx {

namespace {

// Neither reader checks bounds, so callers must have compared the data's size with the offset
// first.
quint16 u16(const QByteArray& d, qsizetype at) { return qFromLittleEndian<quint16>(d.constData() + at); }
quint32 u32(const QByteArray& d, qsizetype at) { return qFromLittleEndian<quint32>(d.constData() + at); }

bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// One device-independent bitmap of an icon: header, palette, colour bits, then
// the AND mask, both bottom-up with rows padded to 4 bytes.
bool readBitmap(const QByteArray& d, IconImage& out, std::string* error)
{
    // The fields below reach offset 35, and the header's own size is used as the palette's offset,
    // so both have to be at least 40.
    if (d.size() < 40 || u32(d, 0) < 40)
        return fail(error, "icon image header too short");
    const quint32 headerSize = u32(d, 0);
    const int width = int(qint32(u32(d, 4)));
    // An icon of 48 rows stores 96 here.
    const int height = int(qint32(u32(d, 8))) / 2;  // colour bits and mask stacked
    const int bits = u16(d, 14);
    const quint32 compression = u32(d, 16);
    quint32 used = u32(d, 32);
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || compression != 0)
        return fail(error, "unsupported icon image");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fail(error, "unsupported icon bit depth " + std::to_string(bits));
    // A count of zero stands for all the colours the depth can index, 2 at 1 bit and 256 at 8.
    if (bits <= 8 && used == 0)
        used = 1u << bits;
    // With no palette in use, the colour bits follow the header directly.
    if (bits > 8)
        used = 0;

    const qsizetype paletteAt = headerSize;
    const qsizetype colourAt = paletteAt + qsizetype(used) * 4;
    // Rows fill whole 4-byte units: 17 pixels at 24 bits are 408 bits, which round up to 13 units
    // or 52 bytes.
    const qsizetype colourStride = ((width * bits + 31) / 32) * 4;
    const qsizetype maskAt = colourAt + colourStride * height;
    const qsizetype maskStride = ((width + 31) / 32) * 4;
    // Checked once before the loops, which then index rows without further tests; the mask is the
    // last part, so its end bounds everything.
    if (maskAt + maskStride * height > d.size())
        return fail(error, "icon image truncated");

    QImage image(width, height, QImage::Format_ARGB32);
    const auto* bytes = reinterpret_cast<const uchar*>(d.constData());
    for (int row = 0; row < height; ++row) {
        // Row 0 of the picture is the last row stored, so the source row counts down as the target
        // row counts up.
        const uchar* colour = bytes + colourAt + colourStride * (height - 1 - row);
        const uchar* mask = bytes + maskAt + maskStride * (height - 1 - row);
        for (int x = 0; x < width; ++x) {
            QRgb rgb;
            if (bits <= 8) {
                const int perByte = 8 / bits;
                // Pixels are packed from the high bit down: at 1 bit, x = 0 shifts by 7 and x = 7
                // by 0.
                const int shift = 8 - bits * (x % perByte + 1);
                const unsigned index = (colour[x / perByte] >> shift) & ((1u << bits) - 1);
                // A palette may be shorter than the depth allows, so an index can fit its bits and
                // still point past the last entry.
                if (index >= used)
                    return fail(error, "icon pixel outside its palette");
                const uchar* entry = bytes + paletteAt + index * 4;
                rgb = qRgb(entry[2], entry[1], entry[0]);
            } else if (bits == 24) {
                const uchar* p = colour + x * 3;
                rgb = qRgb(p[2], p[1], p[0]);
            } else {
                const uchar* p = colour + x * 4;
                rgb = qRgba(p[2], p[1], p[0], p[3]);
            }
            const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
            // Masked pixels become fully transparent at any depth; alpha from the data survives
            // only in unmasked 32-bit pixels.
            if (transparent)
                rgb = qRgba(0, 0, 0, 0);
            else if (bits != 32)
                rgb = qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), 255);
            image.setPixel(x, row, rgb);
        }
    }
    // The result is filled in only once every pixel has been read, so a failure leaves it
    // untouched.
    out.width = width;
    out.height = height;
    out.bitsPerPixel = bits;
    out.colourCount = int(used);
    out.image = image;
    return true;
}

} // namespace

std::vector<IconImage> readIconFile(const QByteArray& data, std::string* error)
{
    // The 6-byte file header starts with a zero word and then the type, where 1 means icons.
    if (data.size() < 6 || u16(data, 0) != 0 || u16(data, 2) != 1) {
        fail(error, "not an icon file");
        return {};
    }
    const int count = u16(data, 4);
    // Each directory entry takes 16 bytes, so three images need at least 54 bytes before any
    // picture data.
    if (data.size() < 6 + 16 * count) {
        fail(error, "icon directory truncated");
        return {};
    }
    std::vector<IconImage> images;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * i;
        const quint32 size = u32(data, entry + 8);
        const quint32 offset = u32(data, entry + 12);
        // Both values are widened before the addition, so two large 32-bit numbers cannot wrap
        // round to a small sum.
        if (qsizetype(offset) + qsizetype(size) > data.size()) {
            fail(error, "icon image outside the file");
            return {};
        }
        const QByteArray bits = data.mid(offset, size);
        IconImage image;
        if (bits.startsWith("\x89PNG")) {
            image.image = QImage::fromData(bits, "PNG").convertToFormat(QImage::Format_ARGB32);
            if (image.image.isNull()) {
                fail(error, "unreadable PNG icon image");
                return {};
            }
            image.width = image.image.width();
            image.height = image.image.height();
            // Describes the converted picture; the PNG's own depth is not kept.
            image.bitsPerPixel = 32;
        } else if (!readBitmap(bits, image, error)) {
            return {};
        }
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace afx
