/*
 * Turns the build's address and version constants into the texts and URLs that the pages show or
 * open. Web links share one https builder and are made once, on first use, while mail links are
 * built on each call. A bug report runs through the whole chain: version and kernel numbers fill
 * the template, which becomes the encoded body of the support link.
 */
#include "NuvikApp/Documents/ContactLinks.h"

#include "NuvikCore/BuildInfo.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace nuvik {

namespace {

// The path has to start with a slash, because a URL with a host is invalid otherwise.
QUrl websitePage(const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(makerWebsiteHost());
    url.setPath(path);
    return url;
}

QByteArray queryValue(const QString& value) {
    // Everything but unreserved characters is escaped, so "&", "=", "+", spaces and line breaks
    // arrive as written.
    return QUrl::toPercentEncoding(value);
}

// The running kernel's version as three whole numbers; missing parts count as 0.
std::array<int, 3> systemVersion() {
    std::array<int, 3> parts{0, 0, 0};
    // Anchored at the start only, so a suffix is ignored: "6.8.0-45-generic" gives 6, 8 and 0.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?")).match(QSysInfo::kernelVersion());
    for (int i = 0; i < 3 && match.hasMatch(); ++i) {
        // Group 0 is the whole match, hence i + 1. A group that took no part captures an empty
        // text, which toInt() turns into 0.
        parts[static_cast<std::size_t>(i)] = match.captured(i + 1).toInt();
    }
    return parts;
}

} // namespace

QString appVersionString(const QString& bundleVersion) {
    // Trimming serves the test alone; a version with text in it is returned untouched.
    return bundleVersion.trimmed().isEmpty() ? QStringLiteral("development") : bundleVersion;
}

QString appVersionString() { return appVersionString(QString::fromUtf8(BuildInfo::bundleVersion)); }

QString makerWebsiteHost() { return QString::fromUtf8(BuildInfo::makerWebsiteHost); }
QString supportEmailAddress() { return QString::fromUtf8(BuildInfo::supportEmail); }
QString contactEmailAddress() { return QString::fromUtf8(BuildInfo::contactEmail); }

const QUrl& dovekWebsiteURL() {
    static const QUrl url = websitePage(QStringLiteral("/"));
    return url;
}

const QUrl& productPageURL() {
    static const QUrl url = websitePage(QStringLiteral("/nuvik/"));
    return url;
}

const QUrl& guideURL() {
    static const QUrl url = websitePage(QStringLiteral("/nuvik/guide/"));
    return url;
}

QUrl supportMailURL(const QString& subject, const QString& body) {
    // The "@" is exempt from encoding so that the address stays readable to mail programs.
    QByteArray encoded =
        "mailto:" + QUrl::toPercentEncoding(supportEmailAddress(), "@") + "?subject=" + queryValue(subject);
    if (!body.isEmpty()) {
        encoded += "&body=" + queryValue(body);
    }
    // The values are already escaped, "Nuvik support" as "Nuvik%20support", so the bytes are
    // parsed as encoded and strict mode repairs nothing.
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid()) {
        return QUrl(QStringLiteral("mailto:") + supportEmailAddress());
    }
    return url;
}

QString bugReportBody(const QString& version, const QString& systemName, std::array<int, 3> v) {
    // Version and system name are joined with + instead of arg(), so a percent sign in them is
    // never taken for a placeholder.
    return QStringLiteral("What happened:\n\n\nWhat you expected:\n\n\nNuvik ") + version + QStringLiteral(", ") +
           systemName + QLatin1Char(' ') + QStringLiteral("%1.%2.%3").arg(v[0]).arg(v[1]).arg(v[2]) + QLatin1Char('\n');
}

QUrl bugReportMailURL() {
    return supportMailURL(QStringLiteral("Nuvik bug report"),
                          bugReportBody(appVersionString(), QStringLiteral("Linux"), systemVersion()));
}

QUrl contactMailURL() { return QUrl(QStringLiteral("mailto:") + contactEmailAddress()); }

} // namespace nuvik
