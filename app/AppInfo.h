#pragma once

#include <QString>
#include <QVariantMap>

// The application's information: its fixed identifier, version and the update feed the build
// was configured with. The values come from the build (CMake options); this is the one place
// that names them.
namespace AppInfo {
// Reverse-DNS identifier: the single instance, the login item's name and the like derive from it.
inline const QString identifier = QStringLiteral("app.veltry.Veltry");
inline const QString name = QStringLiteral("Veltry");

inline const QString version = QStringLiteral(VELTRY_VERSION);
inline const QString buildNumber = QStringLiteral(VELTRY_BUILD_NUMBER);

// Keys of the information dictionary.
inline const QString identifierKey = QStringLiteral("Identifier");
inline const QString shortVersionKey = QStringLiteral("ShortVersion");
inline const QString buildNumberKey = QStringLiteral("BuildNumber");
inline const QString feedURLKey = QStringLiteral("UpdateFeedURL");
inline const QString publicKeyKey = QStringLiteral("UpdatePublicKey");

// The dictionary as the build made it. An option left empty is not put in at all, so a build
// without a feed has no feed key.
inline QVariantMap information() {
    QVariantMap info{
        {identifierKey, identifier}, {shortVersionKey, version}, {buildNumberKey, buildNumber}};
    if (const QString feed = QStringLiteral(VELTRY_FEED_URL); !feed.isEmpty())
        info.insert(feedURLKey, feed);
    if (const QString key = QStringLiteral(VELTRY_PUBLIC_KEY); !key.isEmpty())
        info.insert(publicKeyKey, key);
    return info;
}
} // namespace AppInfo
