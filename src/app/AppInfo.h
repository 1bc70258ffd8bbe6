/*
 * Inline constants give one shared object per name across every file that includes this header,
 * and QStringLiteral builds each string at compile time instead of converting it at run time.
 */
#pragma once
// Names and addresses of the desktop application (the addresses are placeholders under example.org).
#include <QString>

namespace varnel::app {

inline const QString kOrganisationName = QStringLiteral("VarnelTools");
inline const QString kApplicationName = QStringLiteral("VarnelToolsSQLITERepFullv2.01");
inline const QString kProductName = QStringLiteral("VarnelTools SQLite Database Recovery");
inline const QString kProductUrl = QStringLiteral("https://example.org/varnel-recovery");
inline const QString kCompanyUrl = QStringLiteral("https://example.org");
inline const QString kSupportMail = QStringLiteral("support@example.org");
inline const QString kSalesMail = QStringLiteral("sales@example.org");
inline const QString kLockFileName = QStringLiteral("varnel-recovery.lock");
inline const QString kManualFileName = QStringLiteral("manual.html");

} // namespace varnel::app
