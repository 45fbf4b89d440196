// Texts with a count take the singular for 1. Qt picks the form of a %n text
// only from a loaded translation, so the guard reads the English forms the
// build compiles and the sources that ask for them, then checks the texts
// users see for one and for several.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QLocale>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Stellwick/dashboard/ScanCards.hpp"
#include "Stellwick/duplicates/DuplicateOptionsControls.hpp"
#include "Stellwick/fileexplorer/FileTableModel.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"
#include "Stellwick/recovery/RestoreSheets.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace {

using namespace stellwick;

// One text with a count from the English translation file. The forms stand in file order, which
// for English is the singular, then the plural.
struct CountMessage {
    QString context;
    QString source;
    QStringList forms;
    bool finished = true;
};

// Reads the file as a stream and fills the last entry piece by piece: a message marked as numerus
// opens an entry under the current context, then its source, its state and its forms follow. This
// relies on the order of elements in the file, with the context's name ahead of its messages.
std::vector<CountMessage> countMessages() {
    QFile file(QStringLiteral(STELLWICK_SOURCE_DIR "/Stellwick/translations/stellwick_en.ts"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::vector<CountMessage> messages;
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"name") context = xml.readElementText();
        if (xml.name() == u"message" && xml.attributes().value(QStringLiteral("numerus")) == u"yes") messages.push_back({context, {}, {}});
        // Until the first counted message there is no entry to fill, and back() on an empty vector
        // is undefined.
        if (messages.empty()) continue;
        if (xml.name() == u"source") messages.back().source = xml.readElementText();
        // A finished translation has no type attribute; the lookup then gives an empty value,
        // which differs from "unfinished".
        if (xml.name() == u"translation") messages.back().finished = xml.attributes().value(QStringLiteral("type")) != u"unfinished";
        if (xml.name() == u"numerusform") messages.back().forms << xml.readElementText();
    }
    // A syntax error also ends the loop above, so without this check a broken file would pass for
    // a short one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

// Puts the number in the way Qt does for both placeholders: "%n items" with 2 becomes "2 items".
// The digits are not grouped by locale, which makes no difference for the 0, 1 and 2 used here.
QString withCount(QString text, int n) {
    return text.replace(QStringLiteral("%Ln"), QString::number(n)).replace(QStringLiteral("%n"), QString::number(n));
}

TEST(CountTexts, EveryTextWithACountHasItsEnglishSingularBuiltIn) {
    const auto messages = countMessages();
    ASSERT_FALSE(messages.empty());
    for (const CountMessage& message : messages) {
        SCOPED_TRACE(message.context.toStdString() + ": " + message.source.toStdString());
        EXPECT_TRUE(message.finished);
        // This has to be an assertion that stops the test, since the next lines index both forms.
        ASSERT_EQ(message.forms.size(), 2);
        // The source text serves as the plural, so the file has to repeat it word for word. A
        // singular equal to it would be one that nobody has written yet.
        EXPECT_EQ(message.forms[1], message.source);
        EXPECT_NE(message.forms[0], message.source);
        const QByteArray context = message.context.toUtf8();
        const QByteArray source = message.source.toUtf8();
        // Here the translation in the running program is asked, not the file: had it not been
        // loaded, the count of 1 would come back with the plural source text.
        EXPECT_EQ(QCoreApplication::translate(context, source, nullptr, 1), withCount(message.forms[0], 1));
        EXPECT_EQ(QCoreApplication::translate(context, source, nullptr, 2), withCount(message.source, 2));
        // English takes the plural for zero.
        EXPECT_EQ(QCoreApplication::translate(context, source, nullptr, 0), withCount(message.source, 0));
    }
}

// A %n text added to the sources and not gathered into the English forms
// would read "1 items": each literal holding %n must be part of one of them.
TEST(CountTexts, EveryCountInTheSourcesIsGathered) {
    QStringList gathered;
    for (const CountMessage& message : countMessages()) gathered << message.source;
    // Matches a quoted literal on a single line that holds %n or %Ln and captures what is between
    // the quotes. A backslash is consumed together with the character after it, so an escaped
    // quote does not end the literal early.
    const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*%L?n(?:[^"\\\n]|\\.)*)")re"));
    QStringList missing;
    int seen = 0;
    QDirIterator files(QStringLiteral(STELLWICK_SOURCE_DIR "/Stellwick"), {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(source); match.hasNext();) {
            // The translation file holds plain quotes where the C++ source has escaped ones, so
            // they are unescaped before comparing. Other escapes stay as written.
            const QString piece = match.next().captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\""));
            ++seen;
            // Containment rather than equality, because a long text may be split into adjacent
            // literals in the source while the translation file holds it joined.
            const bool found = std::any_of(gathered.begin(), gathered.end(),
                                           [&](const QString& text) { return text.contains(piece); });
            if (!found) missing << files.fileName() + QStringLiteral(": ") + piece;
        }
    }
    // With a wrong folder or a pattern that matches nothing, no text would be missing and the test
    // would pass without having checked a thing.
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(missing.isEmpty()) << "run scripts/plurals and write the singulars:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

// A count put into a text with .arg() reads "1 items": a placeholder before a
// plural noun must be %n. The texts listed put a name there, not a count.
TEST(CountTexts, NoCountBeforeAPluralNounIsPutInWithArg) {
    // Takes in each literal, with or without a placeholder; the second pattern then picks out the
    // suspicious ones.
    const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    // A numbered placeholder, up to three words, then one of the plural nouns. "%1 items" and "%1
    // very large files" both match, while "%1 item" does not, because the noun must end at a word
    // boundary. Extend the list when the app starts to count something new.
    const QRegularExpression counted(
        QStringLiteral(R"re(%\d+(?:\s+[\w’]+){0,3}\s+(items|files|folders|copies|photos|groups|apps|types|rules|days|)re"
                       R"re(hours|minutes|weeks|months|years|parts|reports|services|simulators|locations|entries|records|)re"
                       R"re(changes|operations|volumes|drives|links|members|categories|matches|errors|seconds|)re"
                       R"re(duplicates|screenshots|installers|pairs)\b)re"),
        QRegularExpression::CaseInsensitiveOption);
    // A phrase listed here exempts the whole literal that contains it, so each entry should be
    // long enough to fit only the text it is meant for.
    const QStringList names = {
        QStringLiteral("%1 doesn’t let apps move these to the Trash"),   // the cloud drive
        QStringLiteral("%1 usually keeps deleted files on its website"),  // the cloud drive
        QStringLiteral("%1 shared with other apps"),                     // the others are not counted
        QStringLiteral("%1 used by all the %2 apps"),                    // the vendor
        QStringLiteral("%1 installed system parts"),                     // the app
        QStringLiteral("or to other %1 apps"),                           // the vendor
        QStringLiteral("Other %1 apps are installed"),                   // the vendor
        QStringLiteral("It left %1 of files"),                           // a size
        QStringLiteral("Shared by the %1 Apps"),                         // the vendor
        QStringLiteral("Shared by the %1 apps;"),                        // the vendor
    };
    const QString vendorApps = QStringLiteral("%1 apps");  // a product family's name, as a whole text
    QStringList found;
    QDirIterator files(QStringLiteral(STELLWICK_SOURCE_DIR "/Stellwick"), {QStringLiteral("*.cpp"), QStringLiteral("*.hpp")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = literal.globalMatch(source); match.hasNext();) {
            const QString piece = match.next().captured(1);
            if (!piece.contains(counted)) continue;
            // The bare "%1 apps" is accepted only as a complete literal. Treated as a phrase like
            // the others, it would also let "Remove %1 apps" through, which may well be a count.
            const bool aName = piece == vendorApps || std::any_of(names.begin(), names.end(), [&](const QString& name) {
                return piece.contains(name);
            });
            if (!aName) found << files.fileName() + QStringLiteral(": ") + piece;
        }
    }
    EXPECT_TRUE(found.isEmpty()) << "write the count as %n with its singular (scripts/plurals):\n"
                                 << found.join(QLatin1Char('\n')).toStdString();
}

// Success is the absence of an error: the default outcome counts as restored, and a message in the
// error field makes it a failure.
RestoreOutcome outcome(bool failed) {
    RestoreOutcome result;
    if (failed) result.error = QStringLiteral("Permission denied");
    return result;
}

TEST(CountTexts, OneAndSeveral) {
    // A fixed moment is passed to the date texts, so the results do not depend on when the test
    // runs.
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    struct Case {
        QString shown;
        QString expected;
    };
    // Each function is tried on both sides of the step from one to several. One failure among two
    // items switches the title to "1 of 2 Restored", which has no noun to inflect. The expected
    // text for 1200 is built with QLocale because the grouping of digits depends on the locale.
    // Ages are whole units with the rest dropped: 7200 seconds are 2 hours, and 800 days, about
    // 2.2 years, read as 2.
    const Case cases[] = {
        {resultTitle({outcome(false)}), QStringLiteral("Restored 1 Item")},
        {resultTitle({outcome(false), outcome(false)}), QStringLiteral("Restored 2 Items")},
        {resultTitle({outcome(false), outcome(true)}), QStringLiteral("1 of 2 Restored")},
        {ScanProgressView::countsText(1, 1, 0, 0), QStringLiteral("1 item · 1 folder · Zero KB")},
        {ScanProgressView::countsText(1200, 0, 0, 0), QLocale().toString(1200) + QStringLiteral(" items · 0 folders · Zero KB")},
        {fileStatusText(1, {}), QStringLiteral("1 item")},
        {fileStatusText(2, {}), QStringLiteral("2 items")},
        {relativeDateText(now.addSecs(-60), now), QStringLiteral("1 minute ago")},
        {relativeDateText(now.addSecs(-7200), now), QStringLiteral("2 hours ago")},
        {relativeDateText(now.addDays(-7), now), QStringLiteral("1 week ago")},
        {relativeDateText(now.addDays(-800), now), QStringLiteral("2 years ago")},
        {DuplicateOptionsControls::categoriesSummary(std::set<kestrune::FileCategory>{kestrune::FileCategory::image, kestrune::FileCategory::video}),
         QStringLiteral("2 types")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
}

}  // namespace
