// The program writes every fixed-decimal figure through format_decimal (ties to the even digit).
// Qt's own number texts and printf formats in the user interface and the downloader would round
// an exact tie away from zero instead (0.125 -> "0.13" on one page, "0.12" on the next): this
// suite reads their sources and names every call that formats a real with fixed or exponent
// decimals on its own.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// The source without its comments; string and character literals are kept as they are, and so
// are the line breaks, so positions still give the right line.
QString without_comments(const QString& source) {
    QString out;
    out.reserve(source.size());
    enum class State { code, line_comment, block_comment, string, character };
    State state = State::code;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        switch (state) {
            case State::code:
                if (c == u'/' && next == u'/') {
                    state = State::line_comment;
                    ++i;
                    continue;
                }
                if (c == u'/' && next == u'*') {
                    state = State::block_comment;
                    ++i;
                    continue;
                }
                if (c == u'"')
                    state = State::string;
                if (c == u'\'')
                    state = State::character;
                out += c;
                break;
            case State::line_comment:
                if (c == u'\n') {
                    state = State::code;
                    out += c;
                }
                break;
            case State::block_comment:
                if (c == u'*' && next == u'/') {
                    state = State::code;
                    ++i;
                } else if (c == u'\n') {
                    out += c;
                }
                break;
            case State::string:
            case State::character:
                out += c;
                if (c == u'\\' && i + 1 < source.size()) {
                    out += next;
                    ++i;
                } else if ((state == State::string && c == u'"') ||
                           (state == State::character && c == u'\'')) {
                    state = State::code;
                }
                break;
        }
    }
    return out;
}

// The text between the parenthesis at `open` and its partner (literals skipped), or the rest.
QString call_arguments(const QString& code, qsizetype open) {
    int depth = 0;
    QChar quote;
    for (qsizetype i = open; i < code.size(); ++i) {
        const QChar c = code[i];
        if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            return code.mid(open + 1, i - open - 1);
        }
    }
    return code.mid(open + 1);
}

// `arguments` with what nested calls and brackets hold taken out, literals kept: the format of a
// call is among its own arguments, not its arguments' arguments.
QString top_level(const QString& arguments) {
    QString out;
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QChar c = arguments[i];
        if (!quote.isNull()) {
            if (depth == 0)
                out += c;
            if (c == u'\\' && i + 1 < arguments.size()) {
                if (depth == 0)
                    out += arguments[i + 1];
                ++i;
            } else if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(' || c == u'{' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u'}' || c == u']') {
            --depth;
            continue;
        }
        if (depth == 0)
            out += c;
    }
    return out;
}

// The code with the insides of its string and character literals blanked (same length), so a
// call named inside a text is not taken for a call.
QString literals_blanked(const QString& code) {
    QString out = code;
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (quote.isNull()) {
            if (c == u'"' || c == u'\'')
                quote = c;
            continue;
        }
        if (c == quote) {
            quote = QChar();
            continue;
        }
        if (c == u'\\' && i + 1 < out.size()) {
            out[i] = u' ';
            ++i;
        }
        if (out[i] != u'\n')
            out[i] = u' ';
    }
    return out;
}

// Formats that write a real with a fixed count of decimals (or in exponent form) by their own
// rounding: a 'f' or 'e' format argument, a printf conversion with those letters, or a
// std::format replacement field with them.
bool has_fixed_format(const QString& arguments) {
    static const QRegularExpression qt_format(QStringLiteral(R"((^|[,(\s])'[fFeE]'\s*(,|$))"));
    static const QRegularExpression printf_format(
        QStringLiteral(R"re("[^"]*%[-+ #0]*(\d+|\*)?(\.(\d+|\*))?[lL]?[fFeEaA][^"]*")re"));
    static const QRegularExpression std_format(
        QStringLiteral(R"re("[^"]*\{[^{}]*:[^{}]*[fFeE]\}[^"]*")re"));
    return qt_format.match(arguments).hasMatch() || printf_format.match(arguments).hasMatch() ||
           std_format.match(arguments).hasMatch();
}

struct Offender {
    QString file;
    int line = 0;
    QString call;
};

// Every call to a number text of Qt or of the C library whose arguments ask for fixed decimals.
QList<Offender> offenders_in(const QString& file, const QString& source) {
    static const QRegularExpression call(QStringLiteral(
        R"(\b(QString\s*::\s*number|toString|arg|(QString\s*::\s*)?v?asprintf|)"
        R"((std\s*::\s*)?s?n?printf|(std\s*::\s*)?format|setRealNumberPrecision)\s*\()"));
    const QString code = without_comments(source);
    QList<Offender> found;
    for (auto it = call.globalMatch(literals_blanked(code)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1).simplified().remove(u' ');
        const QString arguments = call_arguments(code, match.capturedEnd() - 1);
        // A precision set on a stream formats every real it writes afterwards.
        if (name != QLatin1String("setRealNumberPrecision") &&
            !has_fixed_format(top_level(arguments))) {
            continue;
        }
        const int line = int(code.left(match.capturedStart()).count(u'\n')) + 1;
        found.append({file, line, (name + u'(' + arguments + u')').simplified()});
    }
    return found;
}

QString source_root() {
    return QStringLiteral(VIRELLAN_SOURCE_ROOT);
}

QList<Offender> offenders_under(const QStringList& folders) {
    QList<Offender> found;
    for (const QString& folder : folders) {
        QDirIterator it(source_root() + u'/' + folder,
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                found.append({path, 0, QStringLiteral("cannot be read")});
                continue;
            }
            const QString relative = path.mid(source_root().size() + 1);
            found += offenders_in(relative, QString::fromUtf8(file.readAll()));
        }
    }
    return found;
}

}  // namespace

class TestNumberTexts : public QObject {
    Q_OBJECT

private slots:
    // The reader itself, on the forms it must see and those it must leave alone.
    void finds_fixed_decimal_calls_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count");
        QTest::newRow("number with f") << "auto t = QString::number(price, 'f', 2);" << 1;
        QTest::newRow("number with e") << "auto t = QString::number(x, 'e', 3);" << 1;
        QTest::newRow("number split over lines")
            << "auto t = QString::number(\n    std::max(a, b),\n    'f', 2);" << 1;
        QTest::newRow("locale toString") << "auto t = QLocale().toString(v, 'f', 2);" << 1;
        QTest::newRow("named locale") << "auto t = english.toString(current, 'f', 2);" << 1;
        QTest::newRow("arg with f") << "auto t = QString(\"%1\").arg(x, 0, 'f', 2);" << 1;
        QTest::newRow("asprintf") << "auto t = QString::asprintf(\"%+.2f\", change);" << 1;
        QTest::newRow("snprintf") << "std::snprintf(b, sizeof b, \"%.2f%%\", v);" << 1;
        QTest::newRow("std::format") << "auto t = std::format(\"{:.2f}\", v);" << 1;
        QTest::newRow("stream precision") << "stream.setRealNumberPrecision(2);" << 1;
        QTest::newRow("whole number") << "auto t = QString::number(count);" << 0;
        QTest::newRow("general form") << "auto t = QString::number(v, 'g', 17);" << 0;
        QTest::newRow("time text") << "auto t = now.toString(QStringLiteral(\"hh:mm\"));" << 0;
        QTest::newRow("plain arg") << "auto t = QStringLiteral(\"%1 f\").arg(name);" << 0;
        QTest::newRow("percent literal") << "auto t = QString::asprintf(\"%d%%\", n);" << 0;
        QTest::newRow("the program's own") << "auto t = decimal_text(v, {.decimals = 2});" << 0;
        QTest::newRow("in a line comment") << "// QString::number(x, 'f', 2)\nint a;" << 0;
        QTest::newRow("in a block comment") << "/* QString::number(x, 'f', 2) */ int a;" << 0;
        QTest::newRow("inside a string") << "auto s = \"// QString::number(x, 'f', 2)\";" << 0;
        QTest::newRow("named once when nested")
            << "auto t = QString(\"%1\").arg(QString::number(x, 'f', 2));" << 1;
        QTest::newRow("a nested call's own char")
            << "auto t = QString::number(std::count(s.begin(), s.end(), 'e'));" << 0;
    }
    void finds_fixed_decimal_calls() {
        QFETCH(QString, source);
        QFETCH(int, count);
        QCOMPARE(offenders_in(QStringLiteral("sample.cpp"), source).size(), count);
    }

    void offenders_name_their_line() {
        const auto found = offenders_in(QStringLiteral("sample.cpp"),
                                        QStringLiteral("int a;\n// x\nauto t =\n"
                                                       "    QString::number(v, 'f', 1);\n"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.front().line, 4);
        QCOMPARE(found.front().call, QStringLiteral("QString::number(v, 'f', 1)"));
        const auto nested = offenders_in(
            QStringLiteral("sample.cpp"),
            QStringLiteral(
                "t(QStringLiteral(\"%1  %2%\").arg(s, QString::number(v / t * 100.0, 'f', 1)));"));
        QCOMPARE(nested.size(), 1);
        QCOMPARE(nested.front().call, QStringLiteral("QString::number(v / t * 100.0, 'f', 1)"));
    }

    // The pages, dialogs, widgets and the downloader: not one fixed-decimal text of their own.
    void user_interface_writes_decimals_through_format_decimal() {
        QVERIFY(QFile::exists(source_root() + QStringLiteral("/src/ui/main_window.cpp")));
        const QList<Offender> found =
            offenders_under({QStringLiteral("src/ui"), QStringLiteral("src/cli")});
        QStringList lines;
        for (const Offender& offender : found)
            lines << QStringLiteral("%1:%2: %3")
                         .arg(offender.file)
                         .arg(offender.line)
                         .arg(offender.call);
        QVERIFY2(found.isEmpty(),
                 qPrintable(QStringLiteral("fixed-decimal texts outside format_decimal:\n") +
                            lines.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestNumberTexts)
#include "test_number_texts.moc"
