// The one source of the version text and of the maker's mail and web addresses. Callers open the
// addresses with the system's handler; nothing here opens or sends anything.
#pragma once

#include <QString>
#include <QUrl>

#include <array>

namespace nuvik {

// The build's version, or "development" when the build has none.
QString appVersionString();
QString appVersionString(const QString& bundleVersion);

QString makerWebsiteHost();
QString supportEmailAddress();
QString contactEmailAddress();

// https://<host>/, https://<host>/nuvik/ and https://<host>/nuvik/guide/
const QUrl& dovekWebsiteURL();
const QUrl& productPageURL();
const QUrl& guideURL();

// mailto:<support address>?subject=…[&body=…], each value percent-encoded; the body only when not
// empty. The bare address when no URL can be made.
QUrl supportMailURL(const QString& subject, const QString& body);
// The support address with the subject "Nuvik bug report" and a template to fill in.
QUrl bugReportMailURL();
// The template: what happened, what was expected, then "Nuvik <version>, <system> <a.b.c>\n".
QString bugReportBody(const QString& version, const QString& systemName, std::array<int, 3> systemVersion);
// mailto:<contact address>, with no subject or body.
QUrl contactMailURL();

} // namespace nuvik
