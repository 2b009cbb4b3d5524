#pragma once
// Fixed texts and addresses of Clipmill.
#include <QString>

namespace kova {

inline const QString kProductTitle = QStringLiteral("Velquor Clipmill 1.2");
inline const QString kMakerName = QStringLiteral("Velquor");
inline const QString kProductPage = QStringLiteral("https://www.velquor.example/clipmill/");
inline const QString kMakerSite = QStringLiteral("https://www.velquor.example/");
inline const QString kSupportMail = QStringLiteral("support@velquor.example");

// The programs and files beside clipmill.
inline const QString kMuxerName = QStringLiteral("kovamux");
inline const QString kInstallerName = QStringLiteral("KovaInstaller");
inline const QString kHelpName = QStringLiteral("help.html");
// Where an installed Clipmill finds its help page, from its program folder
// (bin/ beside share/).
inline const QString kInstalledHelp = QStringLiteral("../share/clipmill/help.html");
inline const QString kMarkerName = QStringLiteral("done.txt");

} // namespace kova
