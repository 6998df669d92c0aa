// File names as bytes: the locale codec that keeps every byte, and names
// shown escaped.

#include "file_names.h"

#include <QFile>
#include <QTextCodec>
#include <QUrl>

namespace {

// A byte that is no UTF-8 becomes U+DC80..U+DCFF, a lone low surrogate that
// valid text never holds, and turns back into that byte.
constexpr ushort EscapeBase = 0xDC00;

bool isEscape(QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }

// The length of the valid UTF-8 sequence at `in`, or 0.
int sequenceLength(const uchar* in, int left)
{
    const uchar lead = in[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)  // no surrogates in UTF-8
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || in[1] < low || in[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (in[i] < 0x80 || in[i] > 0xBF)
            return 0;
    return length;
}

class ByteKeepingUtf8 : public QTextCodec {
public:
    QByteArray name() const override { return "UTF-8, bytes kept"; }
    int mibEnum() const override { return -1; }

protected:
    QString convertToUnicode(const char* chars, int length, ConverterState*) const override
    {
        const auto* in = reinterpret_cast<const uchar*>(chars);
        QString out;
        out.reserve(length);
        for (int at = 0; at < length;) {
            const int n = sequenceLength(in + at, length - at);
            if (n == 0) {
                out += QChar(ushort(EscapeBase + in[at]));
                ++at;
                continue;
            }
            uint code = n == 1 ? in[at] : in[at] & (0x7F >> n);
            for (int i = 1; i < n; ++i)
                code = (code << 6) | (in[at + i] & 0x3F);
            out += QString::fromUcs4(&code, 1);
            at += n;
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar* text, int length, ConverterState*) const override
    {
        QByteArray out;
        out.reserve(length * 3);
        for (int i = 0; i < length; ++i) {
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < length && text[i + 1].isLowSurrogate()) {
                out += QString(text + i, 2).toUtf8();
                ++i;
            } else if (isEscape(c)) {
                out += char(c.unicode() - EscapeBase);
            } else if (c.isSurrogate()) {
                out += '?';
            } else {
                out += QString(c).toUtf8();
            }
        }
        return out;
    }
};

}  // namespace

void FileNames::keepUndecodableBytes()
{
    // Other encodings of a locale (Latin-1 and its kin) decode every byte.
    if (QTextCodec::codecForLocale()->mibEnum() == 106)
        // The toolkit keeps and deletes the codecs it knows.
        QTextCodec::setCodecForLocale(new ByteKeepingUtf8);
}

bool FileNames::isLocal(const QUrl& url)
{
    const QString host = url.host();
    return url.isLocalFile() && (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0);
}

QString FileNames::fromUrl(const QUrl& url)
{
    if (!isLocal(url))
        return QString();
    return QFile::decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString FileNames::shown(const QString& name)
{
    const auto hex = [](uint byte) { return QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0')); };
    QString out;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (isEscape(c))
            out += hex(u - EscapeBase);
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f)
            out += hex(u);
        else if (u >= 0x80 && u <= 0x9f)  // the C1 controls, by their UTF-8 bytes
            out += hex(0xc2) + hex(u);
        else
            out += c;
    }
    return out;
}
