/*
 * Copies records into maps keyed by the names QML reads, with std::string fields read as UTF-8
 * into QString. The maps are snapshots: a later change to a record does not reach them.
 */
#include "Convert.h"

namespace zelvo {

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

QVariantMap toVariant(const Account& account)
{
    // An account without a creator gives an invalid QVariant here, which keeps it distinct from a
    // creator whose text is empty.
    return {
        {"id", text(account.id)},
        {"email", text(account.email)},
        {"name", text(account.name)},
        {"creator", account.creator ? QVariant(text(*account.creator)) : QVariant()},
        {"isCreator", account.isCreator()},
    };
}

QVariantMap toVariant(const Project& project)
{
    return {{"id", text(project.id)}, {"title", text(project.title)}, {"fps", project.fps}};
}

QVariantMap toVariant(const MediaInfo& info)
{
    return {
        {"duration", info.duration}, {"width", info.width},           {"height", info.height},
        {"fps", info.fps},           {"codec", text(info.codec)},     {"bitrate", info.bitrate},
        {"canRemux", info.canRemux}, {"shortSide", info.shortSide()},
    };
}

QVariantMap toVariant(const VersionInfo& version)
{
    return {{"id", text(version.id)}, {"number", qint64(version.number)}};
}

} // namespace zelvo
