// The service and media records as the plain Qt values that QML reads.
#pragma once

#include <QVariant>
#include <QVariantMap>

#include "media/MediaInfo.h"
#include "service/Records.h"

namespace zelvo {

QVariantMap toVariant(const Account& account);
QVariantMap toVariant(const Project& project);
QVariantMap toVariant(const MediaInfo& info);
QVariantMap toVariant(const VersionInfo& version);

} // namespace zelvo
