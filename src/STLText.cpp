#include "STLText.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace STLText {

namespace {

constexpr char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool equalsLower(const char* begin, const char* end, const char* word)
{
    const std::size_t n = std::strlen(word);
    if (std::size_t(end - begin) != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(begin[i]) != word[i])
            return false;
    return true;
}

// The decimal form the toolkit accepts: sign, digits with at most one point
// and at least one digit, then an optional exponent with at least one digit.
bool isDecimal(const char* p, const char* end)
{
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    bool digits = false;
    while (p != end && isDigit(*p)) {
        ++p;
        digits = true;
    }
    if (p != end && *p == '.') {
        ++p;
        while (p != end && isDigit(*p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return false;
        while (p != end && isDigit(*p))
            ++p;
    }
    return p == end;
}

// A value that rounded to zero from a non-zero mantissa is an underflow,
// which the toolkit refuses.
bool underflowed(const char* p, const char* end)
{
    for (; p != end && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '1' && *p <= '9')
            return true;
    return false;
}

}  // namespace

bool isSpace(unsigned char c)
{
    return c == 0x20 || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0;
}

const char* lineEnd(const char* begin, const char* end, const char** textEnd)
{
    const void* feed = std::memchr(begin, '\n', std::size_t(end - begin));
    const char* next = feed ? static_cast<const char*>(feed) + 1 : end;
    const void* nul = std::memchr(begin, '\0', std::size_t(next - begin));
    *textEnd = nul ? static_cast<const char*>(nul) : next;
    return next;
}

bool contains(const char* begin, const char* end, const char* keyword)
{
    const std::size_t n = std::strlen(keyword);
    if (std::size_t(end - begin) < n)
        return false;
    const char* last = end - n;
    for (const char* p = begin; p <= last; ++p) {
        if (lower(*p) != keyword[0])
            continue;
        std::size_t i = 1;
        while (i < n && lower(p[i]) == keyword[i])
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

bool toDouble(const char* begin, const char* end, double* value)
{
    // The toolkit spells the special values in any letter case, but takes
    // no sign on "nan".
    if (equalsLower(begin, end, "nan")) {
        *value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (equalsLower(begin, end, "inf") || equalsLower(begin, end, "+inf")) {
        *value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (equalsLower(begin, end, "-inf")) {
        *value = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (!isDecimal(begin, end))
        return false;

    const char* digits = (*begin == '+') ? begin + 1 : begin;
    double result = 0;
    const auto parsed = fast_float::from_chars(digits, end, result);
    if (parsed.ec != std::errc() || parsed.ptr != end)
        return false;
    if (std::isinf(result) || (result == 0 && underflowed(digits, end)))
        return false;
    *value = result;
    return true;
}

bool readNumbers(const char* begin, const char* end, int start, double xyz[3])
{
    const char* p = begin;
    int token = 0;
    for (int wanted = start; wanted < start + 3; ++wanted) {
        // Skip to the start of token `wanted`; every token after the first
        // follows a run of whitespace.
        while (token < wanted) {
            while (p != end && isSpace(static_cast<unsigned char>(*p)))
                ++p;
            if (p == end)
                return false;  // only the empty token of the line end is left
            ++token;
            if (token < wanted)
                while (p != end && !isSpace(static_cast<unsigned char>(*p)))
                    ++p;
        }
        const char* word = p;
        while (p != end && !isSpace(static_cast<unsigned char>(*p)))
            ++p;
        if (!toDouble(word, p, &xyz[wanted - start]))
            return false;
    }
    return true;
}

}  // namespace STLText
