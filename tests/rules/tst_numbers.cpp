// Numbers as the reader converts them, in every locale.

#include "STLText.h"
#include "STLib.h"
#include "facet_numbers.h"
#include "fixture_file.h"
#include "test_values.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using TestValues::shown;

// Results are compared by bits because == would call 0.0 and -0.0 equal and would call a nan
// different from itself.
quint64 bitsOf(double value)
{
    quint64 bits = 0;
    // Copying the bytes keeps to the aliasing rules, which reading the double through an integer
    // pointer would break. It needs a double of 64 bits.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A token shown whole up to this length: long runs of digits are cut short.
constexpr int ShownToken = 120;

QByteArray shownResult(bool ok, double value)
{
    // A refused conversion's value is left out, since it carries no meaning and disagreement()
    // does not compare it.
    if (!ok)
        return "refused";
    // The bits tell apart results whose decimals look alike. For 1.5 they are 3ff8000000000000.
    return shown(value) + " (bits 0x" + QByteArray::number(bitsOf(value), 16) + ")";
}

// Empty when the shared conversion and the toolkit's agree on the token.
QByteArray disagreement(const QByteArray& token)
{
    bool toolkitOk = false;
    // The explicit size keeps a NUL byte inside the token instead of ending the string there.
    // Latin-1 turns each byte into the character of the same number, so both conversions see the
    // same token.
    const double toolkit = QString::fromLatin1(token.constData(), token.size()).toDouble(&toolkitOk);
    double ours = 0;
    const bool oursOk = STLText::toDouble(token.constData(), token.constData() + token.size(), &ours);
    // Two refusals agree whatever they left in their values. Two acceptances must match in all 64
    // bits, so "-0" read as plain 0 is a disagreement.
    if (oursOk == toolkitOk && (!oursOk || bitsOf(ours) == bitsOf(toolkit)))
        return QByteArray();
    // The report opens with a line feed so that a caller can put a heading of its own before it.
    return "\n   token             " + shown(token, ShownToken) + "\n   QString::toDouble " +
           shownResult(toolkitOk, toolkit) + "\n   STLText::toDouble " + shownResult(oursOk, ours);
}

// The process locale and Qt's default locale, put back however the test ends.
class LocaleGuard {
public:
    // With a null name setlocale only asks. The answer is the C library's own string, which a
    // later call may overwrite, so it is copied into a QByteArray.
    LocaleGuard() : cLocale(std::setlocale(LC_ALL, nullptr)) {}
    // QVERIFY and QCOMPARE leave a failed test by returning, so the destructor runs then too and
    // later tests start in the old locales.
    ~LocaleGuard()
    {
        std::setlocale(LC_ALL, cLocale.constData());
        QLocale::setDefault(qtLocale);
    }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    const QByteArray cLocale;
    // A default-constructed QLocale is the default of that moment, so the guard must be made
    // before the test calls setDefault.
    const QLocale qtLocale;
};

}  // namespace

// Qt Test runs the private slots in turn, and a slot ending in _data fills the table for the slot
// it is named after. The toolkit's own conversion supplies the expected values.
class tst_Numbers : public QObject {
    Q_OBJECT

private slots:
    void separatorsAreTheToolkitsWhitespace();
    void spellingsConvertAsTheToolkitDoes_data();
    void spellingsConvertAsTheToolkitDoes();
    void randomTokensConvertAsTheToolkitDoes();
    void aCommaDecimalLocaleChangesNothing();
};

// The split the reader follows is the toolkit's "\s+" as its classic QRegExp
// reads it, which is "\s" with Unicode properties: 85 and A0 are spaces too.
void tst_Numbers::separatorsAreTheToolkitsWhitespace()
{
    const QRegularExpression space(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = char(byte);
        // The length of one is needed: c has no terminator, and byte 0 must be tested as a
        // character, not as an empty string.
        const bool expected = space.match(QString::fromLatin1(&c, 1)).hasMatch();
        const bool actual = STLText::isSpace(static_cast<unsigned char>(byte));
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("byte 0x%1: \\s says %2, STLText::isSpace says %3")
                                                    .arg(byte, 2, 16, QLatin1Char('0'))
                                                    .arg(expected)
                                                    .arg(actual)));
    }
}

// The second column says whether the toolkit takes the token, not what value it gives. The value
// is worked out during the test, so a new row needs no expected number.
void tst_Numbers::spellingsConvertAsTheToolkitDoes_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("a plain integer") << QByteArray("42") << true;
    QTest::newRow("a leading plus sign") << QByteArray("+42") << true;
    QTest::newRow("a leading minus sign") << QByteArray("-42") << true;
    // Here the sign survives in the top bit alone, so the row depends on the comparison by bits.
    QTest::newRow("minus zero keeps its sign") << QByteArray("-0") << true;
    QTest::newRow("a bare leading point") << QByteArray(".5") << true;
    QTest::newRow("a signed bare leading point") << QByteArray("-.5") << true;
    QTest::newRow("a bare trailing point") << QByteArray("5.") << true;
    QTest::newRow("a lone point") << QByteArray(".") << false;
    QTest::newRow("two points") << QByteArray("..5") << false;
    QTest::newRow("two points apart") << QByteArray("1.2.3") << false;
    QTest::newRow("a lower-case exponent") << QByteArray("1e5") << true;
    QTest::newRow("an upper-case exponent with sign and zeros") << QByteArray("1E+05") << true;
    QTest::newRow("a negative exponent") << QByteArray("25e-1") << true;
    QTest::newRow("an exponent after a bare point") << QByteArray("5.e3") << true;
    QTest::newRow("an exponent without digits") << QByteArray("5e") << false;
    QTest::newRow("an exponent sign without digits") << QByteArray("5e+") << false;
    QTest::newRow("an exponent alone") << QByteArray("e5") << false;
    QTest::newRow("a fractional exponent") << QByteArray("1e5.5") << false;
    QTest::newRow("two signs") << QByteArray("+-1") << false;
    QTest::newRow("two exponent signs") << QByteArray("1e+-5") << false;
    QTest::newRow("a minus alone") << QByteArray("-") << false;
    QTest::newRow("a plus alone") << QByteArray("+") << false;
    QTest::newRow("an empty token") << QByteArray() << false;
    QTest::newRow("hexadecimal") << QByteArray("0x10") << false;
    QTest::newRow("a decimal comma") << QByteArray("1,5") << false;
    QTest::newRow("a group separator") << QByteArray("1,000") << false;
    QTest::newRow("an underscore between digits") << QByteArray("1_0") << false;
    QTest::newRow("a blank inside the number") << QByteArray("1 5") << false;
    QTest::newRow("leading zeros") << QByteArray("000123.4500") << true;
    QTest::newRow("inf") << QByteArray("inf") << true;
    QTest::newRow("INF") << QByteArray("INF") << true;
    QTest::newRow("+inf") << QByteArray("+inf") << true;
    QTest::newRow("-Inf") << QByteArray("-Inf") << true;
    QTest::newRow("nan") << QByteArray("nan") << true;
    QTest::newRow("NaN") << QByteArray("NaN") << true;
    // The toolkit takes no sign on nan.
    QTest::newRow("-nan") << QByteArray("-nan") << false;
    QTest::newRow("+nan") << QByteArray("+nan") << false;
    QTest::newRow("infinity spelt out") << QByteArray("infinity") << false;
    QTest::newRow("a truncated inf") << QByteArray("in") << false;
    QTest::newRow("the largest double") << QByteArray("1.7976931348623157e308") << true;
    // Rounds up past the largest double: an overflow, refused.
    QTest::newRow("just past the largest double") << QByteArray("1.7976931348623159e308") << false;
    QTest::newRow("an overflowing exponent") << QByteArray("1e400") << false;
    // This exponent does not fit in 32 bits, so adding it up in an int would overflow before its
    // range could be judged.
    QTest::newRow("a huge exponent") << QByteArray("1e999999999999") << false;
    QTest::newRow("an underflowing exponent") << QByteArray("1e-400") << false;
    QTest::newRow("a huge negative exponent") << QByteArray("1e-999999999999") << false;
    // Zero times any power of ten is zero, so the size of the exponent alone is no reason to
    // refuse. Compare 1e400 above.
    QTest::newRow("zero with a huge exponent") << QByteArray("0e99999") << true;
    QTest::newRow("the smallest normal double") << QByteArray("2.2250738585072014e-308") << true;
    QTest::newRow("the smallest denormal") << QByteArray("4.9e-324") << true;
    // Half the smallest denormal is the boundary between it and zero.
    QTest::newRow("just above half the smallest denormal") << QByteArray("2.4703282292062328e-324") << true;
    // The boundary is about 2.47032822920623272e-324. The token ending in 327 lies just below it
    // and rounds to zero, the one ending in 328 just above it and rounds to the smallest denormal.
    QTest::newRow("just below half the smallest denormal") << QByteArray("2.4703282292062327e-324") << false;
    QTest::newRow("well below the smallest denormal") << QByteArray("2.4e-324") << false;
    // 2^53 + 1 lies halfway between two doubles; the digits after it decide.
    QTest::newRow("a tie that rounds to even") << QByteArray("9007199254740993") << true;
    // The tie above goes to 9007199254740992. The 1 in the 21st decimal place lifts this one over
    // the middle, to 9007199254740994, so digits past the precision of a double cannot simply be
    // dropped.
    QTest::newRow("a tie broken by a far digit") << QByteArray("9007199254740993.000000000000000000001") << true;
    QTest::newRow("many nines") << QByteArray(800, '9') << false;
    // Three hundred sevens are about 7.8e299 and fit, while the 800 nines above are far past
    // 1.8e308. The number of digits does not decide, the size does.
    QTest::newRow("many digits within range") << QByteArray(300, '7') << true;
    QTest::newRow("many digits after the point") << "0." + QByteArray(1000, '3') << true;
    QTest::newRow("many leading zeros") << QByteArray(1000, '0') + "1.5" << true;
    QTest::newRow("many zeros before a digit below range") << "0." + QByteArray(400, '0') + "1" << false;
    // The digits alone are 1e-401, which the row above refuses. With e400 the value is 0.1, so
    // range may be judged only after the exponent is applied.
    QTest::newRow("many zeros before a digit, brought back by the exponent")
        << "0." + QByteArray(400, '0') + "1e400" << true;
    QTest::newRow("leading and trailing blanks") << QByteArray(" \t1.5\r\n") << true;
    // The literal is split because a hex escape takes in all hex digits that follow, and the 1
    // would join \xa0.
    QTest::newRow("leading and trailing Latin-1 spaces") << QByteArray("\xa0" "1.5\x85") << true;
    QTest::newRow("only blanks") << QByteArray("  ") << false;
    // Without the length the array would end at the NUL and the token would be a plain "1", which
    // is accepted.
    QTest::newRow("a NUL byte after the digits") << QByteArray("1\0", 2) << false;
    QTest::newRow("a Latin-1 letter after the digits") << QByteArray("1\xe9") << false;
}

void tst_Numbers::spellingsConvertAsTheToolkitDoes()
{
    QFETCH(QByteArray, token);
    QFETCH(bool, accepted);

    bool toolkitOk = false;
    QString::fromLatin1(token.constData(), token.size()).toDouble(&toolkitOk);
    // The table is checked against the toolkit first, so a row that is wrong about the toolkit is
    // told apart from a disagreement between the two conversions.
    QVERIFY2(toolkitOk == accepted, ("the toolkit itself " + QByteArray(toolkitOk ? "accepts " : "refuses ") +
                                     shown(token, ShownToken)).constData());
    const QByteArray fault = disagreement(token);
    QVERIFY2(fault.isEmpty(), fault.constData());
}

// Three kinds of token: short strings of the characters numbers are made of,
// raw Latin-1 bytes, and well-formed decimals with long mantissas and wide
// exponents, where rounding goes wrong if anything does. Each kind reports its
// first disagreement, so one fault does not hide another.
void tst_Numbers::randomTokensConvertAsTheToolkitDoes()
{
    static const char alphabet[] = "0123456789+-.eEinfaINFAx, ";
    // The fixed seed gives the same tokens on each run, so a fault can be repeated. The kinds
    // share the generator: when one stops early, the later ones draw other tokens than in a run
    // without faults.
    QRandomGenerator random(20240601);
    const auto pick = [&random](int bound) { return int(random.bounded(bound)); };
    const auto alphabetToken = [&pick] {
        QByteArray token;
        // The length is drawn once, from 0 to 12, so empty tokens occur. The array's size counts
        // its closing NUL, and taking one off leaves the 26 characters to pick from.
        for (int n = pick(13); n > 0; --n)
            token += alphabet[pick(int(sizeof alphabet) - 1)];
        return token;
    };
    const auto bytesToken = [&pick] {
        QByteArray token;
        for (int n = pick(9); n > 0; --n)
            token += char(pick(256));
        return token;
    };
    const auto decimalToken = [&pick] {
        QByteArray token = pick(2) ? "-" : "";
        const int digits = 1 + pick(30);
        // The point may fall before any digit or past the last one. With 3 digits, 0 gives ".ddd"
        // and 3 is not reached by the loop, so the token has no point.
        const int point = pick(digits + 1);
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                token += '.';
            token += char('0' + pick(10));
        }
        // Three tokens in four get an exponent, from -350 to 350. That passes both ends of a
        // double's range, so overflow and underflow come up too.
        if (pick(4))
            token += "e" + QByteArray::number(pick(701) - 350);
        return token;
    };
    // Each lambda has a type of its own, and std::function lets them share one table. They hold
    // references to pick, which must outlive the table.
    const struct {
        const char* kind;
        int count;
        std::function<QByteArray()> make;
    } kinds[] = {{"random token", 100000, alphabetToken},
                 {"random bytes", 50000, bytesToken},
                 {"random decimal", 50000, decimalToken}};

    QByteArray faults;
    for (const auto& kind : kinds) {
        for (int i = 0; i < kind.count; ++i) {
            const QByteArray fault = disagreement(kind.make());
            if (!fault.isEmpty()) {
                faults += "\n" + QByteArray(kind.kind) + " " + QByteArray::number(i) + " of " +
                          QByteArray::number(kind.count) + fault;
                break;
            }
        }
    }
    QVERIFY2(faults.isEmpty(), faults.constData());
}

// The reader converts in the C locale whatever the process's locale is; a
// conversion through the C library would stop at the point of "1.5" here.
void tst_Numbers::aCommaDecimalLocaleChangesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("points.stl"));
    QVERIFY(FixtureFile::write(path, "  facet normal 1.5 -2.25 1e-3\n"
                                     "      vertex 0.5 1.5 2\n"
                                     "      vertex 1.5 2.5 3.5\n"
                                     "      vertex 4 5 6.75\n"
                                     "  endfacet\n"));

    // The guard comes before both locale changes, since it saves what it finds when it is made.
    const LocaleGuard guard;
    // A null result means the locale is not installed. The test then fails rather than go on in a
    // locale with a decimal point, where it would prove nothing.
    QVERIFY2(std::setlocale(LC_ALL, "de_DE.UTF-8"),
             "the locale de_DE.UTF-8 cannot be set; tools/setup.sh generates it");
    // Qt keeps its default locale apart from the C library's, so it has to be switched as well.
    QLocale::setDefault(QLocale(QLocale::German));
    // Proof that the locale is in force: the C library and QLocale read a comma.
    QCOMPARE(std::strtod("1.5", nullptr), 1.0);
    QCOMPARE(QLocale().toDouble(QStringLiteral("1,5")), 1.5);

    double value = 0;
    const QByteArray point = "1.5";
    QVERIFY(STLText::toDouble(point.constData(), point.constData() + point.size(), &value));
    QCOMPARE(value, 1.5);
    const QByteArray comma = "1,5";
    QVERIFY(!STLText::toDouble(comma.constData(), comma.constData() + comma.size(), &value));

    STL model;
    QVERIFY(model.OpenFile(path));
    // The size is checked first because front() on an empty vector is undefined. QCOMPARE wants
    // one type on both sides, hence the size_t.
    QCOMPARE(model.Solid.size(), std::size_t(1));
    const FacetNumbers::Numbers actual = FacetNumbers::numbersOf(model.Solid.front());
    // The order is that of the file: the normal, then the three corners. A conversion that stopped
    // at the point would give 1 for the first number and -2 for the second.
    const double expected[] = {1.5, -2.25, 1e-3, 0.5, 1.5, 2, 1.5, 2.5, 3.5, 4, 5, 6.75};
    for (int i = 0; i < 12; ++i)
        QCOMPARE(actual[i], expected[i]);
}

// This main makes a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_Numbers)

#include "tst_numbers.moc"
