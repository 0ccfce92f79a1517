/*
 * Turns one Wine runtime into plain display values first and into widgets second.
 * runtimeRowContent builds the values from its arguments alone, with isDefaultRuntime and
 * architecturesText supplying two of them, so it can run without a window. The RuntimeRow
 * constructor fetches those arguments from the model, keeps the result in content_ and lays it out
 * from top to bottom. It connects to no signal, so a row shows the state at its construction, and
 * a changed default or runtime list needs a new row.
 */
#include "NuvikApp/Advanced/RuntimeRow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "NuvikApp/Kit/CardStyle.h"
#include "NuvikApp/Kit/ElidedText.h"
#include "NuvikApp/Kit/PageLayout.h"
#include "NuvikApp/Kit/StatusPill.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Launch/LogRedactor.h"

namespace nuvik {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<int>(value.size())); }

// "Default" in bold caption on a faint capsule.
class DefaultBadge : public QLabel {
public:
    DefaultBadge() : QLabel(QStringLiteral("Default")) {
        setFont(Theme::font(10, QFont::Bold));
        setContentsMargins(6, 2, 6, 2);
        Theme::setForeground(*this, Color::textPrimary);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // The capsule goes down first and QLabel then draws the text over it. The painter must end
    // before the base call, since QLabel opens its own painter and a widget takes one active
    // painter at a time.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Color::textPrimary;
        fill.setAlphaF(0.2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawPath(capsulePath(QRectF(rect())));
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

bool isDefaultRuntime(const WineRuntime& runtime, const std::optional<std::string>& defaultRuntimeID,
                      const std::vector<WineRuntime>& runtimes) {
    // An ID that is set decides alone, with no fallback to the first runtime. With runtimes A and
    // B, no ID makes A the default, the ID of B makes it B, and an ID matching neither leaves both
    // rows without a badge.
    if (defaultRuntimeID)
        return *defaultRuntimeID == runtime.id();
    return !runtimes.empty() && runtimes.front() == runtime;
}

QString architecturesText(const std::vector<HostArchitecture>& architectures) {
    if (architectures.empty())
        return QStringLiteral("unknown arch");
    QStringList names;
    for (HostArchitecture architecture : architectures)
        names << text(rawValue(architecture));
    return names.join(QStringLiteral(" + "));
}

RuntimeRowContent runtimeRowContent(const WineRuntime& runtime, const BackendCapabilities& capabilities,
                                    const std::optional<std::string>& defaultRuntimeID,
                                    const std::vector<WineRuntime>& runtimes, const std::string& homePath) {
    RuntimeRowContent c;
    c.name = QString::fromStdString(runtime.displayName());
    c.isDefault = isDefaultRuntime(runtime, defaultRuntimeID, runtimes);
    c.architectures = architecturesText(runtime.architectures);
    // This is the redactor's output for the given home path, meant for reading; don't use it to
    // locate the program.
    c.path = QString::fromStdString(LogRedactor::redact(runtime.wineBinary.string(), homePath));
    for (const std::string& note : capabilities.notes)
        c.notes << QString::fromStdString(note);
    // Each backend kind gets an entry whatever its status, so one that does not work with this
    // runtime is listed with that status instead of being left out.
    for (GraphicsBackendKind kind : allCases<GraphicsBackendKind>())
        c.backends.push_back({text(displayName(kind)), text(directXVersions(kind)), capabilities.status(kind)});
    return c;
}

RuntimeRow::RuntimeRow(AppModel& model, WineRuntime runtime, QWidget* parent) : QWidget(parent) {
    content_ = runtimeRowContent(runtime, model.makeBackend().capabilities(runtime), model.settings().defaultRuntimeID,
                                 model.runtimes(), LogRedactor::homePath());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    // A build's name and version can be long: cut to the row, whole in the tooltip.
    auto* name = new ElidedLabel(content_.name, Theme::font(Theme::TextStyle::headline), Color::textPrimary);
    name->setElideMode(Qt::ElideRight);
    // Preferred lets the layout squeeze the name below its full width, which is what makes the
    // elision take effect, while the badge beside it keeps its fixed size.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->addWidget(name);
    if (content_.isDefault)
        header->addWidget(new DefaultBadge);
    header->addStretch(1);
    header->addWidget(lineLabel(content_.architectures, Theme::TextStyle::caption, Color::secondaryStyle));
    column->addLayout(header);

    QLabel* path = lineLabel(content_.path, Theme::TextStyle::caption, Color::tertiaryStyle);
    path->setFont(Theme::font(10, QFont::Normal, true));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(path);
    for (const QString& note : content_.notes)
        column->addWidget(textLabel(note, Theme::TextStyle::caption, Color::secondaryStyle));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (const auto& backend : content_.backends) {
        grid->addWidget(lineLabel(backend.name, Theme::TextStyle::callout), row, 0);
        grid->addWidget(lineLabel(backend.directXVersions, Theme::TextStyle::caption, Color::secondaryStyle), row, 1);
        grid->addWidget(new CapabilityTag(backend.status), row, 2, Qt::AlignLeft);
        ++row;
    }
    // Column 3 holds no widget. It takes the spare width, so the three real columns stay together
    // at the left.
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);
}

} // namespace nuvik
