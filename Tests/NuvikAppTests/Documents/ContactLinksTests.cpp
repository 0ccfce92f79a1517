// The version text and the maker's mail and web addresses.
#include "NuvikApp/Documents/ContactLinks.h"
#include "NuvikCore/BuildInfo.h"

#include <QUrlQuery>
#include <QtTest>

using namespace nuvik;

// Checks the version text and the https and mailto addresses built from BuildInfo. Expected
// addresses come from the same constants, so the checks hold for whatever host and mail addresses
// a build carries. The mail tests look at the encoded form, where escaping shows, and then decode
// it again to prove that the text survives the round trip.
class ContactLinksTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionFallsBackToDevelopment() {
        QCOMPARE(appVersionString(QStringLiteral("1.2")), QStringLiteral("1.2"));
        QCOMPARE(appVersionString(QString()), QStringLiteral("development"));
        // Blank text counts as missing, so two spaces give the same fallback as a null string.
        QCOMPARE(appVersionString(QStringLiteral("  ")), QStringLiteral("development"));
        // Without an argument the build's own bundle version goes through the same fallback, so
        // this holds with or without a version set.
        QCOMPARE(appVersionString(), appVersionString(QString::fromUtf8(BuildInfo::bundleVersion)));
    }

    void webAddressesShareTheBuildsHost() {
        const QString host = QString::fromUtf8(BuildInfo::makerWebsiteHost);
        QCOMPARE(dovekWebsiteURL().toString(), QStringLiteral("https://") + host + QStringLiteral("/"));
        QCOMPARE(productPageURL().toString(), QStringLiteral("https://") + host + QStringLiteral("/nuvik/"));
        QCOMPARE(guideURL().toString(), QStringLiteral("https://") + host + QStringLiteral("/nuvik/guide/"));
    }

    void emptyBodyGivesOnlyTheSubject() {
        const QUrl url = supportMailURL(QStringLiteral("Nuvik support"), QString());
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), QString::fromUtf8(BuildInfo::supportEmail));
        // The whole encoded address is compared, so an empty body must leave out "&body="
        // altogether, and the space must become %20.
        QCOMPARE(url.toEncoded(), "mailto:" + QByteArray(BuildInfo::supportEmail) + "?subject=Nuvik%20support");
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
    }

    void multiLineBodyIsEscaped() {
        const QString body = QStringLiteral("line one\nline two & three = 1+1?\n");
        const QUrl url = supportMailURL(QStringLiteral("Nuvik bug report"), body);
        const QByteArray encoded = url.toEncoded();
        // A raw "&" would end the body early and start another query item, and a raw "+" is read
        // as a space by some mail programs. Line breaks must arrive as %0A.
        QVERIFY(encoded.contains(
            "?subject=Nuvik%20bug%20report&body=line%20one%0Aline%20two%20%26%20three%20%3D%201%2B1%3F%0A"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
        QCOMPARE(query.queryItems().first().first, QStringLiteral("subject"));
    }

    void bugReportTemplateEndsWithVersionAndSystem() {
        // All three version numbers are printed even when the last is zero: {14, 5, 0} gives
        // "14.5.0".
        QCOMPARE(bugReportBody(QStringLiteral("1.2"), QStringLiteral("macOS"), {14, 5, 0}),
                 QStringLiteral("What happened:\n\n\nWhat you expected:\n\n\nNuvik 1.2, macOS 14.5.0\n"));
        QVERIFY(bugReportBody(QStringLiteral("development"), QStringLiteral("Linux"), {6, 1, 0})
                    .endsWith(QStringLiteral("\nNuvik development, Linux 6.1.0\n")));
        const QUrlQuery query(bugReportMailURL());
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Nuvik bug report"));
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        // The comparison stops after ", Linux " because the system version differs between hosts.
        QVERIFY(body.startsWith(QStringLiteral("What happened:\n\n\nWhat you expected:\n\n\nNuvik ") +
                                appVersionString() + QStringLiteral(", Linux ")));
        QVERIFY(body.endsWith(QLatin1Char('\n')));
    }

    void contactAddressHasNoSubject() {
        // Equality with the bare address also rules out an empty "?" at its end.
        QCOMPARE(contactMailURL().toString(), QStringLiteral("mailto:") + QString::fromUtf8(BuildInfo::contactEmail));
    }
};

QTEST_MAIN(ContactLinksTests)
#include "ContactLinksTests.moc"
