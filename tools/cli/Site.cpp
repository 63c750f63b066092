#include "Site.h"

#include <QCoreApplication>
#include <QSettings>
#include <QUrl>

#include "common/DurableFile.h"

namespace zelvo::cli {

namespace {

// The window program's own store (organization "Zelvo", application
// "ZelvoUploader"), so both programs share the site address.
QSettings& settings()
{
    static QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Zelvo", "ZelvoUploader");
    return store;
}

} // namespace

std::optional<std::string>& siteOption()
{
    static std::optional<std::string> site;
    return site;
}

std::optional<std::string> storedSetting(const std::string& key)
{
    QVariant v = settings().value(QString::fromStdString(key));
    if (!v.isValid() || v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString().toStdString();
}

void storeSetting(const std::string& key, const std::string& value)
{
    // The e-mail address and the site are the user's alone.
    const std::string file = settings().fileName().toStdString();
    preparePrivateFile(file);
    settings().setValue(QString::fromStdString(key), QString::fromStdString(value));
    settings().sync();
    makeWrittenFilePrivate(file);
}

std::string siteBase()
{
    std::string typed = siteOption() ? *siteOption() : storedSetting("server").value_or(ZELVO_DEFAULT_SITE);
    if (std::optional<std::string> base = ZelvoAPI::parseBase(typed))
        return *base;
    std::string host = QUrl(QStringLiteral(ZELVO_DEFAULT_SITE)).host().toStdString();
    throw AppError("网站地址不对，填域名就行，比如 " + host);
}

ZelvoAPI siteClient(ZelvoAPI::Options options) { return ZelvoAPI(siteBase(), std::move(options)); }

} // namespace zelvo::cli
