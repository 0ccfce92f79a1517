// One picture of the kit for a person to judge: capsules in each state, pills, tags, finding rows,
// the glyph grid, a timeline, the mark, a panel with an empty state and a log console.
#include "Kit/KitTestSupport.h"
#include "NuvikApp/Kit/CapsuleButton.h"
#include "NuvikApp/Kit/DovekMark.h"
#include "NuvikApp/Kit/FindingRow.h"
#include "NuvikApp/Kit/GamePicker.h"
#include "NuvikApp/Kit/GlyphView.h"
#include "NuvikApp/Kit/LogConsole.h"
#include "NuvikApp/Kit/Panel.h"
#include "NuvikApp/Kit/StatusPill.h"
#include "NuvikApp/Kit/TimelineSteps.h"
#include "NuvikApp/Platform/ReduceMotion.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "Support/AppTestSupport.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

using namespace nuvik;
using namespace nuvik::apptest;

namespace {

// Builds one page holding a sample of the kit's widgets, shows it and grabs it as an image.
// Control runs top to bottom through a single test: the header, then a body of three rows, each
// filled before it is added to its parent layout. Widgets are made with plain new and handed to
// layouts, which hang them under the page, so the page on the stack frees them at the end. The two
// small widgets and the finding builder above the test only supply content. The checks cover the
// image's existence and size, not its look.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Color::backdropBlack); }
};

class MarkView : public QWidget {
public:
    MarkView() { setFixedSize(90, 120); }

protected:
    // QPainter draws without antialiasing unless asked, which would leave the curves of the mark
    // jagged. The path is fitted to the whole widget, so the fixed 90 by 120 size decides the
    // proportions seen in the picture.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(DovekMark::path(QRectF(rect())), Color::textPrimary);
    }
};

// Fills a finding field by field, so fields not set here keep their defaults. Passing std::nullopt
// as evidence means there is none, which differs from an empty string.
DiagnosticFinding finding(DiagnosticFinding::Severity severity, const char* title, const char* detail,
                          const char* suggestion, std::optional<std::string> evidence) {
    DiagnosticFinding f;
    f.severity = severity;
    f.title = title;
    f.detail = detail;
    f.suggestion = suggestion;
    f.evidence = std::move(evidence);
    return f;
}

} // namespace

class KitSamplerTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        useApplicationTheme();
        // Set before any widget exists, so the picture does not depend on how far an animation has
        // run. The override holds for the whole process and stays on, as this program has no later
        // test to disturb.
        setReduceMotionOverride(true);
    }

    void samplerPicture() {
        Backdrop page;
        auto* root = new QVBoxLayout(&page);
        // No side or top margin here: the header brings its own padding of 28, and the body below
        // uses the same 28 so that the panels line up with the header's title.
        root->setContentsMargins(0, 0, 0, 20);
        root->setSpacing(16);
        auto* picker = new GamePicker;
        root->addWidget(new PageHeader(QStringLiteral("Kit"), QStringLiteral("Every piece in one place"), picker));

        auto* body = new QVBoxLayout;
        body->setContentsMargins(28, 0, 28, 0);
        body->setSpacing(16);
        root->addLayout(body);

        auto* buttons = new nuvik::Panel(QStringLiteral("Capsules"));
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* play = new PrimaryCapsule(QStringLiteral("Play"));
        play->setGlyph(Glyph::play);
        auto* pressed = new PrimaryCapsule(QStringLiteral("Pressed"));
        // Holds the pressed look without a mouse press, so it is still there when the picture is
        // grabbed.
        pressed->setDown(true);
        auto* disabled = new PrimaryCapsule(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        auto* stop = new PrimaryCapsule(QStringLiteral("Stop"), Color::negative);
        stop->setGlyph(Glyph::stop);
        auto* ghost = new GhostCapsule(QStringLiteral("Details"));
        auto* ghostPressed = new GhostCapsule(QStringLiteral("Pressed"));
        ghostPressed->setDown(true);
        auto* ghostDisabled = new GhostCapsule(QStringLiteral("Disabled"));
        ghostDisabled->setEnabled(false);
        // The element type is spelled out because the list mixes two capsule classes, and a bare
        // braced list of different pointer types would not deduce.
        for (QWidget* w :
             std::initializer_list<QWidget*>{play, pressed, disabled, stop, ghost, ghostPressed, ghostDisabled}) {
            row->addWidget(w);
        }
        // The stretch takes the width left over, which keeps the capsules together at the left.
        row->addStretch(1);
        buttons->contentLayout()->addLayout(row);
        auto* pills = new QHBoxLayout;
        pills->setSpacing(8);
        // The exited state comes twice, with code 0 and code 3, so that both outcomes can be
        // compared side by side.
        for (const LaunchState& state : {LaunchState::running(4242), LaunchState::exited(0), LaunchState::exited(3),
                                         LaunchState::failed("wine not found"), LaunchState::idle()}) {
            pills->addWidget(new StatusPill(state));
        }
        pills->addSpacing(12);
        pills->addWidget(new CapabilityTag(CapabilityStatus::available()));
        pills->addWidget(new CapabilityTag(CapabilityStatus::experimental("x")));
        pills->addWidget(new CapabilityTag(CapabilityStatus::unavailable("x")));
        pills->addStretch(1);
        buttons->contentLayout()->addLayout(pills);
        body->addWidget(buttons);

        auto* middle = new QHBoxLayout;
        middle->setSpacing(16);
        auto* findings = new nuvik::Panel(QStringLiteral("Findings"));
        // The three findings differ in more than severity: the first has a suggestion and three
        // lines of evidence, the second has neither, and the third has a single line of evidence
        // and no suggestion.
        findings->addContent(
            new FindingRow(finding(DiagnosticFinding::Severity::error, "The game crashed",
                                   "It stopped with an access violation after 12 seconds.", "Try compatibility mode.",
                                   "wine: Unhandled page fault on read access to 0000000000000000 "
                                   "at address 00006FFFFF4C1234\nsecond line\nthird line")));
        findings->addContent(new FindingRow(finding(DiagnosticFinding::Severity::warning, "Missing DLL",
                                                    "The game asked for d3dx9_43.dll.", "", std::nullopt)));
        findings->addContent(new FindingRow(finding(DiagnosticFinding::Severity::info, "Graphics backend confirmed",
                                                    "DXMT was loaded.", "", std::string("[DXMT] device created"))));
        // Shares of 3 and 2, used again in the lower row so the columns line up. At a page width
        // of 1200 the body keeps 1144 after its margins and 1128 after the gap, so about 677 and
        // 451, if minimum sizes allow.
        middle->addWidget(findings, 3);
        auto* glyphs = new nuvik::Panel(QStringLiteral("Glyphs"));
        auto* grid = new QGridLayout;
        grid->setSpacing(12);
        int i = 0;
        for (const Glyph glyph : allGlyphs) {
            auto* view = new GlyphView(glyph, 24, 1.6);
            view->setForeground(QBrush(Color::textPrimary));
            // Eight glyphs to a row: index 7 ends row 0, index 8 starts row 1, and index 19 lands
            // in row 2, column 3.
            grid->addWidget(view, i / 8, i % 8);
            ++i;
        }
        glyphs->contentLayout()->addLayout(grid);
        middle->addWidget(glyphs, 2);
        body->addLayout(middle);

        auto* lower = new QHBoxLayout;
        lower->setSpacing(16);
        auto* timelinePanel = new nuvik::Panel(QStringLiteral("Timeline"));
        // The last stop leaves out its final text, so the picture shows a stop without one next to
        // three that have it.
        std::vector<TimelineSteps::Stop> stops = {
            {0, QStringLiteral("Welcome"), QStringLiteral("Hello"), QStringLiteral("What Nuvik does")},
            {1, QStringLiteral("Terms"), QStringLiteral("Terms"), QStringLiteral("Read and accept")},
            {2, QStringLiteral("Install"), QStringLiteral("Install"), QStringLiteral("The game engine")},
            {3, QStringLiteral("Ready"), QStringLiteral("Ready"), std::nullopt},
        };
        timelinePanel->addContent(new TimelineSteps(stops, 2, true, 14));
        auto* markRow = new QHBoxLayout;
        markRow->addWidget(new MarkView);
        auto* console = new LogConsole;
        console->setFixedHeight(130);
        std::vector<LogLine> lines;
        // One line for each branch of the console's colour rule: the app's own lines in the
        // secondary colour, plain stdout white, plain stderr dimmed, and the "err:" and
        // "Unhandled" lines in the negative colour whichever stream they came from.
        const std::pair<LogLine::Stream, const char*> samples[] = {
            {LogLine::Stream::nuvik, "[Nuvik] Starting Game.exe with DXMT"},
            {LogLine::Stream::stdout, "Hello from the game"},
            {LogLine::Stream::stderr, "0024:fixme:ntdll:NtQuerySystemInformation info_class 0x47"},
            {LogLine::Stream::stderr, "0024:err:module:import_dll Library d3dx9_43.dll not found"},
            {LogLine::Stream::stdout, "Unhandled exception: page fault on read access"},
            {LogLine::Stream::nuvik, "[Nuvik] Exited with code 3"},
        };
        for (const auto& [stream, text] : samples) {
            LogLine line;
            // The size before the push gives ids 0 to 5. Starting at 0 matters: a list that starts
            // higher makes the console add its note about earlier lines.
            line.id = static_cast<std::int64_t>(lines.size());
            line.stream = stream;
            line.text = text;
            lines.push_back(line);
        }
        console->setLines(lines);
        markRow->addWidget(console, 1);
        timelinePanel->contentLayout()->addLayout(markRow);
        lower->addWidget(timelinePanel, 3);
        auto* empty = new nuvik::Panel(QStringLiteral("Empty state"));
        empty->addContent(new EmptyStateView(QStringLiteral("gamecontroller"), QStringLiteral("No games yet"),
                                             QStringLiteral("Add a game's folder, or drop it here. Nuvik finds the "
                                                            "program to start and remembers your settings.")));
        // Given no lines on purpose, so it shows the text the console draws when it is empty.
        auto* emptyConsole = new LogConsole;
        emptyConsole->setFixedHeight(60);
        empty->addContent(emptyConsole);
        lower->addWidget(empty, 2);
        body->addLayout(lower);

        page.resize(1200, 980);
        page.show();
        // Lets the pending layout and paint events run before the grab.
        QCoreApplication::processEvents();
        const QImage image = grabToSnapshot(page, QStringLiteral("kit-sampler"));
        QVERIFY(!image.isNull());
        // The image is measured in device pixels: a 1200 by 980 page at a ratio of 2 gives 2400 by
        // 1960. The page's actual size is used because its layout may enforce a larger minimum
        // than the size asked for.
        QCOMPARE(image.size(), page.size() * image.devicePixelRatio());
    }
};

// Creates the QApplication that the theme helper casts to and dereferences. The moc include after
// it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(KitSamplerTests)
#include "KitSamplerTests.moc"
