// File names as bytes: the locale codec that keeps every byte, and names
// shown escaped.

#include "file_names.h"

#include <QFile>
#include <QSysInfo>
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

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// `text` with its %XX escapes made bytes. False for a % without two hex
// digits, for an escaped NUL, which no file name holds and a C string would
// end at, and for a query or a fragment, which no file has.
bool unescaped(const QByteArray& text, QByteArray* bytes)
{
    QByteArray out;
    out.reserve(text.size());
    for (int at = 0; at < text.size(); ++at) {
        const char c = text.at(at);
        if (c == '?' || c == '#' || c == '\0')
            return false;
        if (c != '%') {
            out += c;
            continue;
        }
        const int high = at + 2 < text.size() ? hexDigit(text.at(at + 1)) : -1;
        const int low = high < 0 ? -1 : hexDigit(text.at(at + 2));
        if (low < 0 || (high == 0 && low == 0))
            return false;
        out += char(high * 16 + low);
        at += 2;
    }
    *bytes = out;
    return true;
}

}  // namespace

void FileNames::keepUndecodableBytes()
{
    // Other encodings of a locale (Latin-1 and its kin) decode every byte.
    if (QTextCodec::codecForLocale()->mibEnum() == 106)
        // The toolkit keeps and deletes the codecs it knows.
        QTextCodec::setCodecForLocale(new ByteKeepingUtf8);
}

bool FileNames::isUri(const QString& word)
{
    return word.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

FileNames::UriFile FileNames::fromUri(const QByteArray& uri, QString* name)
{
    if (!uri.left(5).toLower().startsWith("file:"))
        return UriFile::Invalid;
    QByteArray host, path = uri.mid(5);
    if (path.startsWith("//")) {
        const int slash = path.indexOf('/', 2);
        if (slash < 0)
            return UriFile::Invalid;
        host = path.mid(2, slash - 2);
        path = path.mid(slash);
    }
    QByteArray file;
    if (!path.startsWith('/') || !unescaped(host, &host) || !unescaped(path, &file))
        return UriFile::Invalid;
    host = host.toLower();
    if (!host.isEmpty() && host != "localhost" && host != QSysInfo::machineHostName().toLower().toUtf8())
        return UriFile::Remote;
    *name = QFile::decodeName(file);
    return UriFile::Local;
}

QString FileNames::fromUrl(const QUrl& url)
{
    QString name;
    return fromUri(url.toEncoded(), &name) == UriFile::Local ? name : QString();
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
