// How tests spell out bytes and numbers, so a failing row explains itself.
#ifndef TEST_VALUES_H
#define TEST_VALUES_H

#include <QByteArray>

#include <cmath>
#include <cstring>
#include <vector>

// How the tests spell out and compare what they check, so that a failing row
// prints its input and both values exactly.
namespace TestValues {

// Bytes as a C string literal: control and non-ASCII bytes escaped, a line
// break after each line feed, and a long text cut after `limit` bytes.
inline QByteArray shown(const QByteArray& bytes, int limit = 600)
{
    const QByteArray head = bytes.left(limit);
    QByteArray text = "\"";
    for (int i = 0; i < head.size(); ++i) {
        const char c = head[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            text += i + 1 < head.size() ? "\\n\"\n     \"" : "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '\t')
            text += "\\t";
        else if (c == '"' || c == '\\')
            text += QByteArray("\\") + c;
        else if (u < 0x20 || u >= 0x7f)
            text += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            text += c;
    }
    text += "\"";
    if (head.size() < bytes.size())
        text += " ... (" + QByteArray::number(bytes.size()) + " bytes)";
    return text;
}

// Enough digits to tell any two doubles apart, and the sign of a zero, which
// the toolkit's number formatting drops.
inline QByteArray shown(double value)
{
    if (value == 0 && std::signbit(value))
        return "-0";
    return QByteArray::number(value, 'g', 17);
}

// The same bits, except that any NaN equals any NaN; so the sign of a zero counts.
inline bool same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every bit the same: two models, two columns, or two values.
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

inline bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace TestValues

#endif  // TEST_VALUES_H
