// Lines, tokens, keywords and numbers (fast_float, as the toolkit converts).

#include "STLText.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace STLText {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool equalsLower(const char* begin, const char* end, const char* word)
{
    return std::size_t(end - begin) == std::strlen(word) && spells(begin, word);
}

// The end of the decimal number at the start of [p, end), in the form the
// toolkit accepts: sign, digits with at most one point and at least one
// digit, then an optional exponent with at least one digit. Null when none.
const char* decimalEnd(const char* p, const char* end)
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
        return nullptr;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !isDigit(*p))
            return nullptr;
        while (p != end && isDigit(*p))
            ++p;
    }
    return p;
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

// A decimal number, as decimalEnd delimits it, converted; false when out of
// range, as the toolkit has it.
bool convertDecimal(const char* begin, const char* end, double* value)
{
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

// The special values: the toolkit spells them in any letter case, but takes
// no sign on "nan".
bool isSpecial(const char* begin, const char* end, double* value)
{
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
    return false;
}

}  // namespace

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
    for (const char* p = begin; p <= last; ++p)
        if (lower(*p) == keyword[0] && spells(p, keyword))
            return true;
    return false;
}

bool toDouble(const char* begin, const char* end, double* value)
{
    // As the toolkit does, whitespace around the number is skipped.
    while (begin != end && isSpace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (begin != end && isSpace(static_cast<unsigned char>(end[-1])))
        --end;
    // Nearly every token is decimal, so the special spellings come second.
    if (decimalEnd(begin, end) != end)
        return isSpecial(begin, end, value);
    return convertDecimal(begin, end, value);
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
        // A number token ends where its decimal form does: read that way it
        // is scanned once. Any other token goes the general way.
        const char* word = p;
        const char* decimal = decimalEnd(word, end);
        if (decimal && (decimal == end || isSpace(static_cast<unsigned char>(*decimal)))) {
            if (!convertDecimal(word, decimal, &xyz[wanted - start]))
                return false;
            p = decimal;
            continue;
        }
        while (p != end && !isSpace(static_cast<unsigned char>(*p)))
            ++p;
        if (!toDouble(word, p, &xyz[wanted - start]))
            return false;
    }
    return true;
}

}  // namespace STLText
