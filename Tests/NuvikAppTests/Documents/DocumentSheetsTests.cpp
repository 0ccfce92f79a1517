// The three document sheets: their pictures, the guide's numbering by refresh rate, the licence rows'
// dividers and links, and Return closing a sheet like Done.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Documents/DocumentSheets.h"
#include "NuvikCore/Guides/OpenSourceNotices.h"
#include "Support/AppTestSupport.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

class DocumentSheetsTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { useApplicationTheme(); }

    void sheetsRenderAtTheirSizes() {
        TermsSheet terms;
        LicencesSheet licences;
        GraphicsGuideSheet guide(nullptr, [] { return 120; });
        QCOMPARE(terms.size(), QSize(640, 620));
        QCOMPARE(licences.size(), QSize(640, 640));
        QCOMPARE(guide.size(), QSize(640, 640));
        for (auto [sheet, name] : {std::pair<QDialog*, const char*>{&terms, "sheet-terms"},
                                   {&licences, "sheet-licences"},
                                   {&guide, "sheet-graphics-guide"}}) {
            sheet->show();
            QCoreApplication::processEvents();
            const QImage image = grabToSnapshot(*sheet, QString::fromLatin1(name));
            QVERIFY(!image.isNull());
            sheet->hide();
        }
        // The header carries the sheet's title and the terms' version line.
        QStringList texts;
        for (const QLabel* label : terms.findChildren<QLabel*>()) {
            texts << label->text();
        }
        QVERIFY(texts.contains(QStringLiteral("Nuvik Terms of Use")));
        QVERIFY(texts.contains(QStringLiteral("Version 3, last updated 2 November 2026")));
    }

    void guideIsNumberedForTheDisplay() {
        struct Case {
            int rate;
            int steps;
        };
        for (const Case c : {Case{60, 5}, Case{120, 6}, Case{59, 5}, Case{144, 6}}) {
            GraphicsGuideSheet guide(nullptr, [&] { return c.rate; });
            QCOMPARE(guide.stepCount(), c.steps);
            QStringList badges;
            for (const QLabel* badge : guide.findChildren<QLabel*>(QStringLiteral("stepBadge"))) {
                badges << badge->text();
            }
            QStringList expected;
            for (int i = 1; i <= c.steps; ++i) {
                expected << QString::number(i);
            }
            QCOMPARE(badges, expected);
        }
    }

    void boldPhrasesLoseTheirAsterisks() {
        GraphicsGuideSheet guide(nullptr, [] { return 60; });
        bool sawBold = false;
        for (const QLabel* label : guide.findChildren<QLabel*>()) {
            QVERIFY2(!label->text().contains(QStringLiteral("**")), qPrintable(label->text()));
            sawBold = sawBold || label->text().contains(QStringLiteral("<b>"));
        }
        QVERIFY(sawBold);
    }

    void lastComponentOfAGroupHasNoDivider() {
        LicencesSheet licences;
        int components = 0, groups = 0, linked = 0;
        for (const auto& group : OpenSourceNotices::groups()) {
            ++groups;
            components += static_cast<int>(group.components.size());
            for (const auto& c : group.components) {
                linked += c.url.empty() ? 0 : 1;
            }
        }
        QCOMPARE(licences.findChildren<QFrame*>(QStringLiteral("componentDivider")).size(), components - groups);
        QCOMPARE(licences.findChildren<QLabel*>(QStringLiteral("componentLink")).size(), linked);
        QCOMPARE(licences.findChildren<QLabel*>(QStringLiteral("componentName")).size(), components - linked);
    }

    void returnClosesLikeDone() {
        TermsSheet terms;
        terms.show();
        QVERIFY(terms.doneButton()->isDefault());
        QSignalSpy finished(&terms, &QDialog::finished);
        QTest::keyClick(&terms, Qt::Key_Return);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(terms.result(), int(QDialog::Accepted));

        LicencesSheet licences;
        licences.show();
        QSignalSpy done(&licences, &QDialog::accepted);
        licences.doneButton()->click();
        QCOMPARE(done.count(), 1);
    }
};

QTEST_MAIN(DocumentSheetsTests)
#include "DocumentSheetsTests.moc"
