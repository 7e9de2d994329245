/*
 * Turns the bytes of one icon image into a 32-bit ARGB picture plus the size, depth and palette
 * count it was stored with. The first four bytes choose the path: a PNG signature goes to Qt's
 * decoder, and anything else is read as a bitmap whose offsets are computed from its own header.
 * Both paths report failure through the same helper, which returns false so that a caller can
 * return its result directly.
 */
#include "mfc/detail/icon_image.h"

#include <QByteArray>
#include <QtEndian>

namespace mfc::detail {

namespace {

quint16 u16(const uchar* at)
{
    return qFromLittleEndian<quint16>(at);
}
quint32 u32(const uchar* at)
{
    return qFromLittleEndian<quint32>(at);
}

bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// A device-independent bitmap: header, palette, colour bits, then the AND mask,
// both bottom-up with rows padded to 4 bytes.
bool decodeBitmap(std::span<const unsigned char> d, IconImage& out, std::string* error)
{
    // Fields up to offset 35 are read below, so the 40 bytes must be there before any of them is
    // touched.
    if (d.size() < 40 || u32(d.data()) < 40)
        return fail(error, "icon image header too short");
    const quint32 headerSize = u32(d.data());
    const int width = int(qint32(u32(d.data() + 4)));
    // A 32-pixel-high icon stores 64 here, so the halved value is the visible height.
    const int height = int(qint32(u32(d.data() + 8))) / 2; // colour bits and mask stacked
    const int bits = u16(d.data() + 14);
    const quint32 compression = u32(d.data() + 16);
    quint32 used = u32(d.data() + 32);
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || compression != 0)
        return fail(error, "unsupported icon image");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fail(error, "unsupported icon bit depth " + std::to_string(bits));
    // Zero means a full palette: 16 entries at 4 bits a pixel, 256 at 8.
    if (bits <= 8 && used == 0)
        used = 1u << bits;
    // Deeper images index no palette, so the count must not push the colour bits further along.
    if (bits > 8)
        used = 0;

    const qsizetype paletteAt = headerSize;
    const qsizetype colourAt = paletteAt + qsizetype(used) * 4;
    // Rounds a row up to whole 32-bit words: 33 pixels at 4 bits are 132 bits, which take 5 words
    // or 20 bytes.
    const qsizetype colourStride = ((width * bits + 31) / 32) * 4;
    const qsizetype maskAt = colourAt + colourStride * height;
    const qsizetype maskStride = ((width + 31) / 32) * 4;
    // The mask lies last, so this one comparison also covers the palette and the colour bits
    // before it.
    if (maskAt + maskStride * height > qsizetype(d.size()))
        return fail(error, "icon image truncated");

    QImage image(width, height, QImage::Format_ARGB32);
    const uchar* bytes = d.data();
    for (int row = 0; row < height; ++row) {
        const uchar* colour = bytes + colourAt + colourStride * (height - 1 - row);
        const uchar* mask = bytes + maskAt + maskStride * (height - 1 - row);
        for (int x = 0; x < width; ++x) {
            QRgb rgb;
            if (bits <= 8) {
                const int perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits: at 4 bits a pixel, x = 0 shifts by
                // 4 and x = 1 by 0.
                const int shift = 8 - bits * (x % perByte + 1);
                const unsigned index = (colour[x / perByte] >> shift) & ((1u << bits) - 1);
                if (index >= used)
                    return fail(error, "icon pixel outside its palette");
                const uchar* entry = bytes + paletteAt + index * 4;
                // Palette entries and pixels are stored blue, green, red, hence the reversed
                // indices.
                rgb = qRgb(entry[2], entry[1], entry[0]);
            } else if (bits == 24) {
                const uchar* p = colour + x * 3;
                rgb = qRgb(p[2], p[1], p[0]);
            } else {
                const uchar* p = colour + x * 4;
                rgb = qRgba(p[2], p[1], p[0], p[3]);
            }
            const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
            // A set mask bit wins over the colour. Where it is clear, a 32-bit pixel keeps its own
            // alpha and the other depths become opaque.
            if (transparent)
                rgb = qRgba(0, 0, 0, 0);
            else if (bits != 32)
                rgb = qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), 255);
            image.setPixel(x, row, rgb);
        }
    }
    out.width = width;
    out.height = height;
    out.bitsPerPixel = bits;
    out.colourCount = int(used);
    out.image = image;
    return true;
}

} // namespace

bool decodeIconImage(std::span<const unsigned char> bytes, IconImage& image, std::string* error)
{
    static const unsigned char png[] = {0x89, 'P', 'N', 'G'};
    if (bytes.size() < sizeof png || !std::equal(png, png + sizeof png, bytes.begin()))
        return decodeBitmap(bytes, image, error);
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // The byte array only borrows the caller's bytes, so decoding has to finish within this call.
    image.image = QImage::fromData(data, "PNG").convertToFormat(QImage::Format_ARGB32);
    if (image.image.isNull())
        return fail(error, "unreadable PNG icon image");
    image.width = image.image.width();
    image.height = image.image.height();
    image.bitsPerPixel = 32;
    image.colourCount = 0;
    return true;
}

} // namespace mfc::detail
